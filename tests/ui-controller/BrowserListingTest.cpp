// The root list, the folder listings with their filter and order, the import state of lines, the
// file monitors and the location label.
#include "BrowserFixture.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"

#include <gmock/gmock.h>

#include <chrono>

namespace BrowserTest {
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

using BrowserListing = BrowserFixture;

TEST(NaturalOrder, KeysIgnoreCaseAndCompareNumbersByValue) {
    // Both flags are false for a pair whose keys count as equal.
    struct Case {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    };
    const Case cases[] = {
        {.a = "Take 2", .b = "take 10", .aFirst = true, .bFirst = false},
        {.a = "9 x", .b = "10 x", .aFirst = true, .bFirst = false},
        {.a = "Snare", .b = "snare", .aFirst = false, .bFirst = false},  // case ignored: equal
        {.a = "007", .b = "7", .aFirst = false, .bFirst = false},        // leading zeros dropped
        {.a = "0", .b = "", .aFirst = false, .bFirst = true},            // a run of zeros is still a number
        {.a = "a", .b = "a1", .aFirst = true, .bFirst = false},          // shorter key first
        {.a = "Kick", .b = "kick 01", .aFirst = true, .bFirst = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Asking in both directions tells equal keys from ordered ones: "007" and "7" are less in
        // neither direction, while "0" and "" are less in one.
        EXPECT_EQ(Ui::naturalLess(c.a, c.b), c.aFirst);
        EXPECT_EQ(Ui::naturalLess(c.b, c.a), c.bFirst);
    }
    // The letters are lower-cased and the 7 is padded with zeros on the left, so comparing keys as
    // plain text puts 7 before 10.
    EXPECT_EQ(Ui::naturalSortKey("A7b"), "a00000000000000000007b");
}

TEST_F(BrowserListing, FoldersFirstThenAudioFilesInNaturalOrder) {
    const fs::path folder = userLib() / "Mixed";
    // Three of these must not be listed: notes.txt and noextension for their endings, .hidden.wav
    // for its leading dot. A.WAV and loop.take2.Mp3 show that the case of an extension does not
    // matter and that only the last extension is cut from the name.
    for (const char* name : {"b.wav", "A.WAV", "10 x.flac", "9 x.flac", "notes.txt", ".hidden.wav",
                             "loop.take2.Mp3", "noextension"})
        writeFile(folder / name);
    fs::create_directories(folder / "Zeta");
    fs::create_directories(folder / "alpha");
    fs::create_directories(folder / ".git");
    fs::create_directories(root() / "Elsewhere" / "Linked");
    // A link to a folder sorts among the folders under its own name, hence its place between alpha
    // and Zeta.
    fs::create_directory_symlink(root() / "Elsewhere" / "Linked", folder / "link to folder");
    // The target is never made, so the link dangles and must give no line.
    fs::create_symlink(folder / "missing.wav", folder / "broken.wav");
    // The link's own name decides what is shown: the line reads "link to b" although the target is
    // b.wav.
    fs::create_symlink(folder / "b.wav", folder / "link to b.ogg");
    fs::create_symlink(folder / "self.wav", folder / "self.wav");  // a link loop: skipped, not fatal

    const auto entries = browser().directoryEntries(folder);
    EXPECT_THAT(namesOf(entries), ElementsAre("alpha", "link to folder", "Zeta", "9 x", "10 x", "A", "b",
                                              "link to b", "loop.take2"));
    EXPECT_EQ(entries[0].item, Item(Browser::Directory{folder / "alpha"}));
    // The line's name has lost its extension, but the item keeps the full path. Index 3 is the
    // first file, after the three folders.
    EXPECT_EQ(entries[3].item, Item(Browser::File{folder / "9 x.flac"}));
    for (const auto& entry : entries)
        EXPECT_EQ(entry.property, Property::None) << entry.name;
}

TEST_F(BrowserListing, AFolderThatCannotBeListedGivesAWarningAndNoLines) {
    TestSupport::LogCapture log;
    // The folder was never made. The failure must end in an empty list and a log entry, not in an
    // exception.
    EXPECT_TRUE(browser().directoryEntries(userLib() / "gone").empty());
    EXPECT_THAT(log.out(), ::testing::HasSubstr("Warning:"));
    EXPECT_THAT(log.out(), ::testing::HasSubstr("directoryEntries"));
}

TEST_F(BrowserListing, NamesThatAreNotUtf8KeepTheirBytesInThePath) {
    // The bytes ff and fe never occur in valid UTF-8, so the name cannot be shown as it is on
    // disk.
    const std::string raw = "Kick \xff\xfe.wav";
    writeFile(userLib() / raw);
    const auto entries = browser().directoryEntries(userLib());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(g_utf8_validate(entries[0].name.c_str(), -1, nullptr)) << entries[0].name;
    // Only the readable start is pinned down; what stands in for the bad bytes is left open.
    EXPECT_EQ(entries[0].name.substr(0, 5), "Kick ");
    EXPECT_EQ(entries[0].item, Item(Browser::File{userLib() / raw}));
    // A path built from the repaired name would lead to no file, so the item must carry the raw
    // bytes.
    EXPECT_TRUE(fs::exists(std::get<Browser::File>(entries[0].item).path));

    // The byte e9 would have to be followed by continuation bytes, and "m" is none. The folder
    // does not exist either, yet its label must be valid text.
    browser().openFolder(userLib() / ("Dr\xe9ms"));
    EXPECT_TRUE(g_utf8_validate(browser().getLocationLabel().c_str(), -1, nullptr));
}

TEST_F(BrowserListing, TheRootListShowsTheStickOnlyWhileItHoldsAVisibleEntry) {
    const std::vector<std::string> withoutStick = {"Sample-Recordings", "Loop-Recordings", "User-Sample-Lib",
                                                   "Artists-Lib",       "Factory-Lib",     "Live-Sources"};
    EXPECT_EQ(namesOf(browser().getEntries()), withoutStick) << "the root list is shown at start";
    for (const char* folder : {"Recordings/Line-In and Microphone", "Recordings/Loops", "Recordings/Sessions",
                               "Recordings/Screen", "Bounces", "UserLib", "ArtistsLib", "FactoryLib"})
        EXPECT_TRUE(fs::is_directory(root() / folder)) << folder << " is made at start";

    writeFile(usb() / ".Trashes");
    // Asks for the root list afresh, because the main loop has not run and the shown list could
    // not have heard of the new file yet.
    EXPECT_EQ(namesOf(browser().rootEntries()), withoutStick) << "only hidden names on the stick";

    // The stick's monitor refreshes the shown root list once the main loop runs.
    fs::create_directory(usb() / "Samples");
    // Waits for seven lines: the six fixed rows and the stick.
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return namesOf(browser().getEntries()).size() == withoutStick.size() + 1; }, 10s));
    // The stick's row is inserted after User-Sample-Lib at index 2 and pushes Artists-Lib down to
    // index 4.
    EXPECT_EQ(browser().getEntries()[3].name, "USB-Stick");
    EXPECT_EQ(browser().getEntries()[3].item, Item(Browser::Directory{usb()}));

    // .Trashes is still on the stick, so the row must go although the folder is not empty.
    fs::remove(usb() / "Samples");
    ASSERT_TRUE(
        TestSupport::runMainLoopUntil([&] { return namesOf(browser().getEntries()) == withoutStick; }, 10s));
}

TEST_F(BrowserListing, CreatingOrDeletingAFileInTheShownFolderRefreshesTheList) {
    const fs::path folder = userLib() / "Drums";
    writeFile(folder / "kick.wav");
    browser().openFolder(folder);
    EXPECT_THAT(namesOf(browser().getEntries()), ElementsAre("kick"));

    writeFile(folder / "snare.wav");
    // No main loop has run since the write, so the monitor's event cannot have been delivered.
    EXPECT_THAT(namesOf(browser().getEntries()), ElementsAre("kick")) << "the list is kept until an event";
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 2; }, 10s));
    EXPECT_THAT(namesOf(browser().getEntries()), ElementsAre("kick", "snare"));

    fs::remove(folder / "kick.wav");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 1; }, 10s));
    EXPECT_THAT(namesOf(browser().getEntries()), ElementsAre("snare"));
}

TEST_F(BrowserListing, LinesInTheStickAreImportableAndReadImportingWhileCopied) {
    writeFile(usb() / "Pack" / "a.wav");
    // This path begins with the same characters as the stick's path, so a plain string prefix test
    // would take it for a part of the stick.
    writeFile(root() / "USB2" / "b.wav");
    writeFile(userLib() / "c.wav");

    EXPECT_EQ(browser().directoryEntries(usb())[0].property, Property::Importable);
    EXPECT_EQ(browser().directoryEntries(usb() / "Pack")[0].property, Property::Importable);
    EXPECT_EQ(browser().directoryEntries(root() / "USB2")[0].property, Property::None)
        << "a sibling is not inside";
    EXPECT_EQ(browser().directoryEntries(userLib())[0].property, Property::None);

    // Readers of the list hear of a job when it starts and when the reaper removes it.
    browser().openFolder(usb());
    // Declared before the watcher, so it outlives the computation that appends to it.
    std::vector<Property> seen;
    Reactive::Computations watcher;
    // The computation runs once when added, which records the first Importable. Reading the
    // entries in it makes it run again when they change.
    watcher.add([&] { seen.push_back(browser().getEntries().at(0).property); });
    // A copy, because the list it comes from changes while the import runs.
    const Entry pack = browser().getEntries().at(0);
    ASSERT_FALSE(browser().import(pack).empty());
    // Checked before the main loop runs, so the change to Importing has to be signalled within
    // import() itself.
    EXPECT_THAT(seen, ElementsAre(Property::Importable, Property::Importing));
    // The last value is Importing at this point, so the wait can end only with a further run of
    // the computation.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return seen.back() == Property::Importable; }, 10s));
    EXPECT_EQ(seen.back(), Property::Importable);
}

TEST_F(BrowserListing, LocationLabels) {
    writeFile(userLib() / "Drums" / "Kicks" / "k.wav");
    fs::create_directories(root() / "Elsewhere");
    struct Case {
        const char* name;
        Folder folder;
        std::string label;
    };
    // A label puts the row's name in place of the row's folder and appends the rest:
    // UserLib/Drums/Kicks reads /User-Sample-Lib/Drums/Kicks. Bounces and the debug folder have
    // such names too, though the root list does not show them. A folder below no row falls back to
    // its full path.
    const Case cases[] = {
        {.name = "root list", .folder = Browser::Root{}, .label = "/"},
        {.name = "live inputs", .folder = Browser::VirtualFolder{"Live-Sources"}, .label = "/Live-Sources"},
        {.name = "a root row's folder", .folder = Browser::Directory{userLib()}, .label = "/User-Sample-Lib"},
        {.name = "below a root row",
         .folder = Browser::Directory{userLib() / "Drums" / "Kicks"},
         .label = "/User-Sample-Lib/Drums/Kicks"},
        {.name = "a hidden row", .folder = Browser::Directory{root() / "Bounces"}, .label = "/User-Beats"},
        {.name = "the debug folder",
         .folder = Browser::Directory{graph.getDebugDir() / "x"},
         .label = "/Debug/x"},
        {.name = "outside every row",
         .folder = Browser::Directory{root() / "Elsewhere"},
         .label = (root() / "Elsewhere").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser().setFolder(c.folder, std::nullopt);
        EXPECT_EQ(browser().getLocationLabel(), c.label);
    }
}

TEST_F(BrowserListing, TheLineInRecordingsFolderIsRecognised) {
    browser().openFolder(root() / "Recordings" / "Line-In and Microphone");
    EXPECT_TRUE(browser().isInLineInRecording());
    // Loops has the same parent as the line-in folder, so lying below Recordings is not enough.
    browser().openFolder(root() / "Recordings" / "Loops");
    EXPECT_FALSE(browser().isInLineInRecording());
    // The live inputs are a virtual folder without a path, which must read as false and not fail.
    browser().setFolder(Browser::VirtualFolder{"Live-Sources"}, std::nullopt);
    EXPECT_FALSE(browser().isInLineInRecording());
}
}  // namespace BrowserTest
