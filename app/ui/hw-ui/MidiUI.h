#pragma once

#include "midi/Alsa.h"
#include "midi/Monitor.h"
#include "reactive/Reactive.h"
#include "ui/controller/Color.h"
#include "ui/controller/ControlTable.h"

#include <sigc++/connection.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class Dependencies;

namespace Ui {
// The MIDI board's numbering of its buttons: the note numbers they send.
enum class MidiUiSoftButton : std::uint32_t {};

namespace Midi {
// The board's brightness step for a brightness: 0 (brightest) to 4.
unsigned char intoColorTablePosition(float brightness);

// Decodes the board's messages into step, button and knob calls.
class MidiEventDispatcher {
public:
    using Message = std::array<unsigned char, 3>;

    MidiEventDispatcher(std::function<void(SoftButton, ButtonEvent)> onSoftButton,
                        std::function<void(unsigned char, ButtonEvent)> onStep,
                        std::function<void(Knob, int)> onKnob);

    void dispatch(const Message& message) const;

private:
    std::function<void(SoftButton, ButtonEvent)> m_onSoftButton;
    std::function<void(unsigned char, ButtonEvent)> m_onStep;
    std::function<void(Knob, int)> m_onKnob;
};

// The front end of the prototype's control board that speaks MIDI: its buttons and knobs reach the
// UI controller like the USB board's, and its LEDs show the controller's colours as entries of the
// board's own palette. Passive until the port of the card that "midi-ui" names comes up. Main thread,
// except `dispatchOnMainLoop`, which the port's input thread calls.
class MidiUI {
public:
    explicit MidiUI(Dependencies& dependencies);
    ~MidiUI();

    MidiUI(const MidiUI&) = delete;
    MidiUI& operator=(const MidiUI&) = delete;

    void onDeviceFound(const ::Midi::Monitor::Entry& entry);
    void dispatchOnMainLoop(const std::array<unsigned char, 3>& message);

    float limitBrightness(float brightness);
    void scheduleLedUpdate();
    void send(unsigned char led, unsigned char value);
    void setLed(Knob knob, Color color, float brightness);
    void setLed(MidiUiSoftButton button, Color color, float brightness);
    void setLed(unsigned char step, Color color, float brightness);
    void setLed(MidiUiSoftButton button, unsigned char red, unsigned char green, unsigned char blue);

    bool isConnected() const { return m_port != nullptr; }

private:
    struct MainSide {
        MidiUI* ui;
    };

    bool isBoardPort(const ::Midi::Monitor::Entry& entry) const;

    Reactive::Computations m_computations;
    Dependencies& m_dependencies;
    std::map<unsigned char, unsigned char> m_ledValues;
    sigc::connection m_ledUpdate;
    std::unique_ptr<::Midi::Alsa> m_port;
    MidiEventDispatcher m_dispatcher;
    std::unique_ptr<::Midi::Monitor> m_monitor;
    std::shared_ptr<MainSide> m_mainSide;
};
}  // namespace Midi
}  // namespace Ui
