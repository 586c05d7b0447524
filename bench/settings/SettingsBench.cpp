// The settings overlay on a 1280 x 800 screen over the test graph: opening it, switching tabs,
// building the manual's start document and one step of a slider drag, each until its pixels are
// flushed.
#include "support/graph/TestDependencies.h"
#include "support/ui/UiFixture.h"

#include <compose/widgets/Application.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/Resources.h>
#include <ui/touch-ui/settings/SettingsOverlay.h>

#include <benchmark/benchmark.h>
#include <lv_test.h>
#include <reactive/Computations.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Compose;

namespace {

std::map<lv_obj_t*, std::vector<std::string>> s_classes;

// Copies the views into owned strings, since the text behind them need not outlive the call. A
// later report for the same object replaces its earlier list. Entries stay until the Screen
// destructor clears the map, so lookups start from live objects in the tree and never from the
// map's keys.
void recordClasses(lv_obj_t* object, const std::vector<std::string_view>& classes) {
    s_classes[object] = std::vector<std::string>(classes.begin(), classes.end());
}

bool hasClass(lv_obj_t* object, const std::string& name) {
    const auto it = s_classes.find(object);
    return it != s_classes.end() && std::find(it->second.begin(), it->second.end(), name) != it->second.end();
}

// Walks depth first and adds a parent before its children, siblings in child order. The indexes
// passed to at() by the callers rely on this order. The walk goes on below a match, so nested
// matches are found too.
void collect(lv_obj_t* object, const std::string& name, std::vector<lv_obj_t*>& found) {
    if (hasClass(object, name)) {
        found.push_back(object);
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(object); ++i) {
        collect(lv_obj_get_child(object, i), name, found);
    }
}

// The screen with the overlay built while the flag holds, as the main screen builds it.
class Screen {
public:
    Screen() {
        lv_init();
        m_display = LvTest::createDisplay(1280, 800);
        Application::attachDisplay(m_display);
        // Installed before any widget is built, because hasClass knows only the classes reported
        // while the observer is set.
        Detail::s_classObserver = recordClasses;
        const auto& folders = TestSupport::installedResourceFolders();
        s_fontStorage = std::make_unique<FontStorage>(
            [folders](const Font& font) { return Ui::findFontFile(font, folders); });
        m_sheets = loadStyleSheetsFromFiles(TestSupport::shippedStyleSheetFiles());
        Style style;
        for (const auto& sheet : m_sheets) {
            // The scope takes plain pointers; m_sheets keeps the sheets alive for as long as the
            // fixture's widgets use the style.
            style.lookupScope.push_back(sheet.get());
        }
        Detail::applyStyleClasses(style, "root");
        // The shipped manual as the graph's manual file, read when the controller is made.
        std::filesystem::copy(Ui::findResource("manual/app", folders), m_graph.dir(),
                              std::filesystem::copy_options::recursive);
        // The copied manual arrives as readme.md; the rename puts it where the graph looks and has
        // to come before getUiController.
        std::filesystem::rename(m_graph.dir() / "readme.md", m_graph.getManualFile());
        m_controller = m_graph.getUiController();

        lv_obj_t* screen = lv_display_get_screen_active(m_display);
        Row row{Widget(screen)};
        row.setModifier(Width{1280});
        row.setModifier(Height{800});
        row.setStyle(style);
        Column host(row, FlexFlow::VERTICAL);
        host.setModifier(Width{1280});
        host.setModifier(Height{800});
        m_host = host.get();
        // Reading the flag inside the computation makes it run again when setOpen changes it. It
        // clears the host first, so closing is a run that builds nothing and reopening never
        // stacks a second overlay.
        m_builder->add([this] {
            Column self(m_host);
            self.clear();
            Reactive::Var<bool>& open = m_controller->getSettingsOpen();
            if (open.get()) {
                Ui::SettingsOverlay(self, &m_graph, &open);
            }
        });
        tick();
    }
    ~Screen() {
        // The order matters: the finger goes while its display exists, the builder before the
        // objects it builds into, the fonts after the widgets that draw with them, and lv_deinit
        // last.
        m_finger.reset();
        {
            // As the main loop tears views down: inside a deferral scope.
            Reactive::Deferrer scope;
            m_builder.reset();
            lv_obj_clean(lv_display_get_screen_active(m_display));
            lv_obj_clean(lv_layer_top());
        }
        Detail::s_classObserver = nullptr;
        s_classes.clear();
        s_fontStorage.reset();
        lv_deinit();
    }

    void tick() {
        Application::tick(16);
        Application::tick(16);
    }
    // The inner block ends the deferral before the tick, so the frame is drawn with the overlay
    // already built or removed.
    void setOpen(bool open) {
        {
            Reactive::Deferrer scope;
            m_controller->getSettingsOpen().set(open);
        }
        Application::tick(16);
    }
    // Searches the top layer only; objects on the active screen are not found.
    std::vector<lv_obj_t*> all(const std::string& name) const {
        std::vector<lv_obj_t*> found;
        collect(lv_layer_top(), name, found);
        return found;
    }
    // Made on first use, so a benchmark that never touches the screen adds no input device.
    LvTest::Finger& finger() {
        if (!m_finger) {
            m_finger = std::make_unique<LvTest::Finger>(m_display, 1);
        }
        return *m_finger;
    }
    // Integer halves of the absolute coordinates: x1 = 100 and x2 = 199 give 149.
    static lv_point_t centre(lv_obj_t* object) {
        lv_area_t area;
        lv_obj_get_coords(object, &area);
        return {(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
    }
    void tapTab(size_t index) {
        // The tab is looked up anew for each tap, so a rebuilt tab bar does no harm. With the
        // overlay closed the list is empty and at() throws instead of tapping elsewhere.
        const lv_point_t at = centre(all("tab").at(index));
        finger().tap(at.x, at.y);
        Application::tick(16);
    }

private:
    lv_display_t* m_display = nullptr;
    StyleSheets m_sheets;
    TestSupport::TestDependencies m_graph;
    Ui::Controller* m_controller = nullptr;
    lv_obj_t* m_host = nullptr;
    // Created before the constructor body adds to it, and held by pointer so the destructor can
    // drop it ahead of the widgets.
    std::unique_ptr<Reactive::Computations> m_builder = std::make_unique<Reactive::Computations>();
    std::unique_ptr<LvTest::Finger> m_finger;
};

void BM_OpenSettingsOverlayToFlushedPixels(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        screen.setOpen(true);
        state.PauseTiming();
        // Closing is left out of the timing but needed, so that the next setOpen(true) is a real
        // change.
        screen.setOpen(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsOverlayToFlushedPixels)->Unit(benchmark::kMillisecond);

void BM_SwitchBetweenMainAndColorsTabs(benchmark::State& state) {
    Screen screen;
    screen.setOpen(true);
    size_t tab = 0;
    for (auto _ : state) {
        // Gives 1, 0, 1 and so on; the first tap already leaves tab 0, and no tap hits the tab
        // chosen just before.
        tab = 1 - tab;
        screen.tapTab(tab);
    }
}
BENCHMARK(BM_SwitchBetweenMainAndColorsTabs)->Unit(benchmark::kMillisecond);

void BM_ManualStartDocumentPageBuild(benchmark::State& state) {
    Screen screen;
    screen.setOpen(true);
    for (auto _ : state) {
        screen.tapTab(2);
        state.PauseTiming();
        // Leaves the manual untimed, so each timed tap has to enter its page again.
        screen.tapTab(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ManualStartDocumentPageBuild)->Unit(benchmark::kMillisecond);

void BM_BrightnessSliderDragStepToFlushedPixels(benchmark::State& state) {
    Screen screen;
    screen.setOpen(true);
    lv_obj_t* track = screen.all("track").at(0);
    const lv_point_t at = Screen::centre(track);
    // The press and its frame come before the loop, so only moves of a held finger are timed.
    screen.finger().press(at.x, at.y);
    Application::tick(16);
    int dx = 0;
    for (auto _ : state) {
        // Alternates 3 and 0 pixels from the centre: each step moves the finger, yet it never
        // drifts off the track however many iterations run.
        dx = dx == 0 ? 3 : 0;
        screen.finger().move(at.x + dx, at.y);
        Application::tick(16);
    }
    screen.finger().release();
    Application::tick(16);
}
BENCHMARK(BM_BrightnessSliderDragStepToFlushedPixels)->Unit(benchmark::kMicrosecond);

}  // namespace
