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

    // Until the reaper has removed every job copying from the stick.
    bool waitForJobs() {
        return TestSupport::runMainLoopUntil(
            [&] {
                for (const auto& entry : browser().directoryEntries(usb()))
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

TEST_F(Import, LinksAreNeverFollowed) {
    writeFile(root() / "secret.wav", "not on the stick");
    writeFile(usb() / "Loop" / "a.wav", "a");
    fs::create_directory_symlink(".", usb() / "Loop" / "self");
    fs::create_directory_symlink("..", usb() / "Loop" / "up");
    fs::create_symlink(root() / "secret.wav", usb() / "Loop" / "secret.wav");
    fs::create_directory_symlink(root(), usb() / "Everything");

    TestSupport::SharedLogCapture log;  // the copy thread logs too
    const fs::path loop = browser().import(line("Loop"));
    ASSERT_TRUE(waitForJobs()) << "a link loop must end";
    EXPECT_THAT(filesBelow(loop), UnorderedElementsAre("a.wav"));
    for (const char* name : {"self", "up", "secret.wav"})
        EXPECT_THAT(log.out(), HasSubstr("Warning:  Not imported: \"" + (usb() / "Loop" / name).string() +
                                         "\" is a symbolic link, and links are not followed \n"))
            << name;

    // A linked folder is listed as a folder to browse and play from, without an import button, and
    // so is what it holds; an import asked for all the same makes no folder and says why.
    const Entry everything = line("Everything");
    EXPECT_TRUE(std::holds_alternative<Browser::Directory>(everything.item));
    EXPECT_EQ(everything.property, Property::None);
    EXPECT_EQ(line("secret", usb() / "Everything").property, Property::None) << "not on the stick";
    EXPECT_EQ(line("secret", usb() / "Loop").property, Property::None) << "a link";
    EXPECT_EQ(line("a", usb() / "Loop").property, Property::Importable);
    const std::size_t foldersBefore = std::distance(fs::directory_iterator(userLib()), {});
    log.clear();
    EXPECT_TRUE(browser()
                    .import({.name = "Everything", .item = everything.item, .property = Property::Importable})
                    .empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(userLib()), {}), foldersBefore) << "no empty folder";
    EXPECT_THAT(log.out(), HasSubstr("Not imported: \"" + (usb() / "Everything").string() +
                                     "\" is a symbolic link, and links are not followed \n"));
    log.clear();
    Ui::ImportJob::import(usb() / "Everything", userLib() / "direct", std::stop_token());
    EXPECT_TRUE(filesBelow(userLib() / "direct").empty());
    EXPECT_THAT(log.out(),
                HasSubstr("Not imported: \"" + (usb() / "Everything").string() + "\" is a symbolic link"));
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
