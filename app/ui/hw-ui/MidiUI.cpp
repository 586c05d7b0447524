/*
 * Translates between a MIDI control board and the UI controller. Coming in, a message from the
 * port's input thread is posted to the main loop, where the dispatcher turns it into a step, soft
 * button or knob call. Going out, computations fetch colours from the controller and turn them
 * into palette values, which `send` stores by LED number and passes to the port if one is open.
 * One delayed update message follows a burst of values. When the monitor reports the board, a new
 * port is opened and given the stored values.
 */
#include "ui/hw-ui/MidiUI.h"

#include "Dependencies.h"
#include "tools/MainLoopPost.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/LedState.h"

#include <glibmm/main.h>

#include <iostream>

namespace Ui::Midi {
namespace {
constexpr unsigned char c_ledValue = 0x94;
constexpr ::Midi::Alsa::Message c_ledUpdate{0x95, 0x00, 0x00};
constexpr ::Midi::Alsa::Message c_goodbye{0x97, 0x00, 0x00};

// The board's buttons from note 64 on: navigation 64 to 71 as they are, context 72 to 79 are
// soft buttons 80 to 87, knob push buttons 80 to 86 are 72 to 78; anything else reads 64.
SoftButton softButtonOf(unsigned note) {
    // Note 72 therefore arrives as soft button 80, and note 80 as soft button 72: the two ranges
    // trade places.
    if (note >= 64 && note <= 71)
        return button(note);
    if (note >= 72 && note <= 79)
        return button(note + 8);
    if (note >= 80 && note <= 86)
        return button(note - 8);
    return button(64);
}

// The palette repeats its colours in rows of ten, one row per brightness step: brightness 0.3 is
// step 2, so the value is the colour's number plus 20.
unsigned char paletteValue(Color color, float brightness) {
    return static_cast<unsigned char>(static_cast<unsigned>(color) +
                                      10u * intoColorTablePosition(brightness));
}

void print(const std::string& line) {
    std::cout << line << std::flush;
}
}  // namespace

// The scale runs backwards, and each bound belongs to the brighter step: exactly 0.1 gives 3, and
// 0.5 or more gives 0.
unsigned char intoColorTablePosition(float b) {
    if (b < 0.1f)
        return 4;
    if (b < 0.25f)
        return 3;
    if (b < 0.33f)
        return 2;
    if (b < 0.5f)
        return 1;
    return 0;
}

MidiEventDispatcher::MidiEventDispatcher(std::function<void(SoftButton, ButtonEvent)> onSoftButton,
                                         std::function<void(unsigned char, ButtonEvent)> onStep,
                                         std::function<void(Knob, int)> onKnob)
    : m_onSoftButton(std::move(onSoftButton)), m_onStep(std::move(onStep)), m_onKnob(std::move(onKnob)) {}

void MidiEventDispatcher::dispatch(const Message& message) const {
    const unsigned status = message[0];
    const unsigned data1 = message[1];
    // Note on and note off on the first MIDI channel only. The velocity is not looked at, so a
    // note on counts as a press whatever its third byte.
    if (status == 0x90 || status == 0x80) {
        const ButtonEvent event = status == 0x90 ? ButtonEvent::Press : ButtonEvent::Release;
        const char* what = status == 0x90 ? "Press" : "Release";
        if (data1 < 64) {
            print(Tools::format("for step %d => Button %s\n", int(data1), what));
            if (m_onStep)
                m_onStep(static_cast<unsigned char>(data1), event);
        } else {
            print(Tools::format("for button %d => Button %s\n", int(data1), what));
            if (m_onSoftButton)
                m_onSoftButton(softButtonOf(data1), event);
        }
    } else if (status == 0xB0) {
        // Knob turns are relative and centred on 64: a third byte of 65 is +1, 62 is -2.
        const int delta = int(message[2]) - 64;
        // Only the seven knobs exist; another controller number would index past them.
        if (data1 >= static_cast<unsigned>(c_numKnobs))
            return;
        print(Tools::format("knob inc %d for knob %d\n", delta, int(data1)));
        if (m_onKnob)
            m_onKnob(knob(data1), delta);
    }
}

// The callbacks ask for the controller at each event instead of keeping a pointer to it.
// `m_mainSide` exists before the monitor starts, because a port opened by the monitor may deliver
// messages that need it.
MidiUI::MidiUI(Dependencies& dependencies)
    : m_dependencies(dependencies),
      m_dispatcher(
          [&dependencies](SoftButton b, ButtonEvent e) {
              dependencies.getUiController()->onSoftButtonEvent(b, e);
          },
          [&dependencies](unsigned char s, ButtonEvent e) {
              dependencies.getUiController()->onStepButtonEvent(s, e);
          },
          [&dependencies](Knob k, int delta) { dependencies.getUiController()->onErpInc(k, delta); }),
      m_mainSide(std::make_shared<MainSide>(MainSide{this})) {
    // Losing the board leaves `m_ledValues` alone, so a board plugged in again gets its lights
    // back.
    m_monitor =
        std::make_unique<::Midi::Monitor>([this](const ::Midi::Monitor::Entry& e) { onDeviceFound(e); },
                                          [this](const ::Midi::Monitor::Entry& e) {
                                              // Only the board's own loss closes its port.
                                              if (isBoardPort(e))
                                                  m_port.reset();
                                          });
    m_monitor->start();

    for (unsigned b = 64; b <= 71; ++b) {
        m_computations.add([this, b] {
            const auto [color, brightness] = m_dependencies.getUiController()->getColor(button(b));
            setLed(MidiUiSoftButton{b}, color, limitBrightness(brightness));
        });
    }
    // The inverse of `softButtonOf`: the controller is asked by soft button number, the LED is set
    // by note. Note 72 shows the colour of soft button 80.
    for (unsigned b = 72; b <= 79; ++b) {
        m_computations.add([this, b] {
            const auto [color, brightness] = m_dependencies.getUiController()->getColor(button(b + 8));
            setLed(MidiUiSoftButton{b}, color, limitBrightness(brightness));
        });
    }
    for (unsigned k = 0; k < static_cast<unsigned>(c_numKnobs); ++k) {
        m_computations.add([this, k] {
            const auto [color, brightness] = m_dependencies.getUiController()->getColor(knob(k));
            setLed(knob(k), color, limitBrightness(brightness));
        });
    }
    for (unsigned s = 0; s < 64; ++s) {
        m_computations.add([this, s] {
            // The type matters: unsigned char selects the step overload of `setLed`.
            const auto step = static_cast<unsigned char>(s);
            const auto [color, brightness] = m_dependencies.getUiController()->getColor(step);
            setLed(step, color, limitBrightness(brightness));
        });
    }
}

// The goodbye needs the port, so it goes first. The timer and the monitor end next, so neither can
// use or replace the port afterwards. `m_mainSide` outlives the port because the port's input
// callback reads it.
MidiUI::~MidiUI() {
    if (m_port)
        m_port->send(c_goodbye);
    m_ledUpdate.disconnect();
    m_monitor.reset();
    // With empty functions, a message dispatched from here on reaches no controller.
    m_dispatcher = MidiEventDispatcher({}, {}, {});
    m_port.reset();
    m_mainSide.reset();
    m_ledValues.clear();
}

// A card can offer several ports; only its first device and subdevice count as the board.
bool MidiUI::isBoardPort(const ::Midi::Monitor::Entry& entry) const {
    return entry.id == m_dependencies.getMidiUiDeviceId() && entry.device == 0 && entry.subdevice == 0;
}

void MidiUI::onDeviceFound(const ::Midi::Monitor::Entry& entry) {
    if (!isBoardPort(entry))
        return;
    // The port is complete before it replaces the old one, so an exception while opening leaves
    // `m_port` as it was.
    auto port = std::make_unique<::Midi::Alsa>(
        entry, [this](const ::Midi::Alsa::Message& message) { dispatchOnMainLoop(message); });
    m_port = std::move(port);
    // A new port knows nothing of earlier values: send the last one of each stored LED, then a
    // single update for them all.
    for (const auto& [led, value] : m_ledValues)
        m_port->send(::Midi::Alsa::Message{c_ledValue, led, value});
    m_port->send(c_ledUpdate);
}

// Runs on the input thread, so it touches nothing but `m_mainSide`; the message travels by value
// and is decoded on the main loop.
void MidiUI::dispatchOnMainLoop(const std::array<unsigned char, 3>& message) {
    Tools::postToMainLoop(m_mainSide, "Midi:",
                           [message](MainSide& side) { side.ui->m_dispatcher.dispatch(message); });
}

float MidiUI::limitBrightness(float brightness) {
    return Hw::limitBrightness(m_dependencies, brightness);
}

// Joins updates: while the 1 ms timer is pending, further calls do nothing. The four LEDs of a
// knob thus cost four value messages but one update.
void MidiUI::scheduleLedUpdate() {
    if (m_ledUpdate.connected())
        return;
    m_ledUpdate = Glib::signal_timeout().connect(
        [this] {
            Tools::Log::guarded("MIDI board LED update:", [this] {
                if (m_port)
                    m_port->send(c_ledUpdate);
            });
            // Returning false ends the timer and disconnects `m_ledUpdate`, which lets the next
            // change start a new one.
            return false;
        },
        1, Glib::PRIORITY_DEFAULT);
}

void MidiUI::send(unsigned char led, unsigned char value) {
    if (m_port)
        m_port->send(::Midi::Alsa::Message{c_ledValue, led, value});
    // Stored even without a port, for `onDeviceFound` to replay.
    m_ledValues[led] = value;
    scheduleLedUpdate();
}

void MidiUI::setLed(Knob k, Color color, float brightness) {
    if (!m_port)
        return;
    // Each knob has four neighbouring LEDs from 72 on: knob 0 has 72 to 75, knob 6 has 96 to 99.
    const auto first = static_cast<unsigned>(72 + 4 * static_cast<unsigned>(k));
    const unsigned char value = paletteValue(color, brightness);
    for (unsigned led = first; led < first + 4; ++led)
        send(static_cast<unsigned char>(led), value);
}

// Notes 72 to 79 are moved up by 28 to LEDs 100 to 107, since the knobs occupy 72 to 99. Numbers
// outside both ranges are ignored.
void MidiUI::setLed(MidiUiSoftButton button, Color color, float brightness) {
    const auto n = static_cast<unsigned>(button);
    if (n >= 64 && n <= 71)
        send(static_cast<unsigned char>(n), paletteValue(color, brightness));
    else if (n >= 72 && n <= 79)
        send(static_cast<unsigned char>(n + 28), paletteValue(color, brightness));
}

void MidiUI::setLed(unsigned char step, Color color, float brightness) {
    send(step, paletteValue(color, brightness));
}

void MidiUI::setLed(MidiUiSoftButton button, unsigned char red, unsigned char green, unsigned char blue) {
    const auto n = static_cast<unsigned>(button);
    const unsigned char led = n >= 64 && n <= 71   ? static_cast<unsigned char>(n)
                              : n >= 72 && n <= 79 ? static_cast<unsigned char>(n + 28)
                                                   : 0;
    if (m_port) {
        // Dividing by 5 brings 0 to 255 down to 0 to 51, within the seven bits of a MIDI data
        // byte. These colours are not stored, so a new port is not sent them.
        m_port->send(::Midi::Alsa::Message{0x91, led, static_cast<unsigned char>(red / 5)});
        m_port->send(::Midi::Alsa::Message{0x92, led, static_cast<unsigned char>(green / 5)});
        m_port->send(::Midi::Alsa::Message{0x93, led, static_cast<unsigned char>(blue / 5)});
    }
    scheduleLedUpdate();
}
}  // namespace Ui::Midi
