#pragma once

#include "reactive/Computations.h"

#include <filesystem>

class Dependencies;

namespace Core {

// The backlight's brightness file: a decimal level 0 to 255 (fixed scale).
extern const std::filesystem::path c_backlightPath;

// Writes the level for `fraction` (clamped to 0..1) into `file`, replacing what it held. A file that
// cannot be opened or written stays unchanged; nothing is reported.
void writeBacklight(const std::filesystem::path& file, float fraction);

// Keeps the screen's backlight in step with the display-brightness setting. Main thread only.
class DisplayBacklight {
public:
    explicit DisplayBacklight(Dependencies& dependencies, std::filesystem::path file = c_backlightPath);
    DisplayBacklight(const DisplayBacklight&) = delete;
    DisplayBacklight& operator=(const DisplayBacklight&) = delete;

private:
    Dependencies& m_dependencies;
    std::filesystem::path m_file;
    Reactive::Computations m_computations;
};

}  // namespace Core
