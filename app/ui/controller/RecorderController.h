#pragma once

#include "samples/StereoFrame.h"
#include "ui/controller/ControlTable.h"

#include <cstdint>

class Dependencies;

namespace Ui {
class SourceBrowserController;

// Recording of the live inputs into tiles and of the main output into files. Main thread only.
class RecorderController {
public:
    enum class RecordingAction : std::uint32_t {
        None,
        OnTheOne,
        Now,
        Toggle,
        Hold,
    };

    RecorderController(Dependencies& dependencies, SourceBrowserController& browser)
        : m_dependencies(dependencies), m_browser(browser) {}

    void init() {}
    // The 40 ms step of the levels the recorder page shows.
    void updateLevels() {}
    Samples::StereoFrame recordingSourceLevel() const { return {}; }

    void toggleAutoload() {}
    void store() {}
    void toggleAction(RecordingAction) {}
    void play() {}
    void releaseSampleHold() {}

    ButtonInfo autoloadInfo() const { return {}; }
    ButtonInfo loadInfo() const { return {}; }
    ButtonInfo actionInfo(RecordingAction) const { return {}; }
    ButtonInfo playInfo() const { return {}; }

private:
    [[maybe_unused]] Dependencies& m_dependencies;
    [[maybe_unused]] SourceBrowserController& m_browser;
};
}  // namespace Ui
