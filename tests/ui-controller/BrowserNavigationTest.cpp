// Moving through the lists, entering and leaving folders, following the first selected tile,
// loading into tiles and the delayed prelisten of the selection.
#include "BrowserFixture.h"
#include "support/MainLoop.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>

namespace BrowserTest {
using namespace std::chrono_literals;
using Browser = Ui::SourceBrowserController;

//   UserLib/ Drums/ Kicks/ Kick 01.wav, Kick 02.wav
//                   snare.wav
//            Empty/
class BrowserNavigation : public BrowserFixture {
protected:
    BrowserNavigation() {
        writeFile(kicks() / "Kick 01.wav");
        writeFile(kicks() / "Kick 02.wav");
        writeFile(drums() / "snare.wav");
        fs::create_directories(userLib() / "Empty");
    }
    fs::path drums() const { return userLib() / "Drums"; }
    fs::path kicks() const { return drums() / "Kicks"; }

    Item file(const fs::path& path) const { return Browser::File{path}; }
    Item directory(const fs::path& path) const { return Browser::Directory{path}; }
};

TEST_F(BrowserNavigation, MovesAsTheKnobsAndButtonsAsk) {
    const Item liveSources = Browser::VirtualFolder{"Live-Sources"};
    const Folder live = Browser::VirtualFolder{"Live-Sources"};
    // One move: where the browser starts, what is done to it, and the folder, selection and count
    // expected afterwards.
    struct Case {
        const char* name;
        Folder start;
        std::optional<Item> startSelection;
        std::function<void(Browser&)> action;
        Folder folder;
        std::optional<Item> selection;
        unsigned long browsed;  // browse actions the move counts
    };
    const Case cases[] = {
        {"inc on the last line", Browser::Directory{kicks()}, file(kicks() / "Kick 02.wav"),
         [](Browser& b) { b.inc(); }, Browser::Directory{kicks()}, file(kicks() / "Kick 02.wav"), 0},
        {"dec on line 0", Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"),
         [](Browser& b) { b.dec(); }, Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 0},
        {"inc without a selection selects line 0", Browser::Directory{kicks()}, std::nullopt,
         [](Browser& b) { b.inc(); }, Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 1},
        {"dec without a selection", Browser::Directory{kicks()}, std::nullopt, [](Browser& b) { b.dec(); },
         Browser::Directory{kicks()}, std::nullopt, 0},
        {"a knob turn of -3 from line 1 stops at line 0 after one step", Browser::Directory{kicks()},
         file(kicks() / "Kick 02.wav"), [](Browser& b) { b.incSelection(-3); }, Browser::Directory{kicks()},
         file(kicks() / "Kick 01.wav"), 1},
        {"each detent of a turn counts", Browser::Root{},
         directory(root() / "Recordings/Line-In and Microphone"), [](Browser& b) { b.incSelection(2); },
         Browser::Root{}, directory(userLib()), 2},
        {"select beyond the list", Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"),
         [](Browser& b) { b.select(2); }, Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 0},
        {"selecting the same line twice counts twice", Browser::Directory{kicks()},
         file(kicks() / "Kick 01.wav"),
         [](Browser& b) {
             // The second call changes neither folder nor selection, yet it must count, so the
             // counter cannot be derived from changes of the selection.
             b.select(0);
             b.select(0);
         },
         Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 2},
        {"up in a root row's own folder shows the root list with that row", Browser::Directory{userLib()},
         directory(drums()), [](Browser& b) { b.up(); }, Browser::Root{}, directory(userLib()), 1},
        {"up below a root row selects the folder left", Browser::Directory{kicks()},
         file(kicks() / "Kick 01.wav"), [](Browser& b) { b.up(); }, Browser::Directory{drums()},
         directory(kicks()), 1},
        {"up from the live inputs selects their row", live, Item(Browser::Guitar{}),
         [](Browser& b) { b.up(); }, Browser::Root{}, liveSources, 1},
        {"up outside every root row", Browser::Directory{root() / "Elsewhere"}, std::nullopt,
         [](Browser& b) { b.up(); }, Browser::Root{}, std::nullopt, 1},
        {"up at the root", Browser::Root{}, liveSources, [](Browser& b) { b.up(); }, Browser::Root{},
         liveSources, 0},
        {"down on the live inputs' row", Browser::Root{}, liveSources, [](Browser& b) { b.down(); }, live,
         Item(Browser::Guitar{}), 2},
        {"down on Guitar", live, Item(Browser::Guitar{}), [](Browser& b) { b.down(); }, live,
         Item(Browser::Guitar{}), 0},
        {"down on a folder enters it", Browser::Directory{drums()}, directory(kicks()),
         [](Browser& b) { b.down(); }, Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 2},
        {"load on a folder enters it", Browser::Directory{drums()}, directory(kicks()),
         [](Browser& b) { b.load(); }, Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav"), 2},
        {"entering an empty folder selects nothing", Browser::Directory{userLib()},
         directory(userLib() / "Empty"), [](Browser& b) { b.down(); },
         Browser::Directory{userLib() / "Empty"}, std::nullopt, 1},
        {"openFolder selects the first line", Browser::Root{}, std::nullopt,
         [&](Browser& b) { b.openFolder(drums()); }, Browser::Directory{drums()}, directory(kicks()), 2},
        {"setSelection shows the folder holding a file", Browser::Root{}, std::nullopt,
         [&](Browser& b) { EXPECT_TRUE(b.setSelection(drums() / "snare.wav")); }, Browser::Directory{drums()},
         file(drums() / "snare.wav"), 1},
        {"setSelection of a root row's folder", Browser::Directory{kicks()}, std::nullopt,
         [&](Browser& b) { EXPECT_TRUE(b.setSelection(userLib())); }, Browser::Root{}, directory(userLib()),
         1},
        {"setSelection of a missing path", Browser::Directory{kicks()}, std::nullopt,
         [&](Browser& b) { EXPECT_FALSE(b.setSelection(drums() / "gone.wav")); }, Browser::Directory{kicks()},
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one browser. Setting folder and selection anew makes each case
        // independent of the one before it.
        browser().setFolder(c.start, c.startSelection);
        // Read after the start position is set, so only the action itself enters the difference.
        const unsigned long before = browser().timesBrowsed();
        c.action(browser());
        EXPECT_TRUE(browser().getFolder() == c.folder) << browser().getLocationLabel();
        EXPECT_TRUE(browser().getSelection() == c.selection) << browser().getCurrentSelection();
        EXPECT_EQ(browser().timesBrowsed() - before, c.browsed);
    }
}

TEST_F(BrowserNavigation, TheSelectedIndexFollowsTheItemThroughRefreshes) {
    browser().openFolder(kicks());
    browser().inc();
    EXPECT_EQ(browser().getSelectedIndex(), 1u);
    EXPECT_EQ(browser().getCurrentSelection(), kicks() / "Kick 02.wav");

    // A new first line moves the selected item down; a vanished item reads index 0.
    writeFile(kicks() / "Kick 00.wav");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 3; }, 10s));
    // The order is now Kick 00, Kick 01, Kick 02, so the same item has moved from index 1 to 2
    // without a browse action.
    EXPECT_EQ(browser().getSelectedIndex(), 2u);
    fs::remove(kicks() / "Kick 02.wav");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 2; }, 10s));
    EXPECT_EQ(browser().getSelectedIndex(), 0u);
    EXPECT_EQ(browser().getCurrentSelection(), kicks() / "Kick 02.wav") << "the selection itself stays";
}

TEST_F(BrowserNavigation, SelectingTheSameLineAgainSignalsTheSelectionOnce) {
    browser().openFolder(kicks());
    int runs = 0;
    Reactive::Computations watcher;
    // Adding the computation runs it once, and reading the selection in it makes it run again when
    // the selection changes.
    watcher.add([&] {
        browser().getSelection();
        ++runs;
    });
    browser().select(0);
    browser().select(0);
    EXPECT_EQ(runs, 1);
    browser().select(1);
    EXPECT_EQ(runs, 2);
}

TEST_F(BrowserNavigation, LoadPutsTheFileOrLiveInputIntoEverySelectedTile) {
    // Tile 7 is the most recent one, but load must reach both, so the order plays no part here.
    selectTiles({7, 3});
    // Passing the item along makes it the selection at once, which is what load() acts on.
    browser().setFolder(Browser::VirtualFolder{"Live-Sources"}, Item(Browser::Guitar{}));
    browser().load();
    EXPECT_EQ(sampleOf(3), Core::SampleSource(Core::GuitarLiveInput{}));
    EXPECT_EQ(sampleOf(7), Core::SampleSource(Core::GuitarLiveInput{}));
    EXPECT_EQ(sampleOf(0), Core::SampleSource()) << "not selected";

    browser().setFolder(Browser::VirtualFolder{"Live-Sources"}, Item(Browser::LineIn{}));
    browser().load();
    EXPECT_EQ(sampleOf(3), Core::SampleSource(Core::LineInLiveInput{}));

    // Now a file replaces the live input in both tiles, so a tile's source may change its kind
    // from one load to the next.
    browser().setFolder(Browser::Directory{kicks()}, file(kicks() / "Kick 02.wav"));
    browser().load();
    EXPECT_EQ(sampleOf(7), Core::SampleSource(kicks() / "Kick 02.wav"));
    EXPECT_EQ(sampleOf(3), Core::SampleSource(kicks() / "Kick 02.wav"));
}

TEST_F(BrowserNavigation, FollowsTheFirstSelectedTilesSampleWithoutCountingABrowse) {
    const fs::path debugSample = graph.getDebugDir() / "dump.wav";
    const fs::path outside = root() / "Elsewhere" / "x.wav";
    writeFile(debugSample);
    // The file exists, so when it is not followed the reason is its place outside every row, not a
    // missing path.
    writeFile(outside);
    setSample(4, drums() / "snare.wav");
    setSample(5, debugSample);
    setSample(6, outside);
    setSample(8, Core::GuitarLiveInput{});
    browser().openFolder(kicks());
    // Taken after openFolder, which counts browse actions of its own.
    const unsigned long browsed = browser().timesBrowsed();

    struct Case {
        const char* name;
        std::function<void()> action;
        Folder folder;
        std::optional<Item> selection;
    };
    // The order matters: the browser is not reset between these steps. The third and fourth expect
    // the folder and file that the second left behind, and the last relies on tile 8 still being
    // the first selected one.
    const Case cases[] = {
        {"a sample in a root row", [&] { selectTiles({4}); }, Browser::Directory{drums()},
         file(drums() / "snare.wav")},
        {"a sample in the hidden debug row", [&] { selectTiles({5}); },
         Browser::Directory{graph.getDebugDir()}, file(debugSample)},
        {"a sample outside every row is not followed", [&] { selectTiles({6}); },
         Browser::Directory{graph.getDebugDir()}, file(debugSample)},
        {"a live input is not followed",
         [&] {
             // Tile 8 is the most recent and holds a live input. The browser must stay where it is
             // and not fall back to the sample of tile 4, which would lead to Drums.
             selectTiles({8, 4});
         },
         Browser::Directory{graph.getDebugDir()}, file(debugSample)},
        {"another sample loaded into the first selected tile", [&] { setSample(8, kicks() / "Kick 01.wav"); },
         Browser::Directory{kicks()}, file(kicks() / "Kick 01.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No main loop runs here, so following has to be finished by the time the action returns.
        c.action();
        EXPECT_TRUE(browser().getFolder() == c.folder) << browser().getLocationLabel();
        EXPECT_TRUE(browser().getSelection() == c.selection) << browser().getCurrentSelection();
        EXPECT_EQ(browser().timesBrowsed(), browsed) << "following is no browse action";
    }
}

TEST_F(BrowserNavigation, RemembersTheLastSelectionOfEachTile) {
    // Both tiles are selected during the next step, so both remember Kick 02.
    selectTiles({7, 3});
    browser().setSelection(kicks() / "Kick 02.wav");
    // Loops is empty, so this selects nothing. That must not wipe what the two tiles remember.
    browser().openFolder(root() / "Recordings" / "Loops");

    // A tile with an empty sample path brings back what was browsed while it was selected.
    setSample(3, fs::path());
    // Tile 3 has no sample to follow now, so only its remembered item can lead back to Kick 02.
    selectTiles({3});
    EXPECT_TRUE(browser().getSelection() == file(kicks() / "Kick 02.wav"));

    // Only tile 3 is selected, so snare.wav replaces its memory and leaves that of tile 7 alone.
    browser().setSelection(drums() / "snare.wav");
    setSample(7, fs::path());
    selectTiles({7});
    // One memory shared by all tiles would give snare.wav here.
    EXPECT_TRUE(browser().getSelection() == file(kicks() / "Kick 02.wav")) << "tile 7 was not selected since";
}

class Prelisten : public BrowserNavigation {
protected:
    Prelisten() {
        browser().openFolder(kicks());
        watcher.add([this] {
            // Read before the flag is checked, so that the first run already subscribes to the
            // parameter; otherwise no later request would be seen.
            const auto request = std::get<Core::PrelistenRequest>(
                core().getParameter(Core::GlobalParameterId::PrelistenRequest));
            // The first run comes from adding the computation and sees the value already there,
            // which is no request made by the test.
            if (initialSeen)
                requests.push_back({std::chrono::steady_clock::now(), request});
            initialSeen = true;
        });
    }

    static fs::path pathOf(const Core::PrelistenRequest& request) {
        // Throws if the request holds something other than a path.
        return std::get<fs::path>(request.second);
    }

    struct Seen {
        std::chrono::steady_clock::time_point when;
        Core::PrelistenRequest request;
    };
    bool initialSeen = false;
    std::vector<Seen> requests;
    // Declared last and so destroyed first, which ends the computation before the list and the
    // flag it uses are gone.
    Reactive::Computations watcher;
};

TEST_F(Prelisten, ABurstOfBrowseActionsPrelistensOnceAfterTheLast) {
    // Needed for the delayed prelisten: without it browse actions lead to no request, as the next
    // test shows.
    graph.setRunning(true);
    // Gaps well below the delay: only a gap that a loaded machine stretched to the delay may let a
    // shot through.
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> actions;
    browser().inc();
    // The time is taken after the call, so a delay measured from it can come out slightly shorter
    // than the real one, never longer because of it.
    actions.push_back(Clock::now());
    TestSupport::runMainLoopFor(50ms);
    browser().dec();
    actions.push_back(Clock::now());
    TestSupport::runMainLoopFor(50ms);
    browser().inc();
    actions.push_back(Clock::now());
    const auto last = actions.back();
    std::size_t stretched = 0;
    // Counts the gaps between actions that reached 190 ms, each of which may have let one request
    // through. With three actions there are two gaps, so at most three requests are accepted, and
    // exactly one when no gap was stretched.
    for (std::size_t i = 1; i < actions.size(); ++i)
        stretched += actions[i] - actions[i - 1] >= 190ms;
    // Waits for a request later than the last action, so one let through by a stretched gap does
    // not end the wait early.
    ASSERT_TRUE(
        TestSupport::runMainLoopUntil([&] { return !requests.empty() && requests.back().when > last; }, 10s));
    // Goes on running so that a surplus request arriving late is still counted below.
    TestSupport::runMainLoopFor(300ms);
    ASSERT_GE(requests.size(), 1u);
    EXPECT_LE(requests.size(), 1 + stretched);
    EXPECT_GE(requests.back().when - last, 190ms);
    EXPECT_EQ(pathOf(requests.back().request), kicks() / "Kick 02.wav");
}

TEST_F(Prelisten, NothingWhileLoadingOrBeforeTheMainLoopRuns) {
    browser().inc();
    // Longer than the delay the burst test measures, so a request that was wrongly scheduled would
    // have arrived by now.
    TestSupport::runMainLoopFor(300ms);
    EXPECT_TRUE(requests.empty()) << "the main loop does not run yet";

    graph.setRunning(true);
    {
        // The guard is held only during the browse action and released before the wait. An action
        // made while loading must therefore be dropped, not merely put off until loading ends.
        auto guard = controller->lockLoading();
        browser().inc();
    }
    TestSupport::runMainLoopFor(300ms);
    // This also shows that the action made before the graph was running is not caught up on later.
    EXPECT_TRUE(requests.empty()) << "a beat was loading";
}

TEST_F(Prelisten, DownOnAFilePrelistensAtOnce) {
    browser().inc();
    // Neither setRunning nor a main loop is involved, so down() has to make the request directly
    // and not through the delay.
    browser().down();
    // The one request is that of down(): the step before it must not have made one at once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(pathOf(requests[0].request), kicks() / "Kick 02.wav");
}
}  // namespace BrowserTest
