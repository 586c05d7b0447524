// The controller's frame: start page, the UI tick, page and toolbox selection, manual links,
// elapsed time and the timers' lifetime.
#include "ControllerFixture.h"

#include "support/MainLoop.h"
#include "ui/controller/LruControls.h"

#include <glibmm/main.h>

#include <cstdlib>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;

// Sets or clears TAVREL_START_PAGE for one scope.
class StartPage {
public:
    explicit StartPage(const char* value) {
        if (value)
            setenv("TAVREL_START_PAGE", value, 1);
        else
            unsetenv("TAVREL_START_PAGE");
    }
    ~StartPage() { unsetenv("TAVREL_START_PAGE"); }
};

TEST(ControllerStart, StartPageFromTheEnvironmentMatchesTitlesExactly) {
    struct Case {
        const char* value;
        Page page;
    };
    for (const Case& c :
         {Case{"Steps", Page::Steps}, Case{"Davuvuva", Page::Davuvuva}, Case{"steps", Page::Global},
          Case{"Steps ", Page::Global}, Case{"", Page::Global}, Case{nullptr, Page::Global}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        StartPage env(c.value);
        TestSupport::TestDependencies graph;
        EXPECT_EQ(graph.getUiController()->getSelectedPage(), c.page);
    }
}

using ControllerFrame = ControllerFixture;

TEST_F(ControllerFrame, ATickReadsThePositionOnceAndNotifiesOnlyChangedSteps) {
    auto& display = graph.display();
    // At 110 BPM a 64-step loop is 64 × 6545 frames; a position of 3.5 steps lies in step 3.
    const std::int64_t loop = 64 * 6545;
    display.setSequencerPosition({.position = 3 * 6545 + 100, .loopLength = loop});
    int runs = 0;
    unsigned char step = 0;
    Reactive::Computations watcher;
    watcher.add([&] {
        step = controller->getCurrentStep(tile(5));
        ++runs;
    });
    const int readsBefore = display.reads("getSequencerPosition");
    controller->runUiTimer();
    EXPECT_EQ(display.reads("getSequencerPosition"), readsBefore + 1);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(runs, 2);
    controller->runUiTimer();  // same position
    EXPECT_EQ(runs, 2);
    display.setSequencerPosition({.position = 4 * 6545 + 1, .loopLength = loop});
    controller->runUiTimer();
    EXPECT_EQ(step, 4);
    EXPECT_EQ(runs, 3);
}

TEST_F(ControllerFrame, RecentlyUsedControlsAgeOnEveryEighthTick) {
    auto& lru = controller->getLruControls();
    turn(3, 1);
    EXPECT_FLOAT_EQ(lru.value(knob(3)), 1.f);
    // Tick counters 0 to 8: only ticks 0 and 8 age the marks.
    std::vector<float> values;
    for (int tick = 0; tick <= 8; ++tick) {
        controller->runUiTimer();
        values.push_back(lru.value(knob(3)));
    }
    EXPECT_NEAR(values[0], 14.f / 15.f, 1e-6);
    EXPECT_NEAR(values[6], 14.f / 15.f, 1e-6);  // tick 6 only refreshes the meters
    EXPECT_NEAR(values[8], 13.f / 15.f, 1e-6);
    for (int tick = 9; tick <= 8 * 14; ++tick)
        controller->runUiTimer();
    EXPECT_EQ(lru.value(knob(3)), 0.f);
    EXPECT_EQ(lru.value(knob(4)), 0.f);  // never used
}

TEST_F(ControllerFrame, SelectGroupCyclesThroughAToolboxsPages) {
    const auto boxes = Ui::allToolboxes();
    const Ui::ToolboxDef& reverbDelay = boxes[1];
    const Ui::ToolboxDef& pattern = boxes[3];
    std::vector<Page> seen;
    int runs = 0;
    Reactive::Computations watcher;
    watcher.add([&] {
        seen.push_back(controller->getSelectedPage());
        ++runs;
    });
    controller->selectGroup(reverbDelay);  // from another toolbox: its first page
    controller->selectGroup(reverbDelay);
    controller->selectGroup(reverbDelay);
    EXPECT_EQ(seen, (std::vector<Page>{Page::Global, Page::Reverb, Page::Delay, Page::Reverb}));
    controller->selectGroup(pattern);
    const int before = runs;
    controller->selectGroup(pattern);  // one page: stays, nobody notified
    EXPECT_EQ(runs, before);
    EXPECT_EQ(controller->getSelectedPage(), Page::Pattern);
}

TEST_F(ControllerFrame, APageLinkClosesTheSettingsAndSelectsADocumentLinkChangesNeither) {
    controller->getSettingsOpen().set(true);
    controller->followManualLink(Ui::Manual::LinkTarget{.document = "manual/other.md", .anchor = "x"});
    EXPECT_TRUE(controller->getSettingsOpen().get());
    EXPECT_EQ(controller->getSelectedPage(), Page::Global);
    controller->followManualLink(Ui::Manual::PageTarget{.page = Page::Filter});
    EXPECT_FALSE(controller->getSettingsOpen().get());
    EXPECT_EQ(controller->getSelectedPage(), Page::Filter);
}

TEST(ControllerFrameClock, ElapsedSecondsStayZeroUntilASecondHasPassed) {
    // Taken before the controller exists, so that no more time has passed for it than for us.
    const auto start = std::chrono::steady_clock::now();
    TestSupport::TestDependencies graph;
    auto* controller = graph.getUiController();
    std::vector<std::string> texts;
    Reactive::Computations watcher;
    watcher.add([&] { texts.push_back(controller->getPlayedTime()); });
    EXPECT_EQ(texts, std::vector<std::string>{"00:00:00"});
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return texts.size() > 1; }, 30s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 1s);
    // A loaded machine may run the frame late; the text then shows the seconds that did pass.
    if (elapsed < 2s)
        EXPECT_EQ(texts.back(), "00:00:01");
    else
        EXPECT_TRUE(texts.back() > "00:00:00" && texts.back().starts_with("00:0")) << texts.back();
}

TEST_F(ControllerFrame, PageTabsAndNavigationButtonTexts) {
    selectPage(Page::Reverb);
    using Tab = Ui::Controller::PageTab;
    EXPECT_EQ(controller->getSelectedPageTabs(),
              (std::vector<Tab>{{"Reverb", Ui::Color::Yellow, true}, {"Delay", Ui::Color::Yellow, false}}));
    selectPage(Page::Pattern);
    EXPECT_EQ(controller->getSelectedPageTabs(), (std::vector<Tab>{{"Pattern", Ui::Color::Green, true}}));
    EXPECT_EQ(controller->getPagesButtonTexts(button(65)),
              (std::vector<std::string_view>{"Reverb", "Delay"}));
    EXPECT_TRUE(controller->getPagesButtonTexts(button(80)).empty());
}

// The id the default main context gives its next source: ids are handed out in rising order.
guint nextSourceId() {
    GSource* probe = g_idle_source_new();
    const guint next = g_source_attach(probe, nullptr);
    g_source_destroy(probe);
    g_source_unref(probe);
    return next;
}

TEST(ControllerTeardown, NoTimerOutlivesTheController) {
    const guint first = nextSourceId();
    {
        TestSupport::TestDependencies graph;
        graph.getUiController();
        TestSupport::runMainLoopFor(20ms);
    }
    const guint last = nextSourceId();
    ASSERT_GT(last, first + 1) << "the controller runs timers of its own";
    // Every source made while the controller lived is gone with it: none can call into it.
    const auto sourcesLeft = [&] {
        std::vector<std::string> left;
        for (guint id = first + 1; id < last; ++id)
            if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) {
                const char* name = g_source_get_name(source);
                left.push_back(std::to_string(id) + " " + (name ? name : "(unnamed)"));
            }
        return left;
    };
    // The loop goes on: a timer left behind would reach freed memory here, which the sanitizer build
    // reports. A library's request that ended as the controller went (the network client's start,
    // under load) may still have its completion waiting; that runs once and goes, however late.
    TestSupport::runMainLoopFor(1100ms);
    TestSupport::runMainLoopUntil([&] { return sourcesLeft().empty(); }, 30s);
    const std::vector<std::string> left = sourcesLeft();
    EXPECT_TRUE(left.empty()) << left.size()
                              << " sources outlive the controller: " << testing::PrintToString(left);
}
}  // namespace
}  // namespace ControllerTest
