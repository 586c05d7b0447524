/*
 * Runs the instrument's user interface from two GLib timers and a set of reactive computations.
 * The constructor picks the start page, registers the computations and starts the timers; init()
 * is a separate, later step that sets up the source browser and recorder and begins watching for
 * browse actions. The selected page is the central shared state: button presses and manual links
 * write it, and the computations that read it rebuild the control mapping and clear the recently
 * used controls. The fast timer polls the sequencer position and levels into members, while the
 * slow one keeps the elapsed time.
 */
#include "ui/controller/Controller.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "dsp/api/DisplayInterface.h"
#include "system/Network.h"
#include "tools/Log.h"
#include "ui/controller/BeatsController.h"
#include "ui/controller/Bounce.h"
#include "ui/controller/ColorAdjustmentController.h"
#include "ui/controller/Format.h"
#include "ui/controller/MidiController.h"
#include "ui/controller/PatternController.h"
#include "ui/controller/RecorderController.h"
#include "ui/controller/SnapshotController.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/StepController.h"
#include "ui/controller/TempoController.h"
#include "ui/controller/TileMoveController.h"
#include "ui/controller/TileSelectionController.h"

#include <glibmm/main.h>

#include <cstdlib>

namespace Ui {

using namespace std::chrono_literals;

namespace {
constexpr unsigned c_uiTimerMilliseconds = 5;
constexpr std::uint32_t c_meterTicks = 6;     // every 30 ms
constexpr std::uint32_t c_recorderTicks = 8;  // every 40 ms
// Has to equal c_recorderTicks times c_uiTimerMilliseconds, here 8 x 5 ms, because runUiTimer()
// passes it along with each recording level.
constexpr auto c_recorderPeriod = 40ms;
constexpr auto c_prelistenDelay = 200ms;

// A timer callback is called from GLib: nothing may escape it.
using Tools::Log::guarded;

// Without its manual the instrument still plays: the manual is then empty.
std::filesystem::path manualFileOf(const Dependencies& dependencies) {
    // Called from the constructor's initialiser list, where an escaping exception would abort the
    // construction of the whole controller.
    try {
        return dependencies.getManualFile();
    } catch (const std::exception& error) {
        Tools::Log::error("The manual is not available:", error.what());
        return {};
    }
}
}  // namespace

// Members are initialised in the order the class declares them, not in the order listed here. The
// source browser must be declared before the recorder controller, which dereferences its pointer.
Controller::Controller(Dependencies& dependencies, const std::filesystem::path& cpuTemperatureFile)
    : m_dependencies(dependencies),
      m_muteController(
          std::make_unique<SnapshotController>(dependencies, SnapshotController::SnapshotType::Mute)),
      m_stepController(std::make_unique<StepController>(dependencies)),
      m_tileMoveController(std::make_unique<TileMoveController>(dependencies)),
      m_tileSelectionController(std::make_unique<TileSelectionController>(dependencies)),
      m_snapshotController(
          std::make_unique<SnapshotController>(dependencies, SnapshotController::SnapshotType::Full)),
      m_bounce(std::make_unique<Bounce>(dependencies)),
      m_midiController(std::make_unique<MidiController>(dependencies)),
      m_network(std::make_unique<Network>()),
      m_tempoController(std::make_unique<TempoController>(dependencies)),
      m_beatsController(std::make_unique<BeatsController>(dependencies)),
      m_patternController(std::make_unique<PatternController>(dependencies)),
      m_currentSteps(static_cast<std::size_t>(dependencies.numTiles)),
      m_waveformController(dependencies),
      m_sourceBrowser(std::make_unique<SourceBrowserController>(dependencies.getRootDir(), dependencies)),
      m_recorderController(std::make_unique<RecorderController>(dependencies, *m_sourceBrowser)),
      m_debugOverlayController(dependencies.getDebugDir()),
      m_manualController(manualFileOf(dependencies)),
      m_startTime(std::chrono::steady_clock::now()),
      m_colorTable(dependencies.getColorsFile(), dependencies.getDebugDir()),
      m_colorAdjustmentController(std::make_unique<ColorAdjustmentController>(m_colorTable, m_settingsOpen)),
      m_fanController(dependencies, cpuTemperatureFile),
      m_meterLevels(dependencies) {
    // Set before run(), so the first mapping is already built for this page. A text that matches
    // no title leaves the default page selected.
    if (const char* start = std::getenv("TAVREL_START_PAGE")) {
        if (const auto page = pageByTitle(start))
            m_selectedPage.set(*page);
    }
    run();
    m_oneSecondTimer =
        Glib::signal_timeout().connect_seconds(sigc::mem_fun(*this, &Controller::onOneSecondTimer), 1);
}

Controller::~Controller() {
    // No tick may run on half-destroyed members.
    m_oneSecondTimer.disconnect();
    m_uiTimer.disconnect();
    // A colour stored while the settings are still open would otherwise be lost at an orderly end.
    Tools::Log::guarded("saving the stored colours", [this] { m_colorAdjustmentController->saveStored(); });
}

void Controller::init() {
    // The browser is initialised before the watch is registered, so nothing its init() does can be
    // taken for a browse action.
    m_sourceBrowser->init();
    m_recorderController->init();
    monitorCurrentFileSelection();
}

void Controller::run() {
    m_computations.add([this] {
        // Built completely before the old mapping is replaced: if createMapping() throws, the
        // previous one stays in force.
        Mapping mapping = createMapping(getSelectedPage());
        m_mapping = std::move(mapping);
    });
    m_computations.add([this] {
        const Core::Address first = getFirstSelectedTile();
        m_dependencies.getCoreApi()->getSamples(first);
        m_waveformController.resetZoomAndScroll();
    });
    m_computations.add([this] {
        // The result is dropped on purpose. The read makes this computation depend on the page;
        // without it the list would be cleared only once, at registration.
        getSelectedPage();
        m_lruControls.clear();
    });
    m_uiTimer =
        Glib::signal_timeout().connect(sigc::mem_fun(*this, &Controller::onUiTimer), c_uiTimerMilliseconds);
}

bool Controller::onOneSecondTimer() {
    guarded("Controller: one-second timer failed:", [this] {
        // Measured against the start time instead of counting ticks, so late or missed ticks add
        // no drift. The cast truncates: 61.9 s becomes 61.
        const auto elapsed = std::chrono::steady_clock::now() - m_startTime;
        m_elapsedSeconds.set(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
    });
    // GLib removes a timeout whose callback returns false, so true is returned even after a failed
    // tick.
    return true;
}

bool Controller::onUiTimer() {
    guarded("Controller: UI timer failed:", [this] { runUiTimer(); });
    return true;
}

void Controller::runUiTimer() {
    Reactive::Deferrer scope;
    // Fetched once per tick, so all tiles derive their step from the same moment.
    const Dsp::SequencerPosition position = m_dependencies.getDspDisplayApi()->getSequencerPosition();
    auto& core = *m_dependencies.getCoreApi();
    for (std::size_t i = 0; i < m_currentSteps.size(); ++i)
        m_currentSteps[i].set(
            core.loopPositionToStep(Core::Address(static_cast<std::uint32_t>(i)), position));
    if (m_uiTicks % c_meterTicks == 0)
        m_meterLevels.update();
    if (m_uiTicks % c_recorderTicks == 0) {
        // Levels are updated first, so that the recording level handed to the meters below is this
        // tick's.
        m_recorderController->updateLevels();
        m_meterLevels.holdRecordingSource(m_recorderController->recordingSourceLevel(), c_recorderPeriod);
        m_lruControls.tick();
    }
    // Reached only if nothing above threw; after a failure the next tick repeats the same count,
    // and with it the work due on that count.
    ++m_uiTicks;
}

Page Controller::getSelectedPage() const {
    return m_selectedPage.get();
}

void Controller::selectPage(Page page) {
    m_selectedPage.set(page);
}

// Steps through the toolbox's pages on repeated calls and enters at the first page when coming
// from elsewhere. With two pages, position 1 gives (1 + 1) % 2 = 0, back to the first; position -1
// gives 0.
void Controller::selectGroup(const ToolboxDef& toolbox) {
    const Page selected = getSelectedPage();
    int position = -1;
    for (int i = 0; i < toolbox.pageCount; ++i)
        if (toolbox.pages[static_cast<std::size_t>(i)].page == selected)
            position = i;
    // Must precede the modulo, which would divide by zero for a toolbox without pages.
    if (toolbox.pageCount <= 0)
        return;
    const int next = position < 0 ? 0 : (position + 1) % toolbox.pageCount;
    selectPage(toolbox.pages[static_cast<std::size_t>(next)].page);
}

// Gives the tabs of the first toolbox that has a navigation button and holds the selected page, or
// an empty list if there is none.
std::vector<Controller::PageTab> Controller::getSelectedPageTabs() const {
    std::vector<PageTab> tabs;
    for (const ToolboxDef& box : allToolboxes()) {
        if (!box.navigationButton)
            continue;
        const Page selected = getSelectedPage();
        bool holds = false;
        for (const PageDef& p : box.validPages())
            holds = holds || p.page == selected;
        if (!holds)
            continue;
        for (const PageDef& p : box.validPages())
            tabs.push_back({.title = p.title, .color = box.color, .selected = p.page == selected});
        // Stops at one toolbox, so a page held by several does not yield several sets of tabs.
        break;
    }
    return tabs;
}

// Unlike the tabs, this collects from every toolbox bound to the button. A toolbox without a
// navigation button never matches, as an empty optional equals no button.
std::vector<std::string_view> Controller::getPagesButtonTexts(SoftButton button) const {
    std::vector<std::string_view> texts;
    for (const ToolboxDef& box : allToolboxes())
        if (box.navigationButton == button)
            for (const PageDef& p : box.validPages())
                texts.push_back(p.title);
    return texts;
}

const std::vector<Core::Address>& Controller::getSelectedTiles() const {
    return m_selectedTiles.doLatch([this] { return m_dependencies.getCoreApi()->getSelectedTiles(); });
}

// Requires at least one selected tile, since front() is undefined on an empty vector.
Core::Address Controller::getFirstSelectedTile() const {
    return getSelectedTiles().front();
}

void Controller::followManualLink(const std::variant<Manual::LinkTarget, Manual::PageTarget>& target) {
    if (const auto* link = std::get_if<Manual::LinkTarget>(&target)) {
        m_manualController.followLink(*link);
        return;
    }
    // A page target leaves the settings and changes page; both writes share one deferrer scope.
    Reactive::Deferrer scope;
    m_settingsOpen.set(false);
    selectPage(std::get<Manual::PageTarget>(target).page);
}

void Controller::monitorCurrentFileSelection() {
    m_computations.add([this, firstRun = true]() mutable {
        // Has to come before the early return: this read subscribes the computation, and a first
        // run that skipped it would not be woken by later browsing.
        m_sourceBrowser->timesBrowsed();
        // The run at registration is no browse action.
        if (firstRun) {
            firstRun = false;
            return;
        }
        // Checked at the browse action, not again when the delay expires.
        if (!m_dependencies.isRunning() || isLoading())
            return;
        // Browsing at 0, 100 and 150 ms thus gives one prelisten, at about 350 ms.
        m_prelistenDelay.setCallback([this] { playbackCurrentFileSelection(); });
        // Re-arming drops a pending shot: a burst of browse actions prelistens once.
        m_prelistenDelay.refresh(c_prelistenDelay, 0);
    });
}

void Controller::playbackCurrentFileSelection() {
    Reactive::Deferrer scope;
    // The selection is read when the delay expires, so the request carries the file selected then.
    // The time stamp tells repeated requests for one file apart.
    const Core::PrelistenRequest request{std::chrono::system_clock::now(),
                                         m_sourceBrowser->getCurrentSelection()};
    m_dependencies.getCoreApi()->setParameter(Core::GlobalParameterId::PrelistenRequest, request);
}

void Controller::onStepButtonEvent(unsigned char step, ButtonEvent event) {
    if (step >= Core::NumSteps)
        return;
    Reactive::Deferrer scope;
    m_stepController->onStepButtonEvent(step, event);
}

// Counts whole seconds since the controller was constructed, regardless of whether the sequencer
// runs.
std::string Controller::getPlayedTime() const {
    return formatElapsed(m_elapsedSeconds.get());
}
}  // namespace Ui
