#include "ui/hw-ui/LedState.h"

#include "Dependencies.h"
#include "contract/Contract.h"
#include "core/Api.h"

#include <algorithm>

namespace Ui::Hw {

namespace {
constexpr float kMinimumBrightness = 0.05f;
}

LedState::LedState(Dependencies& dependencies, Sink sink)
    : m_dependencies(dependencies), m_sink(std::move(sink)) {}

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

void LedState::push(unsigned long index, Color color) {
    if (index >= m_leds.size() || m_leds[index] == color) {
        return;
    }
    m_leds[index] = color;
    m_sink(index, color);
}

float limitBrightness(Dependencies& dependencies, float requested) {
    const float setting =
        std::get<float>(dependencies.getCoreApi()->getParameter(Core::SettingParameterId::LedBrightness));
    return std::max(kMinimumBrightness, std::min(setting, requested));
}

}  // namespace Ui::Hw
