/*
 * Fills the core's settings from a JSON file and builds the job that writes them back. Initial
 * values go in first and the file's values over them. A failed read is logged and the file moved
 * aside if possible, which has to happen before a saver can write to that path.
 */
#include "core/SettingsFile.h"

#include "core/Json.h"
#include "core/StateFile.h"
#include "core/Tavrel.h"
#include "tools/DocumentFile.h"
#include "tools/Log.h"

namespace Core {
void loadSettingsFile(Tavrel& core, const std::filesystem::path& settingsDir) {
    core.initSettings();
    const auto path = settingsDir / SettingsFileName;
    auto& settings = core.getDataModel().settings;
    bool unreadable = false;
    try {
        const auto text = Tools::readDocumentFile(path);
        if (!text)
            return;
        // One value from the start, as the state file.
        const nlohmann::json document = Tools::parseJsonDocument(*text, Tools::TrailingText::Ignored);
        // Valid JSON that is not an object, such as an array, also ends in the handler below and
        // counts as unreadable.
        if (!document.is_object())
            Json::throwTypeError("object", document);
        Json::settingsFromJson(document, settings);
    } catch (const std::exception& e) {
        Tools::Log::error("Could not load settings from", path, ":", e.what());
        unreadable = true;
    }
    if (unreadable)
        keepUnreadableFileAside(path);

    // Only an exact 0 is raised: 0.01 stays as it is.
    for (auto* brightness : {&valueOf<SettingParameterId::LedBrightness>(settings).value,
                             &valueOf<SettingParameterId::DisplayBrightness>(settings).value})
        if (brightness->get() == 0.f)
            brightness->set(1.f);
}

std::unique_ptr<SettingsSaver> makeSettingsSaver(Tavrel& core, const std::filesystem::path& settingsDir) {
    // The saver's callback reads through this pointer, so the core must outlive the saver.
    const auto* settings = &core.getDataModel().settings;
    return std::make_unique<SettingsSaver>(SettingsSavePeriod, settingsDir / SettingsFileName,
                                           [settings] { return Json::settingsToJson(*settings); });
}
}  // namespace Core
