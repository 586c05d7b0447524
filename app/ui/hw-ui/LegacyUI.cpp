/*
 * Drives the serial control board through one port opened twice, for reading and for writing.
 * Input arrives as text lines, read asynchronously one after another, parsed into the same
 * messages the USB board uses and pushed to the event queue. In the other direction a changed LED
 * sets a flag and arms a timer, which builds a frame of all LEDs and writes as much as the port
 * accepts per tick. The timer ends once the frame is out and nothing new has changed. The two
 * directions fail separately: losing one after opening leaves the other running.
 */
#include "ui/hw-ui/LegacyUI.h"

#include "tools/Log.h"
#include "ui/controller/HardwareDetection.h"

#include <giomm/init.h>
#include <giomm/unixinputstream.h>
#include <glibmm/main.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Ui::Hw {

namespace {
constexpr unsigned kLedWriterMillis = 16;
constexpr std::size_t kLedsPerPacket = 18;
constexpr int kLastButton = 87;
constexpr int kLastKnob = 6;
// A board line is a few bytes; anything this long is noise, not an event.
constexpr std::size_t kMaxLineLength = 256;
}  // namespace

std::optional<Usb::InMessage> parseLegacyEvent(const std::string& line) {
    int first = 0;
    int second = 0;
    // The field widths keep the numbers far inside int, at most 999 and 999999. A sign is
    // accepted, so "B-1:1" parses and is turned away by the range check. "B12:1" is a press of
    // button 12, and any nonzero second number counts as pressed.
    if (std::sscanf(line.c_str(), "B%3d:%6d", &first, &second) == 2) {
        if (first < 0 || first > kLastButton)
            return std::nullopt;
        return Usb::ButtonEvent{.id = static_cast<std::uint8_t>(first), .pressed = std::uint8_t{second != 0}};
    }
    if (std::sscanf(line.c_str(), "E%3d:%6d", &first, &second) == 2) {
        if (first < 0 || first > kLastKnob)
            return std::nullopt;
        // Clamped before narrowing, so a large count keeps its direction: "E2:99999" becomes 32767
        // on encoder 2 instead of wrapping to another value.
        return Usb::EncoderEvent{.id = static_cast<std::uint8_t>(first),
                                 .delta = static_cast<std::int16_t>(std::clamp(second, -32768, 32767))};
    }
    return std::nullopt;
}

LegacyUI::LegacyUI(Dependencies& dependencies) : LegacyUI(dependencies, findLegacyHwUiPort()) {}

LegacyUI::LegacyUI(Dependencies& dependencies, const std::string& port)
    : m_dependencies(dependencies),
      m_queue(dependencies),
      m_leds(dependencies,
             [this](unsigned long, LedState::Color) {
                 // Index and colour are not needed here, because a frame is built from the whole
                 // model.
                 m_ledsChanged = true;
                 armLedWriter();
             }),
      m_self(std::make_shared<LegacyUI*>(this)) {
    if (!port.empty()) {
        openPort(port);
    }
}

LegacyUI::~LegacyUI() {
    // The timer callback uses `this`, so it has to be gone before any member is.
    m_ledWriter.disconnect();
    if (m_cancellable) {
        m_cancellable->cancel();
    }
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
        m_writeFd = -1;
    }
    // A cancelled read may still deliver its callback later. With the only lasting owner released,
    // the callback's weak pointer no longer locks and it returns without touching this object.
    m_self.reset();
    m_cancellable.reset();
    m_input.reset();
}

int LegacyUI::openEnd(const std::string& path, int flags, const char* purpose) {
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process, and O_CLOEXEC
    // keeps the descriptor out of programs it starts.
    const int fd = ::open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the log message may overwrite errno.
        const int error = errno;
        Tools::Log::error("Legacy hardware UI: cannot open ", path, "", "", purpose, ": ",
                          std::strerror(error));
    }
    return fd;
}

void LegacyUI::openPort(const std::string& path) {
    // Without giomm's wrapper registry the async results of the line reads are never released, and
    // GIO errors lose their domain. Calling it again is harmless.
    Gio::init();
    // Non-blocking, because LED data is written on the main loop and a full output buffer must not
    // stall it.
    m_writeFd = openEnd(path, O_WRONLY | O_NONBLOCK, "for LED data");
    const int readFd = openEnd(path, O_RDONLY, "for input");
    if (readFd >= 0) {
        // The `true` hands the descriptor to the stream, which closes it; it must not be closed
        // here as well.
        m_input = Gio::DataInputStream::create(Gio::UnixInputStream::create(readFd, true));
    }
    if (m_writeFd < 0) {
        m_input.reset();
        return;
    }
    // The port is used with both ends or not at all, so the write end is given up when the read
    // end did not open.
    if (!m_input) {
        ::close(m_writeFd);
        m_writeFd = -1;
        return;
    }
    // The default line discipline would turn an LED byte 0x0A into 0D 0A and echo the board's own
    // lines back to it.
    if (::isatty(m_writeFd)) {
        termios attributes{};
        // Terminal settings belong to the device, not to one descriptor, so raw mode set here
        // covers the read end too.
        if (::tcgetattr(m_writeFd, &attributes) == 0) {
            ::cfmakeraw(&attributes);
            ::tcsetattr(m_writeFd, TCSANOW, &attributes);
        }
    }
    m_cancellable = Gio::Cancellable::create();
    Tools::Log::info("Legacy hardware UI found at ", path);
    readNextLine();
    // Started only after the write end is open: the computations run at once, and the sink can arm
    // the writer only with a valid descriptor.
    m_leds.observe(m_computations);
    armLedWriter();
}

void LegacyUI::readNextLine() {
    if (!m_input) {
        return;
    }
    // The callback holds the object weakly but the stream strongly, so the stream outlives the
    // read even if `m_input` is reset meanwhile.
    std::weak_ptr<LegacyUI*> self = m_self;
    Glib::RefPtr<Gio::DataInputStream> stream = m_input;
    stream->read_line_async(
        [self, stream](Glib::RefPtr<Gio::AsyncResult>& result) {
            // GIO cannot carry an exception, and the object may be gone by now.
            try {
                std::string line;
                const bool gotLine = stream->read_line_finish(result, line);
                auto alive = self.lock();
                if (!alive) {
                    return;
                }
                LegacyUI& ui = **alive;
                // End of input stops the reading only; the LED writer carries on.
                if (!gotLine) {
                    ui.releaseReadEnd();
                    return;
                }
                ui.onLineReceived(line);
                // Requested only after the line is handled, because a GIO input stream allows one
                // outstanding operation at a time.
                ui.readNextLine();
            } catch (const Glib::Error& e) {
                auto alive = self.lock();
                if (!alive) {
                    return;
                }
                if (!e.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    Tools::Log::error("Legacy hardware UI stopped reading: ", e.what());
                }
                (*alive)->releaseReadEnd();
            } catch (const std::exception& e) {
                Tools::Log::error("Legacy hardware UI input failed: ", e.what());
            }
        },
        m_cancellable, Glib::PRIORITY_DEFAULT);
}

void LegacyUI::onLineReceived(const std::string& line) {
    if (line.size() > kMaxLineLength) {
        return;
    }
    if (auto event = parseLegacyEvent(line)) {
        m_queue.push(*event);
    }
}

void LegacyUI::releaseReadEnd() {
    m_input.reset();
}

void LegacyUI::armLedWriter() {
    // A connected timer is already running and will pick up the change, so a burst of LED changes
    // shares one timer.
    if (m_writeFd < 0 || m_ledWriter.connected()) {
        return;
    }
    m_ledWriter = Glib::signal_timeout().connect(
        [this] {
            try {
                return writeChangedLeds();
            } catch (const std::exception& e) {
                Tools::Log::error("Legacy hardware UI LED writer failed: ", e.what());
                return false;
            }
        },
        kLedWriterMillis, Glib::PRIORITY_HIGH);
}

std::array<std::uint8_t, LegacyUI::kPacketSize> LegacyUI::ledPacket(unsigned char p) const {
    std::array<std::uint8_t, kPacketSize> packet{};
    packet[0] = p;
    for (std::size_t i = 0; i < kLedsPerPacket; ++i) {
        // Packet 2 with i = 5 holds LED 18 * 2 + 5 = 41 in bytes 16 to 18, after the packet number
        // in byte 0. `at` checks the index, so the packets must not reach beyond the model's 108
        // LEDs.
        const LedState::Color color = m_leds.at(kLedsPerPacket * p + i);
        packet[1 + 3 * i] = color.green;
        packet[2 + 3 * i] = color.red;
        packet[3 + 3 * i] = color.blue;
    }
    return packet;
}

void LegacyUI::buildFrame() {
    for (unsigned char p = 0; p < kPackets; ++p) {
        const auto packet = ledPacket(p);
        std::copy(packet.begin(), packet.end(), m_frame.begin() + kPacketSize * p);
    }
    m_writePosition = 0;
}

bool LegacyUI::writeChangedLeds() {
    if (m_writeFd < 0) {
        return false;
    }
    // A frame still on its way is never rebuilt: changes made meanwhile wait for the next one.
    if (m_writePosition == kFrameSize && m_ledsChanged) {
        // Cleared before the frame is built from the model, so a change that comes later sets it
        // again and leads to another frame.
        m_ledsChanged = false;
        buildFrame();
    }
    writePendingFrame();
    if (m_writeFd < 0) {
        return false;
    }
    // True keeps the timer for another tick, false removes it. A partly written frame continues
    // from `m_writePosition`, so the board receives its bytes without gaps.
    return m_ledsChanged || m_writePosition < kFrameSize;
}

bool LegacyUI::writeSomeOfFrame() {
    errno = 0;
    const ssize_t written =
        ::write(m_writeFd, m_frame.data() + m_writePosition, kFrameSize - m_writePosition);
    if (written > 0) {
        m_writePosition += static_cast<std::size_t>(written);
        return true;
    }
    // The port takes nothing more for now; the rest waits for the next tick.
    if (written == 0 || errno == EAGAIN) {
        return false;
    }
    if (errno == EINTR) {
        // A signal interrupted the call before anything was written, so the loop tries again at
        // once.
        return true;
    }
    dropPort();
    return false;
}

void LegacyUI::writePendingFrame() {
    while (m_writePosition < kFrameSize && writeSomeOfFrame()) {
    }
}

void LegacyUI::dropPort() {
    // Reads the errno of the failed write, so no other call may come between that write and this
    // line.
    const int error = errno;
    Tools::Log::error("Legacy hardware UI stopped accepting LED data: ", std::strerror(error));
    ::close(m_writeFd);
    // Marks the frame as finished, so none counts as pending. The descriptor of -1 then makes
    // `writeChangedLeds` end its timer and `armLedWriter` refuse a new one.
    m_writePosition = kFrameSize;
    m_writeFd = -1;
}

}  // namespace Ui::Hw
