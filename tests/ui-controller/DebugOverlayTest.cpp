/*
 * Checks the debug overlay against real files in a temporary folder, where an image's name and
 * folder decide whether it belongs to a page, an area, a position or the series. Each test fills
 * the folder, constructs the controller and reads the resulting model. Tests that change files
 * afterwards must run the main loop until the model has caught up. Reactive watchers and counted
 * log warnings show how often something was recomputed, not just what came out.
 */
#include "ui/controller/DebugOverlayController.h"

#include "ImageFixtures.h"

#include "reactive/Reactive.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ImageFixtures::pngHeader;
using ImageFixtures::svg;
using ImageFixtures::writeFile;
using Model = Ui::DebugOverlayController::Model;
using Positioned = Ui::DebugOverlayController::PositionedImage;

// Gives each image as "name@x,y" in model order. The series test relies on that order when it
// takes the last entry.
std::vector<std::string> positionedNames(const Model& model) {
    std::vector<std::string> names;
    for (const Positioned& p : model.positioned) {
        names.push_back(p.image.path.filename().string() + "@" + std::to_string(p.x) + "," +
                        std::to_string(p.y));
    }
    return names;
}

TEST(DebugOverlay, AMissingOrEmptyFolderAddsNothing) {
    TestSupport::TempDir dir;
    {
        Ui::DebugOverlayController overlay(dir / "debug");
        EXPECT_TRUE(fs::is_directory(dir / "debug")) << "the folder is made with its parents";
        EXPECT_EQ(overlay.getModel(), Model{});
    }
    // A regular file stands where a parent folder would be needed, so creating "debug" below it
    // fails. The constructor must not throw, and each getter must then report nothing.
    writeFile(dir / "file", "x");
    Ui::DebugOverlayController overlay(dir / "file" / "debug");  // cannot be created: ignored
    EXPECT_TRUE(overlay.getPositionedImages().empty());
    EXPECT_FALSE(overlay.getPageImage(Ui::Page::Global));
    EXPECT_FALSE(overlay.getNavigationImage());
    EXPECT_FALSE(overlay.getShortcutsImage());
    EXPECT_TRUE(overlay.listSeriesFiles().empty());
    // With no series files there is no count to wrap the index by, so this step must cope with a
    // count of zero.
    overlay.stepSeries(1);
    EXPECT_TRUE(overlay.getPositionedImages().empty());
}

TEST(DebugOverlay, FileNamesSortImagesIntoPagesAreasAndPositions) {
    TestSupport::TempDir dir;
    const fs::path debug = dir / "debug";
    fs::create_directories(debug);
    const std::pair<const char*, Ui::Page> pages[] = {
        {"global.png", Ui::Page::Global},         {"beats.svg", Ui::Page::Beats},
        {"reverb.png", Ui::Page::Reverb},         {"delay.png", Ui::Page::Delay},
        {"sample.svg", Ui::Page::Channel},        {"envelope.png", Ui::Page::Envelope},
        {"pattern.png", Ui::Page::Pattern},       {"dynamics.svg", Ui::Page::Steps},
        {"distortion.png", Ui::Page::Distortion}, {"filter.png", Ui::Page::Filter},
        {"davuvuva.svg", Ui::Page::Davuvuva},     {"recording.png", Ui::Page::Recorder},
    };
    // The width is 100 plus the page's number, so an image filed under the wrong page also shows a
    // wrong width. The list mixes PNG and SVG because their sizes are read from different places:
    // a binary header and text attributes.
    for (const auto& [name, page] : pages) {
        const bool isPng = fs::path(name).extension() == ".png";
        writeFile(debug / name, isPng
                                    ? pngHeader(100 + int(page), 50)
                                    : svg("width=\"" + std::to_string(100 + int(page)) + "\" height=\"50\""));
    }
    writeFile(debug / "navigation.png", pngHeader(1280, 96));
    // A symbolic link that leads to an SVG file is an image.
    writeFile(dir / "elsewhere.svg", svg("width=\"1280\" height=\"64\""));
    fs::create_symlink(dir / "elsewhere.svg", debug / "shortcuts.svg");
    // Positions: decimal groups, leading zeros allowed.
    writeFile(debug / "120-40-x.svg", svg("width=\"10\" height=\"20\""));
    // "010" must be read as 10; a reading that took the leading zero as octal would give 8.
    writeFile(debug / "007-010-x.png", pngHeader(3, 4));
    // None of these is an image in a category.
    for (const char* ignored : {"Global.png", "global.jpg", "global.PNG", "120-40-.png", "120-40.png",
                                "-5-3-x.png", "a-1-2-x.png", "1-2-x.SVG", "Navigation.png", "readme.txt"}) {
        // Each of these files gets a readable PNG header, so the name alone is the reason for
        // leaving it out.
        writeFile(debug / ignored, pngHeader(9, 9));
    }
    // A folder named like an image, and a link that leads nowhere.
    fs::create_directory(debug / "9-9-folder.png");
    fs::create_symlink(dir / "missing.png", debug / "8-8-dangling.png");
    // A coordinate that does not fit a number only leaves that file out.
    writeFile(debug / "99999999999-1-x.png", pngHeader(5, 5));
    // The oversized number is tried once as x and once as y, as each is converted separately.
    // Neither may stop the other files from loading.
    writeFile(debug / "1-99999999999-x.png", pngHeader(5, 5));

    TestSupport::LogCapture log;
    Ui::DebugOverlayController overlay(debug);
    const Model& model = overlay.getModel();
    // One entry for each name in the list: variants such as "global.PNG" must neither add a page
    // nor replace one.
    ASSERT_EQ(model.pages.size(), 12u);
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        const auto image = overlay.getPageImage(page);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->path, debug / name);
        EXPECT_EQ(image->width, 100 + int(page));
    }
    EXPECT_EQ(overlay.getNavigationImage(), (Ui::ImageFile{1280, 96, debug / "navigation.png"}));
    EXPECT_EQ(overlay.getShortcutsImage(), (Ui::ImageFile{1280, 64, debug / "shortcuts.svg"}));
    // Sorted first, so the check does not depend on the order in which the folder is listed.
    auto names = positionedNames(model);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"007-010-x.png@7,10", "120-40-x.svg@120,40"}));
    // Compares addresses, not contents: a second call must return the same vector and not build
    // another.
    EXPECT_EQ(&overlay.getPositionedImages(), &model.positioned) << "the model is memoised";
}

TEST(DebugOverlay, TheSeriesIsOrderedByByteAndSteppedWithWrapAround) {
    TestSupport::TempDir dir;
    const fs::path debug = dir / "debug";
    const fs::path series = debug / "series";
    fs::create_directories(series);
    // "10.png" sorts before "2.png" because the byte '1' is less than '2'; sorting by number would
    // reverse them.
    writeFile(series / "2.png", pngHeader(2, 2));
    writeFile(series / "10.png", pngHeader(10, 10));
    writeFile(series / "b.svg", svg("width=\"11\" height=\"11\""));
    writeFile(series / "c.txt", "not an image");
    // The name fits, but this is a folder, so it must not appear in the series.
    fs::create_directory(series / "d.png");
    // One ordinary positioned image, so that the series image has something to come after.
    writeFile(debug / "5-6-x.png", pngHeader(1, 1));

    Ui::DebugOverlayController overlay(debug);
    EXPECT_EQ(overlay.listSeriesFiles(),
              (std::vector<fs::path>{series / "10.png", series / "2.png", series / "b.svg"}));

    int runs = 0;
    std::string shown;
    // Declared after overlay and the variables its lambda captures, so it is destroyed before
    // them.
    Reactive::Computations view;
    view.add([&] {
        ++runs;
        const auto& positioned = overlay.getPositionedImages();
        shown = positioned.empty() ? "" : positionedNames(overlay.getModel()).back();
    });
    EXPECT_EQ(shown, "10.png@0,0") << "the series image comes last, at the top left";
    EXPECT_EQ(overlay.getPositionedImages().size(), 2u);

    // Traced over three files from index 0: -1 wraps to 2, +1 to 0, +5 to 5 mod 3 = 2, +1 to 0,
    // and +4 to 4 mod 3 = 1. A step may therefore be larger than the count.
    const std::pair<int, const char*> steps[] = {
        {-1, "b.svg@0,0"}, {1, "10.png@0,0"}, {5, "b.svg@0,0"}, {1, "10.png@0,0"}, {4, "2.png@0,0"}};
    for (const auto& [delta, expected] : steps) {
        SCOPED_TRACE(delta);
        overlay.stepSeries(delta);
        EXPECT_EQ(shown, expected);
    }

    // From index 2 with the folder shrunk to one file, the index wraps modulo the new count.
    overlay.stepSeries(1);
    EXPECT_EQ(shown, "b.svg@0,0");
    fs::remove(series / "10.png");
    fs::remove(series / "b.svg");
    // The removals take effect while the main loop runs. Ten seconds is the limit, not the usual
    // wait.
    TestSupport::runMainLoopUntil([&] { return shown == "2.png@0,0"; }, std::chrono::seconds(10));
    EXPECT_EQ(shown, "2.png@0,0");
    const int before = runs;
    overlay.stepSeries(1);  // 2 + 1 wraps to 0 of one file: the same image
    EXPECT_EQ(runs, before);
}

// Every rebuild of the model logs one warning for an image that does not load, so the number of
// warnings counts the rebuilds, and so the file events that were taken as changes.
class CountedRebuilds {
public:
    // The name is a valid position but "<svg" is an unfinished tag, so each rebuild tries the file
    // and fails. Construct this before the overlay: the capture must already run when the model is
    // first built.
    explicit CountedRebuilds(const fs::path& debug) { writeFile(debug / "1-1-broken.svg", "<svg"); }
    // A running total since construction, which is why the test compares with growing numbers and
    // never resets it.
    int count() const { return int(TestSupport::countOf(m_log.out(), "could not load image")); }

private:
    TestSupport::LogCapture m_log;
};

TEST(DebugOverlay, FileEventsRebuildTheModelOncePerFinishedChange) {
    TestSupport::TempDir dir;
    const fs::path debug = dir / "debug";
    fs::create_directories(debug);
    writeFile(debug / "global.png", pngHeader(10, 10));
    writeFile(debug / "marker-a.png", pngHeader(1, 1));
    writeFile(debug / "marker-b.png", pngHeader(1, 1));
    writeFile(debug / "marker-c.png", pngHeader(1, 1));
    CountedRebuilds rebuilds(debug);
    Ui::DebugOverlayController overlay(debug);
    ASSERT_EQ(overlay.getPageImage(Ui::Page::Global)->width, 10);
    // The first build is the baseline of 1 for the sums below.
    ASSERT_EQ(rebuilds.count(), 1);

    // Events arrive in order: once the removal of a marker file has been seen, everything done
    // before it has been seen too.
    const auto settle = [&](int expected) {
        return TestSupport::runMainLoopUntil([&] { return rebuilds.count() >= expected; },
                                             std::chrono::seconds(10));
    };

    // A rewrite counts once, when its writer closes the file.
    {
        std::ofstream out(debug / "global.png", std::ios::binary | std::ios::trunc);
        out << pngHeader(20, 10);
        // Pushes the header out while the file is still open; "more" follows when the stream
        // closes. That makes two writes but one close, and so one rebuild.
        out.flush();
        out << "more";
    }
    fs::remove(debug / "marker-a.png");
    // 1 first build + 1 rewrite + 1 marker removal = 3.
    ASSERT_TRUE(settle(3));
    // settle returns as soon as the count is reached. The extra time lets a surplus rebuild show
    // up, so the exact comparison can catch it.
    TestSupport::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(rebuilds.count(), 3);
    EXPECT_EQ(overlay.getPageImage(Ui::Page::Global)->width, 20);

    // Attributes and other files change nothing.
    fs::permissions(debug / "global.png", fs::perms::owner_exec, fs::perm_options::add);
    writeFile(debug / "notes.txt", "text");
    fs::remove(debug / "marker-b.png");
    // Just the marker removal adds to the 3; the permission change and notes.txt add nothing.
    ASSERT_TRUE(settle(4));
    TestSupport::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(rebuilds.count(), 4);

    // A new image counts twice: created, then closed by its writer.
    writeFile(debug / "2-3-new.png", pngHeader(4, 4));
    fs::remove(debug / "marker-c.png");
    // 4 so far + 2 for the new image + 1 for the marker = 7.
    ASSERT_TRUE(settle(7));
    TestSupport::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(rebuilds.count(), 7);
    // The broken SVG also has a position in its name, but an image that does not load stays out of
    // the list.
    EXPECT_EQ(overlay.getPositionedImages().size(), 1u);

    // A new "series" folder is followed from its creation on.
    fs::create_directory(debug / "series");
    // Waiting for the folder's own rebuild before writing into it means the image below has to
    // arrive through a later change inside "series".
    ASSERT_TRUE(settle(8));
    writeFile(debug / "series" / "1.png", pngHeader(1280, 800));
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] {
            // Fetched again on each poll, since a rebuild may have changed the list. The empty
            // check must come first: back() on an empty vector is undefined.
            const auto& positioned = overlay.getPositionedImages();
            return !positioned.empty() && positioned.back().image.path == debug / "series" / "1.png";
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(overlay.getPositionedImages().back().image.width, 1280);
}

}  // namespace
