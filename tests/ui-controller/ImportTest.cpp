// Import of files and folders from the USB stick into the user library.
#include "BrowserFixture.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "tools/Files.h"
#include "ui/controller/ImportJob.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>

namespace BrowserTest {
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Sees every sync of the copy threads; can hold the first copy of a file until the test lets go.
struct SyncSpy {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline std::vector<fs::path> synced;
    static inline bool holdFirstFile = false;
    static inline bool holding = false;

    static void observe(const fs::path& path) {
        std::unique_lock lock(mutex);
        synced.push_back(path);
        if (holdFirstFile && fs::is_regular_file(path)) {
            holdFirstFile = false;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [] { return !holding; });
        }
    }
};

class Import : public BrowserFixture {
protected:
    Import() {
        std::lock_guard lock(SyncSpy::mutex);
        SyncSpy::synced.clear();
        SyncSpy::holdFirstFile = false;
        SyncSpy::holding = false;
        Tools::Detail::setSyncObserver(&SyncSpy::observe);
    }
    ~Import() override { Tools::Detail::setSyncObserver(nullptr); }

    // The line of the stick's listing with that name.
    Entry line(const std::string& name, const fs::path& folder = {}) {
        for (const auto& entry : browser().directoryEntries(folder.empty() ? usb() : folder))
            if (entry.name == name)
                return entry;
        ADD_FAILURE() << "no line " << name;
        return {};
    }

    // Until the reaper has removed every job copying a line of the folder, the USB folder's by default.
    bool waitForJobs(const fs::path& folder = {}) {
        return TestSupport::runMainLoopUntil(
            [&] {
                for (const auto& entry : browser().directoryEntries(folder.empty() ? usb() : folder))
                    if (entry.property == Property::Importing)
                        return false;
                return true;
            },
            10s);
    }

    static std::set<std::string> filesBelow(const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }
};

TEST_F(Import, AFolderIsCopiedWithEveryFileByteForByteAndSynced) {
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>(i * 31));
    writeFile(usb() / "Pack" / "a.wav", binary);
    writeFile(usb() / "Pack" / "readme.txt", "read me");
    writeFile(usb() / "Pack" / ".hidden", "hidden");
    writeFile(usb() / "Pack" / "Sub" / "b.flac", binary.substr(100));

    const fs::path destination = browser().import(line("Pack"));
    EXPECT_EQ(destination.parent_path(), userLib());
    EXPECT_TRUE(
        std::regex_match(destination.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
        << destination;
    EXPECT_EQ(line("Pack").property, Property::Importing);
    ASSERT_TRUE(waitForJobs());

    EXPECT_EQ(filesBelow(destination),
              (std::set<std::string>{"a.wav", "readme.txt", ".hidden", "Sub/b.flac"}));
    for (const char* name : {"a.wav", "readme.txt", ".hidden", "Sub/b.flac"}) {
        EXPECT_EQ(readFile(destination / name), readFile(usb() / "Pack" / name)) << name;
        std::lock_guard lock(SyncSpy::mutex);
        EXPECT_THAT(SyncSpy::synced, ::testing::Contains(destination / name)) << name;
    }
    EXPECT_EQ(line("Pack").property, Property::Importable);
}

TEST_F(Import, AFileLandsUnderItsOwnNameAndTheOpenedFolderListsIt) {
    writeFile(usb() / "Kick.wav", "kick");
    const fs::path destination = browser().import(line("Kick"));
    browser().openFolder(destination);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 1; }, 10s));
    EXPECT_EQ(browser().getEntries()[0].item, Item(Browser::File{destination / "Kick.wav"}));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(destination / "Kick.wav"), "kick");
}

TEST_F(Import, OnlyImportableLinesStartAJob) {
    writeFile(usb() / "a.wav");
    writeFile(userLib() / "Mine" / "b.wav");
    ASSERT_FALSE(browser().import(line("a")).empty());
    const Entry importing = line("a");
    ASSERT_EQ(importing.property, Property::Importing);
    EXPECT_TRUE(browser().import(importing).empty()) << "a line being imported";
    EXPECT_TRUE(browser().import(line("b", userLib() / "Mine")).empty()) << "not on the stick";
    EXPECT_TRUE(browser()
                    .import({.name = "Guitar", .item = Browser::Guitar{}, .property = Property::Importable})
                    .empty())
        << "no path";
    ASSERT_TRUE(waitForJobs());
    size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(userLib()))
        ++folders;
    EXPECT_EQ(folders, 2u) << "Mine and the one import";
}

TEST_F(Import, CancelStopsBeforeTheNextEntryAndTheLineStaysImportingUntilReaped) {
    for (int i = 1; i <= 5; ++i)
        writeFile(usb() / "Pack" / (std::to_string(i) + ".wav"));
    {
        std::lock_guard lock(SyncSpy::mutex);
        SyncSpy::holdFirstFile = true;
    }
    const fs::path destination = browser().import(line("Pack"));
    {
        std::unique_lock lock(SyncSpy::mutex);
        ASSERT_TRUE(SyncSpy::changed.wait_for(lock, 10s, [] { return SyncSpy::holding; }));
    }
    browser().cancelJob(line("Pack"));
    EXPECT_EQ(line("Pack").property, Property::Importing) << "until the thread has ended";
    {
        std::lock_guard lock(SyncSpy::mutex);
        SyncSpy::holding = false;
        SyncSpy::changed.notify_all();
    }
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(filesBelow(destination).size(), 1u) << "what was copied stays, nothing more";
}

// The device mounts each stick elsewhere and links its mount point into the USB folder. Stick
// sda1 holds plain folders, links that stay on it and links that lead off it:
//
//   USB/sda1 -> media/sda1           USB/sdb1 -> media/sdb1 (b.wav)
//   media/sda1/Drums/kick.wav        media/sda1/Drums/self -> .     media/sda1/Drums/up -> ..
//   media/sda1/Loops/loop.wav        media/sda1/Favourites -> Drums
//   media/sda1/best.wav -> Loops/loop.wav                media/sda1/Other -> ../sdb1
//   media/sda1/secret.wav -> secret.wav beside media     media/sda1/Escape -> the root folder
class MountedSticks : public Import {
protected:
    MountedSticks() {
        writeFile(root() / "secret.wav", "not on the stick");
        writeFile(sda1() / "Drums" / "kick.wav", "kick");
        writeFile(sda1() / "Loops" / "loop.wav", "loop");
        writeFile(root() / "media" / "sdb1" / "b.wav", "b");
        fs::create_directory_symlink(".", sda1() / "Drums" / "self");
        fs::create_directory_symlink("..", sda1() / "Drums" / "up");
        fs::create_directory_symlink("Drums", sda1() / "Favourites");
        fs::create_symlink("Loops/loop.wav", sda1() / "best.wav");
        fs::create_symlink(root() / "secret.wav", sda1() / "secret.wav");
        fs::create_directory_symlink(root(), sda1() / "Escape");
        fs::create_directory_symlink("../sdb1", sda1() / "Other");
        for (const char* stick : {"sda1", "sdb1"})
            fs::create_directory_symlink(root() / "media" / stick, usb() / stick);
    }
    fs::path sda1() const { return root() / "media" / "sda1"; }
    fs::path stick() const { return usb() / "sda1"; }
    static std::string notImported(const fs::path& path, const std::string& reason) {
        return "Warning:  Not imported: \"" + path.string() + "\" " + reason + " \n";
    }
    static constexpr const char* kOffTheStick =
        "leads off its stick, and links are followed only on the stick";
    static constexpr const char* kLoop = "leads back into a folder being copied";
};

TEST_F(MountedSticks, LinesFollowTheSticksLinkAndLoseTheirButtonOffTheStick) {
    struct Case {
        fs::path folder;
        const char* name;
        Property property;
    };
    const Case cases[] = {
        {.folder = usb(), .name = "sda1", .property = Property::Importable},
        {.folder = usb(), .name = "sdb1", .property = Property::Importable},
        {.folder = stick(), .name = "Drums", .property = Property::Importable},
        {.folder = stick() / "Drums", .name = "kick", .property = Property::Importable},
        {.folder = stick(), .name = "Favourites", .property = Property::Importable},  // stays on the stick
        {.folder = stick() / "Favourites", .name = "kick", .property = Property::Importable},
        {.folder = stick(), .name = "best", .property = Property::Importable},
        {.folder = stick() / "Drums", .name = "up", .property = Property::Importable},  // the stick itself
        {.folder = stick(), .name = "secret", .property = Property::None},
        {.folder = stick(), .name = "Escape", .property = Property::None},
        {.folder = stick() / "Escape", .name = "secret", .property = Property::None},  // through Escape
        {.folder = stick(), .name = "Other", .property = Property::None},              // another stick
        {.folder = usb() / "sdb1", .name = "b", .property = Property::Importable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.folder / c.name).string());
        EXPECT_EQ(line(c.name, c.folder).property, c.property);
    }
    EXPECT_EQ(line("sda1").item, Item(Browser::Directory{stick()}));
    EXPECT_EQ(line("Favourites", stick()).item, Item(Browser::Directory{stick() / "Favourites"}));
}

TEST_F(MountedSticks, AStickIsCopiedWithTheLinksThatStayOnItAndSaysWhatItLeftOut) {
    TestSupport::SharedLogCapture log;  // the copy thread logs too
    const fs::path destination = browser().import(line("sda1"));
    ASSERT_FALSE(destination.empty());
    ASSERT_TRUE(waitForJobs()) << "a link loop must end";
    EXPECT_THAT(filesBelow(destination),
                UnorderedElementsAre("Drums/kick.wav", "Loops/loop.wav", "Favourites/kick.wav", "best.wav"));
    EXPECT_EQ(readFile(destination / "Favourites" / "kick.wav"), "kick");
    EXPECT_EQ(readFile(destination / "best.wav"), "loop");
    EXPECT_FALSE(fs::is_symlink(destination / "best.wav")) << "a copy, not a link";
    for (const fs::path& path : {stick() / "secret.wav", stick() / "Escape", stick() / "Other"})
        EXPECT_THAT(log.out(), HasSubstr(notImported(path, kOffTheStick))) << path;
    for (const fs::path& path : {stick() / "Drums" / "self", stick() / "Drums" / "up"})
        EXPECT_THAT(log.out(), HasSubstr(notImported(path, kLoop))) << path;

    const fs::path file = browser().import(line("kick", stick() / "Drums"));
    const fs::path linkedFile = browser().import(line("best", stick()));
    const fs::path linked = browser().import(line("Favourites", stick()));
    ASSERT_TRUE(waitForJobs(stick() / "Drums"));
    ASSERT_TRUE(waitForJobs(stick()));
    EXPECT_EQ(readFile(file / "kick.wav"), "kick");
    EXPECT_EQ(readFile(linkedFile / "best.wav"), "loop");
    // From Drums, "up" leads to the stick's top, which is not a folder being copied in this import.
    EXPECT_THAT(filesBelow(linked), UnorderedElementsAre("kick.wav", "up/Loops/loop.wav", "up/best.wav"));
}

TEST_F(MountedSticks, AnImportOfALinkOffTheStickMakesNoFolderAndSaysWhy) {
    const std::size_t foldersBefore = std::distance(fs::directory_iterator(userLib()), {});
    for (const char* name : {"secret", "Escape", "Other"}) {
        SCOPED_TRACE(name);
        const Entry entry = line(name, stick());
        TestSupport::LogCapture log;
        EXPECT_TRUE(
            browser().import({.name = name, .item = entry.item, .property = Property::Importable}).empty());
        EXPECT_THAT(log.out(), HasSubstr(notImported(*Browser::pathOf(entry.item), kOffTheStick)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(userLib()), {}), foldersBefore) << "no empty folder";
}

TEST_F(MountedSticks, AStickThatHoldsTheLibraryIsNotCopiedIntoItself) {
    fs::create_directory_symlink(root(), usb() / "Everything");
    TestSupport::SharedLogCapture log;
    const fs::path destination = browser().import(line("Everything"));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(destination / "media" / "sda1" / "Drums" / "kick.wav"), "kick");
    EXPECT_FALSE(fs::exists(destination / "UserLib" / destination.filename()));
    EXPECT_THAT(log.out(), HasSubstr(notImported(usb() / "Everything" / "UserLib" / destination.filename(),
                                                 "is the folder the import copies into")));
    EXPECT_THAT(log.out(), HasSubstr(notImported(usb() / "Everything" / "USB" / "Everything", kLoop)));
}

TEST_F(Import, LinksInAPlainFolderOnTheUsbFolderStayOnIt) {
    writeFile(usb() / "Loop" / "a.wav", "a");
    fs::create_directory_symlink(".", usb() / "Loop" / "self");
    fs::create_directory_symlink("..", usb() / "Loop" / "up");
    TestSupport::SharedLogCapture log;
    const fs::path loop = browser().import(line("Loop"));
    ASSERT_TRUE(waitForJobs()) << "a link loop must end";
    EXPECT_THAT(filesBelow(loop), UnorderedElementsAre("a.wav"));
    EXPECT_EQ(line("up", usb() / "Loop").property, Property::None) << "off the stick Loop, to the USB folder";
    EXPECT_THAT(log.out(), HasSubstr("Not imported: \"" + (usb() / "Loop" / "up").string() + "\" leads off"));
    EXPECT_THAT(log.out(),
                HasSubstr("Not imported: \"" + (usb() / "Loop" / "self").string() + "\" leads back"));

    // Told no stick, the copy follows no link at all.
    log.clear();
    Ui::ImportJob::import(usb() / "Loop" / "self", userLib() / "direct", std::stop_token());
    EXPECT_TRUE(filesBelow(userLib() / "direct").empty());
    EXPECT_THAT(log.out(), HasSubstr("Not imported: \"" + (usb() / "Loop" / "self").string() +
                                     "\" is a symbolic link, and links are not followed \n"));
}

TEST_F(Import, FoldersNestedTooDeeplyAreLeftOut) {
    fs::path folder = usb() / "Deep";
    for (int depth = 0; depth <= Ui::ImportJob::kMaxDepth + 3; ++depth) {
        writeFile(folder / "f.wav");
        folder /= "d";
    }
    const fs::path destination = userLib() / "deep";
    TestSupport::LogCapture log;
    Ui::ImportJob::import(usb() / "Deep", destination, std::stop_token());
    fs::path copied = destination;
    for (int depth = 0; depth <= Ui::ImportJob::kMaxDepth; ++depth) {
        EXPECT_TRUE(fs::exists(copied / "f.wav")) << depth;
        copied /= "d";
    }
    EXPECT_FALSE(fs::exists(copied));
    EXPECT_THAT(log.err(), HasSubstr("nested too deep"));
}

TEST_F(Import, TwoImportsInOneSecondGetFoldersOfTheirOwn) {
    writeFile(usb() / "A" / "same.wav", "from A");
    writeFile(usb() / "B" / "same.wav", "from B");
    const fs::path first = browser().import(line("A"));
    const fs::path second = browser().import(line("B"));
    ASSERT_NE(first, second);
    if (first.filename().string().size() == second.filename().string().size() - 4)
        EXPECT_EQ(second.filename().string(), first.filename().string() + " 001");
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(first / "same.wav"), "from A");
    EXPECT_EQ(readFile(second / "same.wav"), "from B");
}

TEST_F(Import, ADestinationThatCannotBeMadeIsReportedAndStartsNoJob) {
    writeFile(usb() / "a.wav");
    fs::remove_all(userLib());
    writeFile(userLib(), "a file where the library folder belongs");

    std::error_code error;
    EXPECT_TRUE(browser().import(line("a"), error).empty());
    EXPECT_TRUE(error);
    EXPECT_EQ(line("a").property, Property::Importable);
    EXPECT_THROW(browser().import(line("a")), fs::filesystem_error);
    EXPECT_EQ(line("a").property, Property::Importable);
}
}  // namespace BrowserTest
