/*
 * Drives the channel page through simulated taps, knob turns and button presses, then checks both
 * what the widget tree shows and what the core stores. The files it browses are created under the
 * controller's own USB and library paths, so the page lists real folders. Direct changes to the
 * browser, the tile selection or a colour are made inside a Reactive::Deferrer scope, which has to
 * close before tick() so that the dependent widgets are up to date when they are read. Imports
 * finish in the background, so those tests pump the main context until the result shows or a time
 * limit passes.
 */
#include "content-pages/PageFixture.h"

#include "core/Api.h"
#include "reactive/Computation.h"
#include "reactive/Deferrer.h"
#include "support/LogCapture.h"
#include "support/WavFile.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/ImportJob.h"
#include "ui/controller/SourceBrowserController.h"
#include "ui/controller/TileSelectionController.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/Label.h>

#include <glib.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

using testing::ElementsAre;
using TestSupport::classesOf;
using TestSupport::textOf;
using TestSupport::textsBelow;

namespace fs = std::filesystem;

namespace {

// The marks are spelled as raw bytes because they are compared with label texts byte for byte.
const std::string kFolderMark = "\xE2\x96\xB6";
const std::string kImport = "\xEF\x80\x99";
const std::string kCancel = "\xEF\x80\x8D";

// Packs the channels as 0xRRGGBB, the form pixel() is compared with: red 0x12, green 0x34 and blue
// 0x56 give 0x123456. Each channel has to fit eight bits, or it would spill into its neighbour.
uint32_t rgb(Compose::Color c) {
    return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | uint32_t(c.blue);
}

// Fixture for the channel page. Its row helpers rely on the child order of a file entry: 0 is the
// folder mark, 1 the name and 2, where present, the button. They search the widget tree anew on
// each call, because a change of the entry list rebuilds the rows' content and a kept pointer
// could go stale.
class SamplePageTest : public TestSupport::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        show(Ui::Page::Channel);
    }
    Ui::SourceBrowserController& browser() { return controller().getSourceBrowserController(); }
    fs::path usb() { return browser().getUsbDrivesPath(); }
    // Opens a folder as the controller would and waits for the page to follow. The inner braces
    // end the deferral before tick(), since dependants re-run only when the scope closes.
    void open(const fs::path& folder) {
        {
            Reactive::Deferrer scope;
            browser().openFolder(folder);
        }
        tick(3);
    }
    // Writes a short stereo ramp, creating missing parent folders so that a test can name a nested
    // path at once. The highest frame index is 479, and 479 * 50 = 23950 still fits int16_t.
    static void wav(const fs::path& path) {
        fs::create_directories(path.parent_path());
        TestSupport::writeWav(path, 48000, 2, 480, [](std::size_t f, unsigned) { return int16_t(f * 50); });
    }
    // The rows in view by the names they show, in index order of the list.
    std::vector<std::string> names() {
        // The top edge comes first in the pair, so a plain sort puts the rows in screen order
        // whatever order findAll() returns them in.
        std::vector<std::pair<int32_t, std::string>> rows;
        for (lv_obj_t* row : findAll({"browser", "file-entry"})) {
            // An entry without a second child has no name to read, so it is left out instead of
            // asking for child 1.
            if (lv_obj_get_child_count(row) > 1) {
                lv_area_t area;
                lv_obj_get_coords(row, &area);
                rows.emplace_back(area.y1, textOf(lv_obj_get_child(row, 1)));
            }
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& [y, n] : rows) {
            out.push_back(n);
        }
        return out;
    }
    // Finds a built row by its shown name and returns the first match, or nullptr when there is
    // none. A file scrolled out of view has no row, so nullptr does not mean that the file is
    // missing from the folder.
    lv_obj_t* row(const std::string& name) {
        for (lv_obj_t* r : findAll({"browser", "file-entry"})) {
            if (lv_obj_get_child_count(r) > 1 && textOf(lv_obj_get_child(r, 1)) == name) {
                return r;
            }
        }
        return nullptr;
    }
    std::string location() { return textOf(find({"browser", "location"})); }
    int32_t scrollY() { return lv_obj_get_scroll_y(find({"browser", "files"})); }
    // Goes through the controller's colour table, so the expected pixels follow the table in use
    // and no RGB values are fixed in the tests.
    Compose::Color display(Core::Color c) { return Ui::displayColor(controller().getColorTable(), c); }
    // std::get throws if the parameter holds another type, so a wrong type fails the test instead
    // of giving a false colour.
    Core::Color colorOf(unsigned tile) {
        return std::get<Core::Color>(
            graph->getCoreApi()->getParameter(Core::Address(tile), Core::TileParameterId::Color));
    }
    // Writes to the core directly, bypassing the overlay. The caller has to tick() before it looks
    // at the page.
    void setColor(unsigned tile, Core::Color color) {
        Reactive::Deferrer scope;
        graph->getCoreApi()->setParameter(Core::Address(tile), Core::TileParameterId::Color,
                                          Core::ParameterValue{color});
    }
    // The controller asks the predicate about tiles by address, so the set is turned into a
    // membership test. Tiles outside the set answer false.
    void selectTiles(std::set<unsigned> tiles) {
        {
            Reactive::Deferrer scope;
            controller().getTileSelectionController().selectTilesMatching(
                [&](Core::Address a) { return tiles.count(a.index()) > 0; });
        }
        tick(2);
    }
};

TEST_F(SamplePageTest, TheRootAndTheLiveSourcesListWithoutButtonsFoldersMarked) {
    {
        Reactive::Deferrer scope;
        browser().setFolder(Ui::SourceBrowserController::Root{}, std::nullopt);
    }
    tick(3);
    EXPECT_EQ(location(), "/");
    const auto rootNames = names();
    // An empty list would let the loop below pass without checking a single row.
    ASSERT_FALSE(rootNames.empty());
    for (const auto& name : rootNames) {
        lv_obj_t* r = row(name);
        EXPECT_EQ(lv_obj_get_child_count(r), 2u) << name << ": a root row has no button";
        EXPECT_EQ(textOf(lv_obj_get_child(r, 0)), kFolderMark) << name;
    }
    ASSERT_NE(row("Live-Sources"), nullptr);
    tapCentre(row("Live-Sources"));
    // Live-Sources is expected as the last root entry. Using the count of names as the index also
    // requires every root row to be in view.
    ASSERT_EQ(browser().getSelectedIndex(), rootNames.size() - 1) << "a tap selects";
    {
        // down() enters the selected folder, which is why the tap has to select Live-Sources
        // first.
        Reactive::Deferrer scope;
        browser().down();
    }
    tick(3);
    EXPECT_EQ(location(), "/Live-Sources");
    EXPECT_THAT(names(), ElementsAre("Guitar", "Microphone", "Line-In"));
    for (const char* name : {"Guitar", "Microphone", "Line-In"}) {
        ASSERT_NE(row(name), nullptr) << name;
        // A source that is no folder keeps its mark child with an empty text, so the name stays at
        // child 1 in both kinds of row.
        EXPECT_EQ(textOf(lv_obj_get_child(row(name), 0)), "") << name;
        EXPECT_EQ(lv_obj_get_child_count(row(name)), 2u) << name;
    }
}

// Runs one import to its end and cancels a second one. Both start from a row's button, and the
// checks in between separate a tap on the button from a tap on the row.
TEST_F(SamplePageTest, AStickFileImportsIntoATimeStampedFolderAndItsCopyCancelsFromTheStick) {
    wav(usb() / "Stick" / "kick.wav");
    wav(usb() / "Stick" / "snare.wav");
    fs::create_directories(usb() / "Stick" / "Loops");
    open(usb() / "Stick");
    EXPECT_EQ(location(), "/USB-Stick/Stick");
    // Loops is created last but listed first: the folder stands before the files, and the files
    // follow by name.
    ASSERT_THAT(names(), ElementsAre("Loops", "kick", "snare"));
    EXPECT_EQ(textOf(lv_obj_get_child(row("Loops"), 0)), kFolderMark);
    EXPECT_EQ(textOf(lv_obj_get_child(row("kick"), 0)), "");
    // snare is not the selected row, yet it carries the import button, so a file can be imported
    // without selecting it first.
    EXPECT_THAT(textsBelow(row("snare")), ElementsAre("", "snare", kImport));
    EXPECT_EQ(browser().getSelectedIndex(), 0u);
    ASSERT_TRUE(png("sample-page-stick-folder"));

    tapCentre(lv_obj_get_child(row("snare"), 2));
    const std::string expectedStart = "/User-Sample-Lib/";
    // rfind with position 0 can match only at the very start, which makes it a prefix test. The
    // browser has already moved to the new folder here, before any copy is waited for.
    ASSERT_EQ(location().rfind(expectedStart, 0), 0u) << location();
    const std::string stamp = location().substr(expectedStart.size());
    // Four digits for the year, five fields of two digits and five separators make 4 + 10 + 5 = 19
    // characters.
    ASSERT_EQ(stamp.size(), 19u) << stamp;
    EXPECT_TRUE(g_regex_match_simple("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}$", stamp.c_str(),
                                     GRegexCompileFlags(0), GRegexMatchFlags(0)))
        << stamp;
    // The folder is named after the time of the tap, which the test cannot know beforehand, so the
    // stamp is read back from the location line.
    const fs::path destination = browser().getUserLibPath() / stamp;
    // Polls for at most 20 seconds. The main context has to be pumped for the copy to show up in
    // the list; on a timeout the loop just ends and the expectation after it reports the failure.
    for (const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
         names() != std::vector<std::string>{"snare"} && g_get_monotonic_time() < until;) {
        pumpMainContext();
        g_usleep(5000);
    }
    EXPECT_THAT(names(), ElementsAre("snare")) << "the copy appears in the new folder";
    EXPECT_TRUE(fs::exists(destination / "snare.wav"));

    // A second import, and back on the stick before the job list is swept: the row cancels.
    open(usb() / "Stick");
    {
        Reactive::Deferrer scope;
        browser().select(1);
    }
    tick(2);
    lv_obj_t* kick = row("kick");
    ASSERT_EQ(lv_obj_get_child_count(kick), 3u);
    lv_obj_t* button = lv_obj_get_child(kick, 2);
    EXPECT_THAT(classesOf(button), ElementsAre("file-button", "import-button"));
    tapCentre(button);
    // Leaves the import folder for the stick at once. The main context must not be pumped between
    // the tap and the class check below, or the job could be swept and the button would no longer
    // offer to cancel.
    open(usb() / "Stick");
    kick = row("kick");
    ASSERT_NE(kick, nullptr);
    button = lv_obj_get_child(kick, 2);
    ASSERT_THAT(classesOf(button), ElementsAre("file-button", "file-cancel-button"))
        << "the job list is swept only by the main loop's timer";
    EXPECT_THAT(textsBelow(button), ElementsAre(kCancel));
    {
        // Puts the selection on snare, index 2, while kick is index 1. Only then does the later
        // index check prove that the tap on kick's button left the selection alone. The button
        // pointer is used again afterwards, which works because a selection move restyles rows
        // without rebuilding them.
        Reactive::Deferrer scope;
        browser().select(2);
    }
    tick(2);
    tapCentre(button);
    EXPECT_EQ(location(), "/USB-Stick/Stick") << "cancelling stays";
    EXPECT_EQ(browser().getSelectedIndex(), 2u) << "a tap on a button never selects its row";
    // The last class tells the two buttons apart, so the wait ends once the cancelled row offers
    // an import again. The row is looked up on each pass because its content may have been rebuilt
    // meanwhile.
    for (const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
         classesOf(lv_obj_get_child(row("kick"), 2)).back() != "import-button" &&
         g_get_monotonic_time() < until;) {
        pumpMainContext();
        g_usleep(5000);
    }
    EXPECT_THAT(classesOf(lv_obj_get_child(row("kick"), 2)), ElementsAre("file-button", "import-button"));

    // A tap on the name selects.
    tapCentre(lv_obj_get_child(row("kick"), 1));
    EXPECT_EQ(browser().getSelectedIndex(), 1u);
}

TEST_F(SamplePageTest, AnImportWhoseFolderCannotBeMadeLogsAndStaysInTheStickFolder) {
    wav(usb() / "kick.wav");
    open(usb());
    ASSERT_NE(row("kick"), nullptr);
    // A plain file where the library folder belongs: no folder can be made inside it.
    fs::remove_all(browser().getUserLibPath());
    { std::ofstream(browser().getUserLibPath()) << "x"; }
    // Capturing starts after the set-up, right before the tap, so the message found below comes
    // from the failed import.
    TestSupport::LogCapture log;
    tapCentre(lv_obj_get_child(row("kick"), 2));
    EXPECT_EQ(location(), "/USB-Stick");
    // Both streams are joined, so the test does not depend on which of them the message is written
    // to.
    EXPECT_THAT(log.out() + log.err(), testing::HasSubstr("Cannot import"));
    // Removes the plain file, so that the library path is free to become a folder again.
    fs::remove(browser().getUserLibPath());
}

// A folder deep in the library: its location is longer than the browser is wide. The line shows
// its end, where the folder's name is, after an ellipsis, and no glyph is cut at the edge.
TEST_F(SamplePageTest, ALongLocationShowsTheFolderAtItsEndAfterAnEllipsis) {
    // The accented letters take two bytes each in UTF-8, so a cut in the middle of a character
    // would show up. The sizes compared below count bytes, not glyphs.
    const std::string folder = "Harbour at night (long take) \xC3\xA9t\xC3\xA9 2026";
    const fs::path deep = browser().getUserLibPath() / "Field recordings" / "Ships and cranes" / folder;
    wav(deep / "horn.wav");
    open(deep);
    // The location line replaces the real library path with a fixed prefix and keeps the folders
    // below it as they are.
    const std::string whole = "/User-Sample-Lib/Field recordings/Ships and cranes/" + folder;
    ASSERT_EQ(location(), whole) << "the label keeps the whole location";
    ASSERT_TRUE(png("sample-page-long-location"));

    lv_obj_t* label = find({"browser", "location"});
    // Font and overflow mode are taken from the label's own data, so the elision is worked out
    // with the settings the label is drawn with.
    const auto& data = BaseWidget(label).getExistingData<Compose::LabelData>("LabelData");
    const Compose::FreeTypeFont* font = Compose::loadedFont(data.font.get());
    ASSERT_NE(font, nullptr);
    const int width = lv_obj_get_width(label);
    ASSERT_GT(font->getStringWidth(whole), width) << "the case needs a location that does not fit";
    // The label's text stays whole and is shortened only for drawing, so textOf() cannot show the
    // cut. The same elision is therefore computed here from the label's width.
    const std::string shown = Compose::elidedText(*font, whole, width, data.overflow.get());
    EXPECT_EQ(shown.rfind("\u2026", 0), 0u) << shown;
    // The shown text needs at least one byte more than the folder name. This also keeps the
    // unsigned subtraction in the next check from wrapping below zero.
    EXPECT_GE(shown.size(), folder.size() + 1);
    EXPECT_EQ(shown.substr(shown.size() - folder.size()), folder) << "the folder's name shows whole";
    EXPECT_LE(font->getStringWidth(shown), width);
}

// A card with nothing free: an import copies nothing, and the browser says why above the list.
std::optional<Ui::ImportDetail::FileSystemSpace> fullCard(const fs::path&) {
    // The path is ignored, so every query gets the same answer: nothing available.
    return Ui::ImportDetail::FileSystemSpace{.used = std::uintmax_t{1} << 30, .available = 0, .fragment = 4096};
}

TEST_F(SamplePageTest, AnImportThatStopsSaysWhyAboveTheListUntilTheBrowserMovesOn) {
    wav(usb() / "Stick" / "kick.wav");
    wav(usb() / "Stick" / "snare.wav");
    open(usb() / "Stick");
    // The container stays in the tree and is only hidden, while the label inside exists just as
    // long as there is a message. That is why the flag is checked on one and nullptr on the other.
    lv_obj_t* message = find({"browser", "import-message-container"});
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(lv_obj_has_flag(message, LV_OBJ_FLAG_HIDDEN)) << "nothing to say yet";
    EXPECT_EQ(find({"browser", "import-message"}), nullptr);
    lv_obj_t* files = find({"browser", "files"});
    // Height of the list without a message, the baseline for the shrinking and the restoring
    // checked further down.
    const int32_t fullHeight = lv_obj_get_height(files);
    // Gives an empty string while the label does not exist, so the wait below can poll it from the
    // start.
    const auto text = [&] {
        lv_obj_t* label = find({"browser", "import-message"});
        return label ? textOf(label) : std::string();
    };

    // The meter is set for the whole process, not for this browser alone, so it has to be in place
    // before the tap and taken back afterwards.
    Ui::ImportDetail::setSpaceMeter(&fullCard);
    // A destructor does the restoring because a failed ASSERT returns from the test early.
    // Otherwise later tests would still see a full card.
    struct Restore {
        ~Restore() { Ui::ImportDetail::setSpaceMeter(nullptr); }
    } restore;
    tapCentre(lv_obj_get_child(row("snare"), 2));
    ASSERT_EQ(location().rfind("/User-Sample-Lib/", 0), 0u) << location();
    // Up to 2000 rounds with a 5 ms sleep give the import about ten seconds to report why it
    // stopped.
    for (int i = 0; i < 2000 && text().empty(); ++i) {
        pumpMainContext();
        g_usleep(5000);
    }
    tick(2);
    EXPECT_EQ(text(), "Import stopped: the card is full");
    EXPECT_FALSE(lv_obj_has_flag(message, LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(names().empty()) << "nothing was copied";
    ASSERT_TRUE(png("sample-page-import-stopped"));

    // Between the location and the list, its text where the location's begins, and the list,
    // shorter, still ends inside the browser.
    lv_area_t place, said, list, frame;
    // LVGL areas include their last row and column. A y1 strictly greater than the y2 above it
    // therefore means that the two do not overlap by even one pixel.
    lv_obj_get_coords(find({"browser", "location"}), &place);
    lv_obj_get_coords(find({"browser", "import-message"}), &said);
    lv_obj_get_coords(files, &list);
    lv_obj_get_coords(find({"browser"}), &frame);
    EXPECT_GT(said.y1, place.y2);
    EXPECT_EQ(said.x1, place.x1);
    EXPECT_GT(list.y1, said.y2);
    EXPECT_LE(list.y2, frame.y2);
    // The list gives up exactly the container's height, so no extra gap opens and nothing is
    // pushed out of the browser.
    EXPECT_EQ(lv_obj_get_height(files), fullHeight - lv_obj_get_height(message));

    {
        // Leaving the folder is what clears the message; no time has to pass for it.
        Reactive::Deferrer scope;
        browser().up();
    }
    tick(3);
    EXPECT_TRUE(lv_obj_has_flag(message, LV_OBJ_FLAG_HIDDEN)) << "moved on";
    EXPECT_EQ(find({"browser", "import-message"}), nullptr);
    EXPECT_EQ(lv_obj_get_height(files), fullHeight);
}

TEST_F(SamplePageTest, NamesThatAreNotUtf8ShowMadeValidAndLoadTheRealPath) {
    // The literal is split because 'a' is a hex digit: written in one piece, \xFE would swallow
    // it. The bytes FF and FE occur in no valid UTF-8 text.
    const fs::path odd = usb() / fs::path(std::string("b\xFF\xFE") + "at.wav");
    wav(odd);
    open(usb());
    const auto shown = names();
    ASSERT_EQ(shown.size(), 1u);
    // With -1 the check runs up to the terminating zero, so the whole shown name has to be valid.
    EXPECT_TRUE(g_utf8_validate(shown[0].c_str(), -1, nullptr)) << shown[0];
    tapCentre(row(shown[0]));
    pushButton(82);
    tick(2);
    const auto sample = std::get<Core::SampleSource>(
        graph->getCoreApi()->getParameter(Core::Address(0), Core::TileParameterId::Sample));
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(sample));
    // The repaired name is for display only. The tile has to receive the path with its original
    // bytes, or the file could not be opened.
    EXPECT_EQ(std::get<std::filesystem::path>(sample), odd);
}

TEST_F(SamplePageTest, TheListKeepsTheSelectionInViewAndBuildsOnlyVisibleRows) {
    const fs::path big = browser().getUserLibPath() / "many";
    fs::create_directories(big);
    // Empty files are enough, since only their names matter here. Ten thousand of them make a list
    // that builds all its rows stand out at once.
    for (int i = 0; i < 10000; ++i) {
        std::ofstream(big / ("s" + std::to_string(i) + ".wav"));
    }
    open(big);
    const auto rows = findAll({"browser", "file-entry"});
    EXPECT_LT(rows.size(), 20u) << "only the rows in view are built";
    const int32_t viewport = lv_obj_get_content_height(find({"browser", "files"}));
    // One row stands for all, as the arithmetic below assumes equal heights. The check for more
    // than zero protects the division.
    const int32_t extent = lv_obj_get_height(rows[0]);
    ASSERT_GT(extent, 0);
    EXPECT_EQ(scrollY(), 0);

    // Knob 6 moves the selection; one below the view scrolls by the overflow.
    const unsigned target = unsigned(viewport / extent) + 3;
    turnKnob(6, int(target));
    tick(3);
    EXPECT_EQ(browser().getSelectedIndex(), target);
    EXPECT_EQ(scrollY(), int32_t(target + 1) * extent - viewport);
    const int32_t after = scrollY();
    // In the same example index 12 spans 480 to 520, inside the visible 160 to 560, so the scroll
    // position must not change.
    turnKnob(6, -1);  // still visible
    tick(3);
    EXPECT_EQ(scrollY(), after);
    // The selection stands at target - 1, so turning by 2 - target ends at index 1. That row lies
    // above the view, and the list scrolls just far enough to put its top edge, one row height
    // down, at the top.
    turnKnob(6, -int(target) + 2);  // index 1, above the view
    tick(3);
    EXPECT_EQ(browser().getSelectedIndex(), 1u);
    EXPECT_EQ(scrollY(), extent);
}

// Every change of the entry list rebuilds the rows' content; the selection mark stays one per row,
// so a selection move restyles each row once, however often the list changed before. The move's
// re-runs are counted one by one inside the deferral scope that collects them.
TEST_F(SamplePageTest, ASelectionMoveRunsEachRowsMarkOnceHoweverOftenTheListChanged) {
    wav(usb() / "Stick" / "kick.wav");
    wav(usb() / "Stick" / "snare.wav");
    wav(usb() / "Stick" / "Loops" / "loop.wav");
    // Moves the selection and returns how many computations that caused. It empties the scope by
    // hand, because the scope's own end would run them without a count.
    const auto runsOfAMoveTo = [&](unsigned long index) {
        int runs = 0;
        Reactive::Deferrer scope;
        browser().select(index);
        // A computation can queue further ones, so passes repeat until one of them finds nothing
        // to run.
        for (bool ran = true; ran;) {
            ran = false;
            // The pending list is taken by value, so it can change while its computations run.
            const auto pending = scope.getPending();
            for (const auto& entry : pending) {
                // The entries are weak references; one whose target is already gone is skipped.
                if (const auto deferrable = entry.lock()) {
                    while (Reactive::Computation* next = deferrable->getLowest()) {
                        deferrable->doDeferred(next);
                        ++runs;
                        ran = true;
                    }
                }
            }
        }
        return runs;
    };
    // Reads the rows' background colours in a fixed order. The mask drops the top byte, so only
    // red, green and blue are compared.
    const auto looks = [&] {
        std::vector<uint32_t> colours;
        for (const char* name : {"Loops", "kick", "snare"})
            colours.push_back(lv_color_to_u32(lv_obj_get_style_bg_color(row(name), LV_PART_MAIN)) & 0xFFFFFF);
        return colours;
    };

    open(usb() / "Stick");
    ASSERT_THAT(names(), ElementsAre("Loops", "kick", "snare"));
    const auto selectedFirst = looks();
    const int once = runsOfAMoveTo(1);
    tick(2);
    ASSERT_GE(once, 3) << "at least the three rows' marks";
    // Goes back to the first row, so the later measurement also starts with Loops selected.
    runsOfAMoveTo(0);
    tick(2);
    // Each visit changes the entry list twice, 16 changes in all. Marks left over from earlier
    // lists would add their runs to the count below.
    for (int visit = 0; visit < 8; ++visit) {
        open(usb() / "Stick" / "Loops");
        ASSERT_THAT(names(), ElementsAre("loop"));
        open(usb() / "Stick");
    }
    ASSERT_THAT(names(), ElementsAre("Loops", "kick", "snare"));
    EXPECT_EQ(runsOfAMoveTo(2), once) << "eight visits later a move costs what it cost at first";
    tick(2);
    const auto selectedLast = looks();
    // In selectedFirst, entry 0 is the look of a selected row and entry 1 that of a plain one, so
    // the checks need no fixed colours.
    EXPECT_EQ(selectedLast[2], selectedFirst[0]) << "the mark moved to the third row";
    EXPECT_EQ(selectedLast[0], selectedFirst[1]);
    EXPECT_EQ(selectedLast[1], selectedFirst[1]);
    // Without this difference the three equalities above would hold even if no mark were ever
    // drawn.
    EXPECT_NE(selectedFirst[0], selectedFirst[1]);
}

TEST_F(SamplePageTest, Button82LoadsTheSelectionIntoEverySelectedTile) {
    wav(usb() / "a.wav");
    wav(usb() / "b.wav");
    open(usb());
    selectTiles({3, 4});
    // One step from index 0 selects b.wav. Loading the first entry by mistake would therefore be
    // noticed.
    turnKnob(6, 1);
    tick(2);
    pushButton(82);
    tick(2);
    for (unsigned tile : {3u, 4u}) {
        // Two variants are nested here: the parameter value holds a sample source, which in turn
        // holds a path or a live input.
        const auto sample = std::get<Core::SampleSource>(
            graph->getCoreApi()->getParameter(Core::Address(tile), Core::TileParameterId::Sample));
        ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(sample)) << tile;
        EXPECT_EQ(std::get<std::filesystem::path>(sample), usb() / "b.wav");
    }
}

TEST_F(SamplePageTest, TheColourOverlayRecoloursTheSelectedTilesAndCloses) {
    selectTiles({2, 5, 9});
    // Tile 7 stays outside the selection and has a colour of its own, to show that the overlay
    // leaves it alone.
    setColor(7, Core::Color::Red);
    tick(2);
    const Core::Color before = colorOf(0);
    // Green is picked later; if the tiles were green already, that pick would prove nothing.
    ASSERT_NE(before, Core::Color::Green);
    ASSERT_EQ(find({"colors"}), nullptr);
    lv_obj_t* colorButton = find({"sample-page", "color-button"});
    ASSERT_NE(colorButton, nullptr);

    // A touch 20 px left of the button (over the browser) still opens it; one 30 px off does not.
    lv_area_t area;
    lv_obj_get_coords(colorButton, &area);
    // The miss is tried first, because a hit would open the overlay and change what the next tap
    // meets. The touch area thus ends somewhere between 20 and 30 px from the button.
    finger(1).tap(area.x1 - 30, (area.y1 + area.y2) / 2);
    tick(2);
    ASSERT_EQ(find({"colors"}), nullptr);
    finger(1).tap(area.x1 - 20, (area.y1 + area.y2) / 2);
    tick(2);
    ASSERT_NE(find({"colors"}), nullptr);
    const auto options = findAll({"colors", "option"});
    ASSERT_EQ(options.size(), 6u);
    // Lists the colours in the order of the options on screen. Index 3, Green, is the one tapped
    // further down.
    const std::vector<Core::Color> offered{Core::Color::Magenta, Core::Color::Blue,   Core::Color::LightBlue,
                                           Core::Color::Green,   Core::Color::Yellow, Core::Color::Orange};
    for (size_t i = 0; i < 6; ++i) {
        const lv_point_t c = centreOf(options[i]);
        EXPECT_EQ(pixel(c.x, c.y), rgb(display(offered[i]))) << i;
    }
    ASSERT_TRUE(png("sample-page-color-overlay"));

    // The backdrop closes without a change.
    finger(2).tap(20, 780);
    tick(2);
    EXPECT_EQ(find({"colors"}), nullptr);
    // Tile 0's colour serves as the reference, so this also relies on tiles 2, 5 and 9 having
    // started with the same colour as tile 0.
    for (unsigned tile : {2u, 5u, 9u}) {
        EXPECT_EQ(colorOf(tile), before) << tile;
    }

    tapCentre(find({"sample-page", "color-button"}));
    ASSERT_EQ(findAll({"colors", "option"}).size(), 6u);
    tapCentre(findAll({"colors", "option"})[3]);
    // No tick() comes before this: the overlay has to be gone once the tap is done.
    EXPECT_EQ(find({"colors"}), nullptr);
    for (unsigned tile : {2u, 5u, 9u}) {
        EXPECT_EQ(colorOf(tile), Core::Color::Green) << tile;
    }
    EXPECT_EQ(colorOf(7), Core::Color::Red) << "an unselected tile keeps its colour";
    EXPECT_EQ(colorOf(0), before);

    // Open, leave the page and come back: closed.
    tapCentre(find({"sample-page", "color-button"}));
    ASSERT_NE(find({"colors"}), nullptr);
    show(Ui::Page::Pattern);
    show(Ui::Page::Channel);
    EXPECT_EQ(find({"colors"}), nullptr);
}

TEST_F(SamplePageTest, TheSwatchAndTheMeterFollowTheFirstSelectedTile) {
    setColor(0, Core::Color::Orange);
    setColor(6, Core::Color::Blue);
    tick(2);
    // Samples the drawn pixel at the swatch's centre, so the test covers what is painted and not
    // just a style value.
    auto swatchColour = [&] {
        const lv_point_t c = centreOf(find({"sample-page", "swatch"}));
        return pixel(c.x, c.y);
    };
    // Nothing has been selected by the test yet, so the swatch is expected to follow tile 0.
    EXPECT_EQ(swatchColour(), rgb(display(Core::Color::Orange)));
    lv_obj_t* meter = find({"sample-page", "out-meter", "level-meter"});
    ASSERT_NE(meter, nullptr);

    selectTiles({6});
    EXPECT_EQ(swatchColour(), rgb(display(Core::Color::Blue)));
    // A different pointer shows that the meter was built anew for the other tile. The old pointer
    // is only compared, never used to reach the widget.
    EXPECT_NE(find({"sample-page", "out-meter", "level-meter"}), meter) << "the meter moves to tile 6";

    setColor(6, Core::Color::Red);  // by other means than the overlay
    tick(2);
    EXPECT_EQ(swatchColour(), rgb(display(Core::Color::Red)));
}

}  // namespace
