/*
 * Turns the CPU temperature into a fan percentage in two stages. A timer calls update, which reads
 * the kernel file, takes the fan-speed setting and asks the curve for a fraction, then logs and
 * publishes the rounded percentage. The curve carries its settled temperature from one reading to
 * the next, so its results depend on the order of calls.
 */
#include "system/FanController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"

#include <glibmm/main.h>

#include <cmath>
#include <fstream>
#include <variant>

namespace Core {

float FanTemperatureCurve::settle(float temperature) const {
    if (!m_hasSettled || temperature > m_settled)
        return temperature;
    // The lag: with 60 settled, readings from 58 to 60 keep 60, and 57 settles at 59, two degrees
    // above the reading.
    if (temperature < m_settled - 2.f)
        return temperature + 2.f;
    return m_settled;
}

float FanTemperatureCurve::fractionForTemperature(float temperature, float setting) {
    const float settled = settle(temperature);
    m_settled = settled;
    m_hasSettled = true;
    // Written so that a NaN setting counts as 0.
    const float s = setting > 0.f ? (setting > 1.f ? 1.f : setting) : 0.f;
    // A setting of 0.5 puts the centre at 55, with lo 50 and hi 60.
    const float centre = std::fmaf(-20.f, s, 65.f);
    const float hi = centre + 5.f;
    const float lo = centre - 5.f;
    const float sum = lo + hi;
    const float halfWidth = std::fmaf(-sum, 0.5f, hi);
    const float offset = std::fmaf(-sum, 0.5f, settled);
    const float a = ::atanf(halfWidth);
    const float b = ::atanf(offset);
    // Scaled so that lo gives 0, the centre 0.5 and hi 1. With centre 55, a settled 56 gives (atan
    // 5 + atan 1) / (2 atan 5), about 0.79.
    const float fraction = (a + b) / (a + a);
    // Beyond the band the arctangent keeps rising slowly, so 65 at centre 55 would give about 1.04
    // without this clamp.
    return fraction < 0.f ? 0.f : (fraction > 1.f ? 1.f : fraction);
}

}  // namespace Core

namespace Ui {

const std::filesystem::path c_cpuTemperaturePath = "/sys/class/thermal/thermal_zone0/temp";

std::optional<float> readCpuTemperature(const std::filesystem::path& file) {
    std::ifstream in(file);
    float milli = 0.f;
    in >> milli;
    // A value too large for a float also fails the extraction; an infinite or NaN one is no
    // reading either, since the curve and the log line could do nothing sensible with it.
    if (in.fail() || in.bad() || !std::isfinite(milli))
        return std::nullopt;
    return milli / 1000.f;
}

FanController::FanController(Dependencies& dependencies, std::filesystem::path temperatureFile)
    : m_dependencies(dependencies), m_temperatureFile(std::move(temperatureFile)) {
    // The first reading comes ten seconds after construction. Returning true keeps the timer
    // running.
    m_timer = Glib::signal_timeout().connect_seconds(
        [this] {
            Tools::Log::guarded("FanController:", [this] { update(); });
            return true;
        },
        10);
}

FanController::~FanController() {
    // The timer's callback holds a bare `this`, so it must not outlive the controller.
    m_timer.disconnect();
}

void FanController::update() {
    const auto temperature = readCpuTemperature(m_temperatureFile);
    // Without a reading, the published percentage and the settled temperature keep their last
    // values.
    if (!temperature)
        return;
    const auto value = m_dependencies.getCoreApi()->getParameter(Core::SettingParameterId::FanSpeed);
    const float* setting = std::get_if<float>(&value);
    const float fraction = m_curve.fractionForTemperature(*temperature, setting ? *setting : 0.f);
    // The curve's fraction lies within 0..1, so the percentage fits the byte: 0.786 becomes 79.
    const auto percent = static_cast<std::uint8_t>(std::lroundf(fraction * 100.f));
    Tools::Log::info("fan-control temp_c", *temperature, "speed_pct", static_cast<unsigned>(percent));
    m_fanPercent.set(percent);
}

}  // namespace Ui
