#pragma once

// The one object through which every control of the instrument acts. The board front ends, the
// MIDI control surface and the screen views hold it and call it; it looks up what the selected
// page binds to a control, edits the model through the core API within its ranges and publishes,
// as reactive values, what every LED and label shows. Main thread only.
//
// Its methods are spread over several files: the frame (Controller.cpp: members, timers, page and
// toolbox selection, the prelisten delay), the input dispatch (ControllerDispatch.cpp), parameter
// editing (ControllerParameters.cpp), titles, value texts and touch information
// (ControllerTexts.cpp) and the step and control colours (ControllerColors.cpp).

#include "core/Address.h"
#include "core/Types.h"
#include "reactive/Reactive.h"
#include "system/FanController.h"
#include "system/ServiceAccessController.h"
#include "tools/Expiration.h"
#include "ui/controller/Color.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/ControlTable.h"
#include "ui/controller/DebugOverlayController.h"
#include "ui/controller/DelayTaps.h"
#include "ui/controller/LruControls.h"
#include "ui/controller/MeterLevels.h"
#include "ui/controller/WaveformController.h"
#include "ui/controller/manual/Manual.h"
#include "ui/controller/manual/ManualController.h"

#include <sigc++/connection.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class Dependencies;

namespace Ui {
class SourceBrowserController;
class SnapshotController;
class StepController;
class TileMoveController;
class TileSelectionController;
class Bounce;
class MidiController;
class Network;
class TempoController;
class BeatsController;
class PatternController;
class RecorderController;
class ColorAdjustmentController;

// Destroyed inside a Reactive::Deferrer scope (the object graph's teardown scope): its
// computations read the sub-controllers it owns.
class Controller {
public:
    // Lowers the loading counter again when it goes, also when an exception passes.
    class LoadingGuard {
    public:
        explicit LoadingGuard(int& counter) : m_counter(&counter) { ++*m_counter; }
        LoadingGuard(LoadingGuard&& other) noexcept : m_counter(other.m_counter) {
            other.m_counter = nullptr;
        }
        LoadingGuard(const LoadingGuard&) = delete;
        LoadingGuard& operator=(const LoadingGuard&) = delete;
        LoadingGuard& operator=(LoadingGuard&&) = delete;
        ~LoadingGuard() {
            if (m_counter)
                --*m_counter;
        }

    private:
        int* m_counter;
    };

    // The handlers of the selected page, keyed by control; rebuilt whole on every page change.
    struct Mapping {
        std::map<Knob, std::function<void(int)>> turn;
        std::map<Knob, std::function<void(int)>> turnWhilePressed;
        std::map<Knob, std::function<void()>> click;
        std::map<SoftButton, std::function<void()>> press;
        std::map<SoftButton, std::function<void()>> release;
    };

    // A knob's push button while it is held.
    struct KnobPress {
        Page page = Page::Global;
        bool turned = false;
    };

    struct PageTab {
        std::string_view title;
        Color color = Color::Off;
        bool selected = false;

        bool operator==(const PageTab&) const = default;
    };

    using ColorAndBrightness = std::pair<Color, float>;

    // The fan reads the CPU temperature from `cpuTemperatureFile`.
    explicit Controller(Dependencies& dependencies,
                        const std::filesystem::path& cpuTemperatureFile = c_cpuTemperaturePath);
    ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Second phase, called once by the owner right after construction: starts the sample browser,
    // the recorder, then the delayed prelisten of the browser's selection.
    void init();
    // The body of one 5 ms UI timer tick.
    void runUiTimer();

    // Pages and toolboxes.
    Page getSelectedPage() const;
    void selectPage(Page page);
    // Selects the toolbox's first page, or its next page when one of its pages is selected.
    void selectGroup(const ToolboxDef& toolbox);
    std::vector<PageTab> getSelectedPageTabs() const;
    std::vector<std::string_view> getPagesButtonTexts(SoftButton button) const;

    // The selected tiles, most recently selected first, never empty (reactive; rebuilt only when the
    // core's selection changes).
    const std::vector<Core::Address>& getSelectedTiles() const;
    // The primary tile that single-tile pages act on.
    Core::Address getFirstSelectedTile() const;

    Reactive::Var<bool>& getSettingsOpen() { return m_settingsOpen; }

    // While a beat or a state is being loaded nothing starts a prelisten of its own accord.
    // Guards nest; the counter is the number of guards alive. Not reactive.
    [[nodiscard]] LoadingGuard lockLoading() { return LoadingGuard(m_loading); }
    bool isLoading() const { return m_loading != 0; }

    // A document link opens in the manual; a page link closes the settings and shows the page.
    void followManualLink(const std::variant<Manual::LinkTarget, Manual::PageTarget>& target);

    // Prelistens the browser's selection 200 ms after the last browse action of a burst, while the
    // main loop runs and nothing is loading.
    void monitorCurrentFileSelection();
    // Asks the core to prelisten the browser's selection now (an empty path stops the prelisten).
    void playbackCurrentFileSelection();

    // Entry points of the control board and the MIDI control surface. Numbers from outside are
    // checked here: a knob above 6, a soft button outside 64 to 87 or a step above 63 is ignored.
    void onErpInc(Knob knob, int delta);
    void onSoftButtonEvent(SoftButton button, ButtonEvent event);
    void onStepButtonEvent(unsigned char step, ButtonEvent event);

    // Dispatch internals, public for the views and the tests.
    Mapping createMapping(Page page);
    void buildMappingForEntry(Mapping& mapping, const Entry& entry);
    void buildNavigation(Mapping& mapping);
    void buildSpecialNavigationForDavuvuva(Mapping& mapping);
    void forCurrentEntryAt(std::variant<Knob, SoftButton> control,
                           const std::function<void(const Entry&)>& f) const;
    void handleKnobButtonRelease(Knob knob);
    bool isClick(const std::optional<KnobPress>& press) const;
    // Makes the knob's step parameter the one the step overlay shows.
    void selectDisplayedStepParam(Knob knob);
    bool isDisabled(const Entry& entry) const;
    bool paramDisabled(const ParameterId& id) const;
    bool constraintsDisabled(std::uint8_t constraints) const;
    void setDavuvuvaTouched() { m_davuvuvaTouched = true; }
    bool isDavuvuvaHeld() const { return m_davuvuvaHeld; }

    // Parameter editing: every turn is guarded against moving a value that is already on its bound
    // in the turn's direction; an edit of several tiles or steps is free (relative).
    void incParam(const ParameterId& id, int delta, bool accelerated, bool inPixels);
    void resetParam(const ParameterId& id);
    void toggleParam(const ParameterId& id);
    static bool paramHasDefault(const ParameterId& id);
    static bool paramHasAcceleration(const ParameterId& id);

    // Titles and value texts.
    static std::string paramTitle(const ParameterId& id);
    static std::string entryTitle(const Entry& entry);
    std::string getDisplayValue(Core::GlobalParameterId id) const;
    std::string getDisplayValue(Core::SettingParameterId id) const;
    std::string getDisplayValue(Core::Address tile, Core::TileParameterId id) const;
    std::string getDisplayValue(Core::Address tile, unsigned char step, Core::StepParameterId id) const;
    std::string getLabel(Knob knob) const;
    std::string getLabel(SoftButton button) const;
    static std::string toSampleName(const std::filesystem::path& path);
    std::string getSampleName(Core::Address tile) const;
    // Hours, minutes and seconds since construction, "HH:MM:SS".
    std::string getPlayedTime() const;

    // Touch information.
    KnobInfo paramKnobTouchInfo(const ParameterId& id) const;
    ButtonInfo paramButtonTouchInfo(const ParameterId& id) const;
    KnobInfo knobTouchInfo(const Entry& entry) const;
    ButtonInfo buttonTouchInfo(const Entry& entry) const;
    std::string getDisplayValue(Knob knob) const;
    std::string getDisplayValue(SoftButton button) const;
    std::vector<float> getControlPositionValues(Knob knob) const;
    std::vector<bool> getControlPositionValues(SoftButton button) const;
    std::vector<float> getControlPositionValues(Core::SettingParameterId id) const;

    // Step state and colours.
    const std::array<bool, 64>& getCurrentSteps() const;
    unsigned char getCurrentStep(Core::Address tile) const;
    bool isCurrentStep(Core::Address tile, unsigned char step) const;
    bool isCurrentStep(unsigned char step) const;
    bool isStepSet(Core::Address tile, unsigned char step) const;
    bool isStepSet(unsigned char step) const;
    bool isStepLit(Core::Address tile, unsigned char step) const;
    bool isStepLit(unsigned char step) const;
    Color stepColor(unsigned char step) const;
    ColorAndBrightness getColor(unsigned char step) const;
    ColorAndBrightness colorAt(std::variant<Knob, SoftButton> control) const;
    ColorAndBrightness getColor(SoftButton button) const;
    ColorAndBrightness getColor(Knob knob) const;
    bool isSoftButtonPressed(SoftButton button) const;
    bool isSelectedGroup(SoftButton button) const;

    // Tile touches from the grid: on the Davuvuva page, or while button 69 is held, a touch
    // toggles the tile's mute; otherwise it changes the selection (multi: another tile is touched
    // at the same time) and prelistens the tile.
    void onTileTouched(Core::Address tile, bool multi);
    // True when the Davuvuva rule took the touch.
    bool handleTileTouchInDavuvuva(Core::Address tile);
    // The tiles a drag that starts on `tile` carries: that tile first, then the other selected ones.
    std::vector<Core::Address> getTilesForDrag(Core::Address tile) const;

    // The echo taps of the current delay settings across `width` pixels.
    std::vector<DelayTap> getDelayImpulseResponse(int width) const;

    // Sub-controllers.
    WaveformController& getWaveformController() { return m_waveformController; }
    const WaveformController& getWaveformController() const { return m_waveformController; }
    SourceBrowserController& getSourceBrowserController() { return *m_sourceBrowser; }
    DebugOverlayController& getDebugOverlayController() { return m_debugOverlayController; }
    ManualController& getManualController() { return m_manualController; }
    TileMoveController& getTileMoveController() const { return *m_tileMoveController; }
    TileSelectionController& getTileSelectionController() { return *m_tileSelectionController; }
    StepController& getStepController() const { return *m_stepController; }
    MidiController& getMidiController() { return *m_midiController; }
    Network& getNetworkController() { return *m_network; }
    SnapshotController& getSnapshotController() const { return *m_snapshotController; }
    SnapshotController& getMuteController() const { return *m_muteController; }
    RecorderController& getRecorderController() const { return *m_recorderController; }
    TempoController& getTempoController() const { return *m_tempoController; }
    BeatsController& getBeatsController() const { return *m_beatsController; }
    PatternController& getPatternController() const { return *m_patternController; }
    Bounce& getBounce() const { return *m_bounce; }
    ColorAdjustmentController& getColorAdjustmentController() const { return *m_colorAdjustmentController; }
    const ColorTable& getColorTable() const { return m_colorTable; }
    ServiceAccessController& getServiceAccessController() { return m_serviceAccessController; }
    const FanController& getFanController() const { return m_fanController; }
    FanController& getFanController() { return m_fanController; }
    LruControls& getLruControls() { return m_lruControls; }
    const MeterLevels& getMeterLevels() const { return m_meterLevels; }

private:
    void run();
    bool onOneSecondTimer();
    bool onUiTimer();
    void incStep(Core::StepParameterId id, int delta, bool accelerated);
    void incTile(Core::TileParameterId id, int delta, bool accelerated, bool inPixels);
    int framesOfPixels(int delta) const;
    bool firstTilePlaysLiveInput() const;
    bool followsMidiClock() const;

    Dependencies& m_dependencies;
    Mapping m_mapping;
    std::array<Reactive::Var<bool>, c_numButtons> m_pressed{};
    std::array<std::optional<KnobPress>, c_numKnobs> m_knobPresses{};
    // The release handler bound when a soft button's press went through; a release runs it even
    // when the page changed in between, so nothing stays armed or nudged.
    std::array<std::optional<std::function<void()>>, c_lastSoftButton - c_firstSoftButton + 1>
        m_pendingReleases{};
    std::unique_ptr<SnapshotController> m_muteController;
    std::unique_ptr<StepController> m_stepController;
    std::unique_ptr<TileMoveController> m_tileMoveController;
    std::unique_ptr<TileSelectionController> m_tileSelectionController;
    std::unique_ptr<SnapshotController> m_snapshotController;
    std::unique_ptr<Bounce> m_bounce;
    std::unique_ptr<MidiController> m_midiController;
    std::unique_ptr<Network> m_network;
    std::unique_ptr<TempoController> m_tempoController;
    std::unique_ptr<BeatsController> m_beatsController;
    std::unique_ptr<PatternController> m_patternController;
    // 0 to 63 the step the tile plays, 64 behind its last step. Written only by the UI timer.
    std::vector<Reactive::Var<unsigned char>> m_currentSteps;
    Reactive::Computations m_computations;
    WaveformController m_waveformController;
    std::unique_ptr<SourceBrowserController> m_sourceBrowser;
    std::unique_ptr<RecorderController> m_recorderController;
    DebugOverlayController m_debugOverlayController;
    ManualController m_manualController;
    Tools::Expiration m_prelistenDelay{{}, std::chrono::nanoseconds{0}, 0};
    std::chrono::steady_clock::time_point m_startTime;
    Reactive::Var<std::chrono::seconds> m_elapsedSeconds{std::chrono::seconds{0}};
    sigc::connection m_oneSecondTimer;
    sigc::connection m_uiTimer;
    mutable Reactive::Latch<std::vector<Core::Address>> m_selectedTiles;
    mutable std::map<unsigned char, Reactive::Latch<bool>> m_stepSetLatches;
    mutable Reactive::Latch<std::array<bool, 64>> m_currentStepsLatch;
    mutable std::map<unsigned char, Reactive::Latch<bool>> m_stepCurrentLatches;
    mutable std::map<unsigned char, Reactive::Latch<ColorAndBrightness>> m_stepColorLatches;
    Reactive::Var<Page> m_selectedPage{Page::Global};
    Reactive::Var<bool> m_settingsOpen{false};
    ColorTable m_colorTable;
    std::unique_ptr<ColorAdjustmentController> m_colorAdjustmentController;
    ServiceAccessController m_serviceAccessController;
    FanController m_fanController;
    LruControls m_lruControls;
    MeterLevels m_meterLevels;
    std::uint32_t m_uiTicks = 0;
    int m_loading = 0;
    // Button 69 pressed, and a tile touched while it was held (then it served as a modifier).
    bool m_davuvuvaTouched = false;
    bool m_davuvuvaHeld = false;
};
}  // namespace Ui
