#pragma once

#include "tools/BackgroundSaveJob.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

// The device settings file "settings.json" in the settings folder.
namespace Core {
class Tavrel;

inline constexpr const char* SettingsFileName = "settings.json";
inline constexpr std::chrono::milliseconds SettingsSavePeriod{500};

using SettingsSaver = Tools::BackgroundSaveJob<nlohmann::json>;

// Resets every setting, then reads the file when it exists. A failure is the Error line
// "Could not load settings from <path> : <reason>"; a file that could not be read is kept
// aside so that the saver's first store does not destroy it. A brightness of exactly 0 reads
// as 1 whenever the file exists.
void loadSettingsFile(Tavrel& core, const std::filesystem::path& settingsDir);

// The saver that keeps the file in step with the settings (500 ms throttle).
std::unique_ptr<SettingsSaver> makeSettingsSaver(Tavrel& core, const std::filesystem::path& settingsDir);
}  // namespace Core
