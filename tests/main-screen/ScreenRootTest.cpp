/*
 * Checks how the screen size is chosen and how edited style sheets reach a running screen. The
 * size tests call the parser and the resolver directly and need no screen. The reload tests share
 * a fixture that points the resource search path at a private copy of the sheets, so they may
 * overwrite and delete files; its counter tells that a reload happened, and pixels tell that the
 * new style was drawn. One test hands monitor events to the handler itself, while the others write
 * files and run the main loop until the events arrive.
 */
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/screen/ScreenFixture.h"

#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/touch-ui/Resources.h"
#include "ui/touch-ui/screen/ComposeUi.h"

#include <reactive/Computations.h>

#include <gmock/gmock.h>

#include <fstream>
#include <optional>
#include <thread>

using TestSupport::LogCapture;
using Ui::ScreenSize;
using namespace std::chrono_literals;

TEST(ScreenResolution, ParsesWidthAndHeightOrNothing) {
    struct Row {
        const char* text;
        std::optional<ScreenSize> size;
        const char* why = "";
    };
    const std::vector<Row> rows = {
        {"1280x800", ScreenSize{1280, 800}},
        {"1280,800", ScreenSize{1280, 800}},
        {"800x480x2", ScreenSize{800, 480}, "the height ends at the second x"},
        {"1024x600 ", ScreenSize{1024, 600}, "whatever follows the digits is ignored"},
        {"1280X800", std::nullopt, "an upper-case X is no separator"},
        {"x800", std::nullopt},
        {"1280x", std::nullopt},
        {" 1280x800", std::nullopt, "a part begins with a sign or a digit"},
        {"1280 x 800", std::nullopt},
        {"+1280x800", std::nullopt},
        {"2147483648x800", std::nullopt, "does not fit 32 bits"},
        {"1280x99999999999", std::nullopt},
        {"0x800", std::nullopt, "no pixels is no size"},
        {"1280x-800", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + row.why);
        EXPECT_EQ(Ui::parseScreenResolution(row.text), row.size);
    }
}

TEST(ScreenResolution, FallsBackToTheFramebufferAndThenTo1280x800WithAnError) {
    TestSupport::TempDir dir;
    const auto file = dir / "screen.fb";
    // The temporary stream creates an empty file and closes it at the end of the statement, so the
    // file exists when the resolver opens it.
    std::ofstream{file};
    LogCapture log;
    EXPECT_EQ(Ui::resolveScreenSize(file.string(), "1024x600"), (ScreenSize{1024, 600}));
    // Asked before the failing call below, whose error lands in the same capture.
    EXPECT_EQ(log.err(), "");
    // A regular file answers no framebuffer query.
    EXPECT_EQ(Ui::resolveScreenSize(file.string(), "0x800"), (ScreenSize{1280, 800}));
    // The doubled spaces and the space before the newline are part of the compared text; whatever
    // the log puts before the message is left open.
    EXPECT_THAT(log.err(), testing::EndsWith("Error:  No screen resolution from  " + file.string() + " \n"));
}

namespace {

using Clock = std::chrono::steady_clock;

// The stream closes on return, so the whole text is in the file before the caller runs the main
// loop.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
}

// The quotes around the colour are needed: in YAML a # after a space starts a comment, and the
// value would be empty.
std::string themeWithBackground(const char* colour) {
    return std::string(".root:\n  .theme-dark:\n    background-color: \"") + colour + "\"\n";
}

}  // namespace

// The shipped sheets copied to a folder of the test's own, watched as the running program watches
// them; every reload is counted by a reader of the root style.
class StyleReloadTest : public TestSupport::ScreenTest {
protected:
    // The order matters: the search path must name the copy before the sheets are reloaded and the
    // monitor is set up, or edits to the copy would go unnoticed.
    void SetUp() override {
        ScreenTest::SetUp();
        // The fixture's folder: the shipped sheets of the source tree.
        std::filesystem::copy(Ui::resourceSearchPath().at(0), sheets.path(),
                              std::filesystem::copy_options::recursive);
        Ui::setResourceSearchPath({sheets.path()});
        ui->reloadStyleSheet();
        ui->setupStyleMonitor();
        readers = std::make_unique<Reactive::Computations>();
        // The value read is thrown away; reading it here is what makes this computation depend on
        // the root style and run again when that is set.
        readers->add([this] {
            ui->rootStyle().get();
            ++reloads;
        });
        // Set back after the reader is added, so that a first run on adding is not taken for a
        // reload.
        reloads = 0;
        tick(2);
    }
    void TearDown() override {
        // The computation uses ui and this fixture, so it goes before the base class tears down.
        readers.reset();
        ScreenTest::TearDown();
    }

    // Runs the main loop until the condition holds or the time is up; the condition's last value.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!condition() && Clock::now() < end) {
            pumpMainContext();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more round after the loop, so events that came in during the last sleep still count;
        // the result can be true even when the time ran out.
        pumpMainContext();
        return condition();
    }
    // The layout row's own background shows in the gap right of the left column.
    uint32_t layoutBackground() const { return pixel(557, 300); }
    std::filesystem::path theme() const { return sheets / "theme.yaml"; }

    TestSupport::TempDir sheets;
    std::unique_ptr<Reactive::Computations> readers;
    int reloads = 0;
};

TEST_F(StyleReloadTest, EveryEventThatMayChangeAFileReloadsAndTheRestDoNot) {
    const std::vector<std::pair<Gio::FileMonitorEvent, bool>> rows = {
        {Gio::FILE_MONITOR_EVENT_CHANGED, true},           {Gio::FILE_MONITOR_EVENT_CHANGES_DONE_HINT, true},
        {Gio::FILE_MONITOR_EVENT_DELETED, false},          {Gio::FILE_MONITOR_EVENT_CREATED, true},
        {Gio::FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED, true}, {Gio::FILE_MONITOR_EVENT_PRE_UNMOUNT, false},
        {Gio::FILE_MONITOR_EVENT_UNMOUNTED, false},        {Gio::FILE_MONITOR_EVENT_MOVED, true},
        {Gio::FILE_MONITOR_EVENT_RENAMED, true},           {Gio::FILE_MONITOR_EVENT_MOVED_IN, false},
        {Gio::FILE_MONITOR_EVENT_MOVED_OUT, false},
    };
    const auto file = Gio::File::create_for_path(theme().string());
    for (const auto& [event, reloads] : rows) {
        SCOPED_TRACE(int(event));
        // The row's own reloads hides the counter of the same name, hence this->.
        this->reloads = 0;
        // The theme file is not touched between rows, so the kind of event is all that differs.
        ui->onStyleSheetChanged(file, {}, event);
        tick();
        EXPECT_EQ(this->reloads, reloads ? 1 : 0)
            << "each reload re-runs every reader, unchanged sheets or not";
    }
    // A shipped sheet gone missing throws inside the reload: dropped, the sheets in force stay.
    std::filesystem::remove(sheets / "default.yaml");
    this->reloads = 0;
    ui->onStyleSheetChanged(file, {}, Gio::FILE_MONITOR_EVENT_CHANGED);
    tick();
    EXPECT_EQ(this->reloads, 0);
    EXPECT_NE(find({"tilebar"}), nullptr);
}

TEST_F(StyleReloadTest, EditingDeletingAndRecreatingTheThemeWhileTheLoopRuns) {
    ASSERT_EQ(layoutBackground(), 0x000000u);
    writeFile(theme(), themeWithBackground("#102030"));
    // One write can raise several events, such as CHANGED and then CHANGES_DONE_HINT, and each of
    // them reloads. The pixel is asked for as well, because an early reload may read a
    // half-written file.
    EXPECT_TRUE(pumpUntil([this] { return reloads >= 2 && layoutBackground() == 0x102030u; }, 20000ms))
        << reloads << " reloads";
    EXPECT_TRUE(png("theme-reloaded"));

    std::filesystem::remove(theme());
    // Reset before the loop runs again, so a reload caused by the deletion would be counted.
    reloads = 0;
    // The condition never holds, so this runs the loop for the full 500 ms and gives an unwanted
    // reload time to show.
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(reloads, 0) << "a missing sheet leaves the sheets in force";
    EXPECT_EQ(layoutBackground(), 0x102030u);

    writeFile(theme(), themeWithBackground("#203040"));
    EXPECT_TRUE(pumpUntil([this] { return reloads >= 1 && layoutBackground() == 0x203040u; }, 20000ms));
}

TEST_F(StyleReloadTest, AColourTableOverrideAppearingInTheDebugFolderReloads) {
    // The left edge of the white indicator of the GLOBAL | BEATS group, drawn in "@white".
    const auto edge = [this] {
        lv_area_t area;
        lv_obj_get_coords(find({"Left_NorthWest", "indicator"}), &area);
        return pixel(area.x1, (area.y1 + area.y2) / 2);
    };
    ASSERT_EQ(edge(), 0xFFFFFFu);
    const std::filesystem::path override = controller().getColorTable().getOverrideFile();
    // Opening the file for writing would not create a missing folder; where the folder exists
    // already, this does nothing.
    std::filesystem::create_directories(override.parent_path());
    writeFile(override, R"({".root": {"@white": "#00FF00"}})");
    EXPECT_TRUE(pumpUntil([&] { return reloads >= 1 && edge() == 0x00FF00u; }, 20000ms));
    EXPECT_TRUE(png("colour-override"));
}
