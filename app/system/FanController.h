#pragma once

#include "reactive/Var.h"

#include <sigc++/connection.h>

#include <cstdint>
#include <filesystem>
#include <optional>

class Dependencies;

namespace Core {

// The fan's response to the CPU temperature: an arctangent step five degrees either side of a
// centre that the fan-speed setting moves from 65 °C (0) down to 45 °C (1), with a two-degree lag on
// falling temperatures so the fan does not hunt around one reading.
class FanTemperatureCurve {
public:
    // The fraction 0..1 of full fan speed; remembers the settled temperature.
    float fractionForTemperature(float temperature, float setting);
    // The temperature the curve would use for `temperature`, without remembering it.
    float settle(float temperature) const;

private:
    float m_settled = 0.f;
    bool m_hasSettled = false;
};

}  // namespace Core

namespace Ui {

// The CPU temperature file of the kernel, in millidegrees Celsius.
extern const std::filesystem::path c_cpuTemperaturePath;

// Every ten seconds maps the CPU temperature and the fan-speed setting to a fan percentage, which
// the control board follows, and logs the reading as a "fan-control" measurement line. Main thread
// only.
class FanController {
public:
    explicit FanController(Dependencies& dependencies,
                           std::filesystem::path temperatureFile = c_cpuTemperaturePath);
    ~FanController();
    FanController(const FanController&) = delete;
    FanController& operator=(const FanController&) = delete;

    // 0 until the first reading, then 0..100; reactive.
    const Reactive::Var<std::uint8_t>& getFanPercent() const { return m_fanPercent; }

    // One reading, publication and measurement line; the ten-second timer calls it.
    void update();

private:
    Dependencies& m_dependencies;
    Core::FanTemperatureCurve m_curve;
    Reactive::Var<std::uint8_t> m_fanPercent{0};
    sigc::connection m_timer;
    std::filesystem::path m_temperatureFile;
};

// The temperature in degrees Celsius from a kernel thermal file; none when it holds no finite number.
std::optional<float> readCpuTemperature(const std::filesystem::path& file);

}  // namespace Ui
