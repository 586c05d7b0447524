/*
 * Turns board messages into calls on the UI controller, the core API or the log. `push` only
 * stores a message and asks the throttler for a flush; the flush takes the whole pending list,
 * merges encoder runs and visits every remaining event in arrival order. `Dispatch` picks the
 * receiver by message type and checks the numbers before they become controls.
 */
#include "ui/hw-ui/EventQueue.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "reactive/Deferrer.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace Ui::Hw {

namespace {
constexpr auto kBatchPeriod = std::chrono::milliseconds(5);
constexpr float kPotiFullScale = 4053.0f;
constexpr float kPotiRange = 72.0f;  // decibels below unity at full turn

// The board's raw scale turned into a level from 0 down to -72.
float potiLevel(std::uint16_t raw) {
    // Readings above full scale count as full scale, so the level cannot drop below -72.
    const float m = std::min(static_cast<float>(raw) / kPotiFullScale, 1.0f);
    // Computes (1 - m) * 72 - 72 with a single rounding. Raw 0 gives 72 - 72 = 0, raw 4053 gives 0
    // - 72 = -72, and a reading near the middle, 2026, gives about -36.
    return std::fma(1.0f - m, kPotiRange, -kPotiRange);
}

// Board-controlled numbers must never index the controller's state out of range.
struct Dispatch {
    Dependencies& dependencies;
    Controller& controller;

    void operator()(const Usb::ButtonEvent& m) const {
        const unsigned id = m.id;
        const ButtonEvent event = m.pressed != 0 ? ButtonEvent::Press : ButtonEvent::Release;
        // The two tests split the number range: below the first soft button it is a step, up to
        // the last one a soft button, and anything higher is dropped without a trace.
        if (id < c_firstSoftButton) {
            controller.onStepButtonEvent(static_cast<unsigned char>(id), event);
        } else if (id <= c_lastSoftButton) {
            controller.onSoftButtonEvent(button(id), event);
        }
    }
    void operator()(const Usb::EncoderEvent& m) const {
        const unsigned id = m.id;
        const int delta = m.delta;
        if (id < static_cast<unsigned>(c_numKnobs)) {
            controller.onErpInc(knob(id), delta);
        }
    }
    void operator()(const Usb::PiezoHit& m) const {
        const unsigned id = m.id;
        const unsigned velocity = m.velocity;
        Tools::Log::info("hw-ui piezo hit: id=", id, " velocity=", velocity);
    }
    void operator()(const Usb::PotiValue& m) const {
        const unsigned id = m.id;
        const std::uint16_t value = m.value;
        // Potentiometer 0 sets the prelisten mix and 1 the prelisten volume; messages from others
        // are ignored.
        if (id > 1) {
            return;
        }
        const auto setting =
            id == 0 ? Core::SettingParameterId::PrelistenMix : Core::SettingParameterId::PrelistenVolume;
        dependencies.getCoreApi()->setParameter(setting, Core::ParameterValue{potiLevel(value)});
    }
    void operator()(const Usb::PedalValue& m) const {
        const unsigned id = m.id;
        const unsigned tip = m.tip;
        const unsigned ring = m.ring;
        Tools::Log::info("hw-ui pedal: id=", id, " tip=", tip, " ring=", ring);
    }
    void operator()(const Usb::PedalSwitch& m) const {
        const unsigned id = m.id;
        const unsigned pressed = m.pressed;
        Tools::Log::info("hw-ui pedal switch: id=", id, " pressed=", pressed);
    }
    void operator()(const Usb::Temperature& m) const {
        const unsigned sensor = m.sensor;
        const double celsius = m.celsius;
        Tools::Log::info("hw-ui temperature: sensor=", sensor, " celsius=", celsius);
    }
    void operator()(const Usb::PowerReadout& m) const {
        const unsigned rail = m.rail;
        const double busVoltage = m.busVoltage;
        const double current = m.current;
        Tools::Log::info("hw-ui power: rail=", rail, " busVoltage=", busVoltage, " current=", current);
    }
};
}  // namespace

EventQueue::EventQueue(Dependencies& dependencies)
    : m_dependencies(dependencies), m_throttler(kBatchPeriod) {}

void EventQueue::push(const Event& event) {
    m_pending.push_back(event);
    m_throttler.doTask([this] { flush(); });
}

void EventQueue::flush() {
    // Must outlive the dispatching below, so that the changes of all events in the batch propagate
    // together when it is destroyed at the end of the flush.
    Reactive::Deferrer scope;
    // Whatever a dispatch pushes belongs to the next batch.
    std::vector<Event> batch = std::move(m_pending);
    // A moved-from vector is valid but has unspecified contents; clearing it guarantees an empty
    // list before dispatching can push again.
    m_pending.clear();
    processEvents(batch, m_dependencies);
}

std::vector<Event> mergeEncoderRuns(const std::vector<Event>& events) {
    std::vector<Event> merged;
    merged.reserve(events.size());
    for (const Event& event : events) {
        const auto* encoder = std::get_if<Usb::EncoderEvent>(&event);
        // Compares with the newest merged event only, so any other message between two turns ends
        // the run and the order stays intact: turns +1 and +2, a button press, then +1 become +3,
        // the press, +1.
        auto* last = merged.empty() ? nullptr : std::get_if<Usb::EncoderEvent>(&merged.back());
        if (encoder && last && last->id == encoder->id) {
            // Added as int, since the sum of two 16-bit values may not fit in 16 bits: 30000 +
            // 10000 = 40000 is stored as 32767.
            const int sum = int{last->delta} + int{encoder->delta};
            last->delta =
                static_cast<std::int16_t>(std::clamp(sum, int{std::numeric_limits<std::int16_t>::min()},
                                                     int{std::numeric_limits<std::int16_t>::max()}));
        } else {
            merged.push_back(event);
        }
    }
    return merged;
}

void processEvents(const std::vector<Event>& events, Dependencies& dependencies) {
    const Dispatch dispatch{dependencies, *dependencies.getUiController()};
    for (const Event& event : mergeEncoderRuns(events)) {
        std::visit(dispatch, event);
    }
}

}  // namespace Ui::Hw
