/*
 * Carries the display-brightness setting to the backlight's brightness file. The constructor
 * checks once whether the file is writable, then registers a computation that reads the setting
 * and passes a float value on to writeBacklight, which turns the fraction into a whole level.
 */
#include "system/DisplayBacklight.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "tools/Log.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <variant>

namespace Core {

const std::filesystem::path c_backlightPath = "/sys/class/leds/display-backlight/brightness";

void writeBacklight(const std::filesystem::path& file, float fraction) {
    // A NaN would make the level undefined; the backlight then keeps what it shows.
    if (std::isnan(fraction))
        return;
    std::ofstream out(file);
    const float clamped = fraction < 0.f ? 0.f : (fraction > 1.f ? 1.f : fraction);
    // Rounds to the nearest level, halves upwards: 0.5 gives 127.5 and writes 128, while 1.7 is
    // clamped first and writes 255.
    out << std::lroundf(clamped * 255.f);
}

DisplayBacklight::DisplayBacklight(Dependencies& dependencies, std::filesystem::path file)
    : m_dependencies(dependencies), m_file(std::move(file)) {
    // The error_code overload keeps a missing file from throwing, and such a file draws no
    // warning.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::status(m_file, error)) &&
        ::access(m_file.c_str(), W_OK) != 0)
        Tools::Log::warning("No write access to", m_file.string(),
                            "- the display brightness will not follow the setting");
    m_computations.add([this] {
        const auto value = m_dependencies.getCoreApi()->getParameter(SettingParameterId::DisplayBrightness);
        if (const float* brightness = std::get_if<float>(&value))
            writeBacklight(m_file, *brightness);
    });
}

}  // namespace Core
