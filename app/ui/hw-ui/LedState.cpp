/*
 * Keeps the colour each LED should have and reports differences to the sink. Computations
 * registered by `observe` work out a control's colour with `colorOf` and hand it to a `set`
 * overload, which maps the control to LED indices; `push` then drops unchanged values and informs
 * the sink. A colour comes from the tuning preview if it covers the control, else from the
 * controller and its colour table, and is scaled by the limited brightness.
 */
#include "ui/hw-ui/LedState.h"

#include "Dependencies.h"
#include "contract/Contract.h"
#include "core/Api.h"
#include "reactive/Computations.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Controller.h"

#include <algorithm>

namespace Ui::Hw {

namespace {
constexpr float kMinimumBrightness = 0.05f;
constexpr float kFullBrightness = 1.0f;
constexpr unsigned kFirstNavigationButton = 64;
constexpr unsigned kLastNavigationButton = 71;
constexpr unsigned kFirstContextButton = 80;
constexpr unsigned kContextLedOffset = 20;  // context button 80 is LED 100
constexpr unsigned kRingLeds = 4;

LedState::Color ledColor(const Rgb& rgb) {
    return {.green = rgb.green, .red = rgb.red, .blue = rgb.blue};
}
}  // namespace

LedState::LedState(Dependencies& dependencies, Sink sink)
    : m_dependencies(dependencies), m_sink(std::move(sink)) {}

void LedState::observe(const Reactive::Computations& computations) {
    for (unsigned b = kFirstNavigationButton; b <= kLastNavigationButton; ++b)
        computations.add([this, b] { set(button(b), colorOf(button(b))); });
    for (unsigned b = kFirstContextButton; b <= c_lastSoftButton; ++b)
        computations.add([this, b] { set(button(b), colorOf(button(b))); });
    for (unsigned k = 0; k < static_cast<unsigned>(c_numKnobs); ++k)
        computations.add([this, k] { set(knob(k), colorOf(knob(k))); });
    for (unsigned s = 0; s < c_firstSoftButton; ++s) {
        // The narrowing to unsigned char selects the step overloads of `set` and `colorOf`.
        const auto step = static_cast<unsigned char>(s);
        computations.add([this, step] { set(step, colorOf(step)); });
    }
}

LedState::Color LedState::at(unsigned long index) const {
    TAVREL_CHECK(index < m_leds.size());
    return m_leds[index];
}

void LedState::forEachLed(const std::function<void(unsigned long, Color)>& f) const {
    for (unsigned long i = 0; i < m_leds.size(); ++i) {
        f(i, m_leds[i]);
    }
}

void LedState::set(unsigned char step, Color color) {
    push(step, color);
}

void LedState::set(SoftButton button, Color color) {
    // Navigation buttons use their own number as LED index, while context buttons are shifted: 80
    // becomes 100 and 87 becomes 107. Numbers 72 to 79 match neither range, and their indices
    // belong to the knob rings.
    const auto b = static_cast<unsigned>(button);
    if (b >= kFirstNavigationButton && b <= kLastNavigationButton)
        push(b, color);
    else if (b >= kFirstContextButton && b <= c_lastSoftButton)
        push(b + kContextLedOffset, color);
}

void LedState::set(Knob knob, Color color) {
    if (static_cast<unsigned>(knob) >= static_cast<unsigned>(c_numKnobs))
        return;
    // Knob 0 gives 4 * 18 = 72, so its ring is 72 to 75; knob 6 gives 4 * 24 = 96, so its ring is
    // 96 to 99, just below the context LEDs.
    const unsigned long first = firstLedOf(knob);
    for (unsigned long i = first; i < first + kRingLeds; ++i)
        push(i, color);
}

void LedState::push(unsigned long index, Color color) {
    if (index >= m_leds.size() || m_leds[index] == color) {
        return;
    }
    // Stored before the sink is called, so a sink that reads the model back finds the new colour.
    m_leds[index] = color;
    m_sink(index, color);
}

template <typename T>
LedState::Color LedState::colorOf(T control) const {
    // The preview replaces the controller's colour and asks for full brightness, but the user's
    // setting still caps it.
    if (const auto tuned = tuningColor(control))
        return ledColor(withBrightness(*tuned, limitBrightness(m_dependencies, kFullBrightness)));
    const Controller& c = controller();
    const auto [color, brightness] = c.getColor(control);
    const Rgb led = c.getColorTable().get(color).led;
    return ledColor(withBrightness(led, limitBrightness(m_dependencies, brightness)));
}

// The template's body is in this source file, so other files can link only against the control
// types instantiated here.
template LedState::Color LedState::colorOf<SoftButton>(SoftButton) const;
template LedState::Color LedState::colorOf<Knob>(Knob) const;
template LedState::Color LedState::colorOf<unsigned char>(unsigned char) const;

std::optional<Rgb> LedState::tuningColor(SoftButton button) const {
    return controller().getColorAdjustmentController().preview(button);
}

std::optional<Rgb> LedState::tuningColor(Knob k) const {
    // During tuning a knob's ring stands for its push button.
    return controller().getColorAdjustmentController().preview(
        button(c_firstKnobButton + static_cast<unsigned>(k)));
}

std::optional<Rgb> LedState::tuningColor(unsigned char step) const {
    const Controller& c = controller();
    // The step preview has no step argument: one tuned colour applies to all lit steps, and an
    // unlit step falls back to its ordinary colour.
    const auto tuned = c.getColorAdjustmentController().preview();
    if (tuned && c.isStepLit(step))
        return tuned;
    return std::nullopt;
}

Controller& LedState::controller() const {
    return *m_dependencies.getUiController();
}

Rgb withBrightness(const Rgb& rgb, float factor) {
    const auto scale = [factor](std::uint8_t channel) {
        // Truncates instead of rounding: 255 at factor 0.05 is 12.75 and becomes 12. The mask
        // wraps instead of saturating, so the factor must not exceed 1.
        return static_cast<std::uint8_t>(static_cast<unsigned>(static_cast<float>(channel) * factor) & 0xFFu);
    };
    return {.red = scale(rgb.red), .green = scale(rgb.green), .blue = scale(rgb.blue)};
}

float limitBrightness(Dependencies& dependencies, float requested) {
    const float setting =
        std::get<float>(dependencies.getCoreApi()->getParameter(Core::SettingParameterId::LedBrightness));
    // The floor is applied last and therefore wins over both inputs: setting 0.5 with request 1.0
    // gives 0.5, with request 0.2 gives 0.2, and setting 0 gives 0.05.
    return std::max(kMinimumBrightness, std::min(setting, requested));
}

}  // namespace Ui::Hw
