#pragma once

#include "reactive/Computations.h"
#include "ui/hw-ui/EventQueue.h"
#include "ui/hw-ui/LedState.h"
#include "usb/Messages.h"

#include <giomm/cancellable.h>
#include <giomm/datainputstream.h>
#include <sigc++/connection.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Dependencies;

namespace Ui::Hw {

// One text line of the legacy board: "B<button>:<pressed>" or "E<knob>:<delta>"; anything else,
// or a number out of range, gives nothing.
std::optional<Usb::InMessage> parseLegacyEvent(const std::string& line);

// The older control board, a USB serial device. Its text lines become board events in an input
// queue of its own; its 108 LEDs are rewritten as one 384-byte frame from a 16 ms timer whenever
// one changed. Idle when no board was found. Reading and writing are independent: losing one end
// leaves the other running. Nothing re-opens the device. Main thread only.
class LegacyUI {
public:
    static constexpr std::size_t kPacketSize = 64;
    static constexpr std::size_t kPackets = 6;
    static constexpr std::size_t kFrameSize = kPacketSize * kPackets;

    // Opens the port that hardware detection found, if any.
    explicit LegacyUI(Dependencies& dependencies);
    // Opens the given port; an empty path leaves the object idle.
    LegacyUI(Dependencies& dependencies, const std::string& port);
    ~LegacyUI();

    LegacyUI(const LegacyUI&) = delete;
    LegacyUI& operator=(const LegacyUI&) = delete;

    LedState& leds() { return m_leds; }
    std::array<std::uint8_t, kPacketSize> ledPacket(unsigned char p) const;
    bool isLedWriterRunning() const { return m_ledWriter.connected(); }
    // A frame was built and is not yet all written: changes made now wait for the next one.
    bool isFrameOnItsWay() const { return m_writePosition < kFrameSize; }

private:
    void openPort(const std::string& path);
    int openEnd(const std::string& path, int flags, const char* purpose);
    void readNextLine();
    void onLineReceived(const std::string& line);
    void releaseReadEnd();
    void armLedWriter();
    void buildFrame();
    bool writeChangedLeds();
    bool writeSomeOfFrame();
    void writePendingFrame();
    void dropPort();

    Dependencies& m_dependencies;
    EventQueue m_queue;
    LedState m_leds;
    bool m_ledsChanged = true;  // the first frame is always written
    std::array<std::uint8_t, kFrameSize> m_frame{};
    std::size_t m_writePosition = kFrameSize;  // kFrameSize: no frame pending
    int m_writeFd = -1;
    Reactive::Computations m_computations;
    sigc::connection m_ledWriter;
    Glib::RefPtr<Gio::DataInputStream> m_input;
    Glib::RefPtr<Gio::Cancellable> m_cancellable;
    // A line read still in flight when the object goes must find out that it is gone.
    std::shared_ptr<LegacyUI*> m_self;
};

}  // namespace Ui::Hw
