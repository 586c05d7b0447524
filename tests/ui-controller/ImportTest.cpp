// Import of files and folders from the USB stick into the user library.
#include "BrowserFixture.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "tools/Files.h"
#include "ui/controller/ImportJob.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <regex>
#include <set>

namespace BrowserTest {
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Sees every sync of the copy threads; can hold the first copy of a file until the test lets go.
struct SyncSpy {
    // Guards synced, holdFirstFile and holding, which the copy threads change in observe while the
    // test thread reads and resets them.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline std::vector<fs::path> synced;
    // Works once: a test sets it before it starts an import, and observe clears it at the first
    // regular file, so later files pass without a stop.
    static inline bool holdFirstFile = false;
    // True while a copy thread is parked in observe. The thread sets it, the test clears it, and
    // each side notifies `changed` after doing so.
    static inline bool holding = false;

    static void observe(const fs::path& path) {
        std::unique_lock lock(mutex);
        synced.push_back(path);
        // Other paths, such as folders, are recorded but do not park the thread, so a held copy
        // has one whole file behind it.
        if (holdFirstFile && fs::is_regular_file(path)) {
            holdFirstFile = false;
            holding = true;
            changed.notify_all();
            // Waiting releases the mutex, so the test can see `holding` and clear it. A test that
            // arms the hold must also let go, or the copy thread stays here and its job never
            // ends.
            changed.wait(lock, [] { return !holding; });
        }
    }
};

class Import : public BrowserFixture {
protected:
    // The spy's fields are static and outlive a test. They are cleared before the observer goes
    // in, since a path or a hold left by an earlier test would otherwise count in this one.
    Import() {
        std::lock_guard lock(SyncSpy::mutex);
        SyncSpy::synced.clear();
        SyncSpy::holdFirstFile = false;
        SyncSpy::holding = false;
        Tools::Detail::setSyncObserver(&SyncSpy::observe);
    }
    // Runs before the base fixture is torn down, and also when an assertion has ended the test
    // early, so no later test is watched by accident.
    ~Import() override { Tools::Detail::setSyncObserver(nullptr); }

    // The line of the stick's listing with that name.
    Entry line(const std::string& name, const fs::path& folder = {}) {
        // Lists the folder anew on each call, so the property is that of this moment. An entry
        // kept from an earlier call does not change when its job starts or ends.
        for (const auto& entry : browser().directoryEntries(folder.empty() ? usb() : folder))
            if (entry.name == name)
                return entry;
        // A function that returns a value cannot use a fatal assertion, so the failure is recorded
        // and an empty entry goes back; the test runs on and fails at the end.
        ADD_FAILURE() << "no line " << name;
        return {};
    }

    // Until the reaper has removed every job copying a line of the folder, the USB folder's by default.
    bool waitForJobs(const fs::path& folder = {}) {
        // Each poll lists the folder again while the main loop runs. Only lines directly in that
        // folder are seen, so jobs started from lines of another folder need a call of their own.
        // False means that a line was still importing when the time ran out.
        return TestSupport::runMainLoopUntil(
            [&] {
                for (const auto& entry : browser().directoryEntries(folder.empty() ? usb() : folder))
                    if (entry.property == Property::Importing)
                        return false;
                return true;
            },
            10s);
    }

    // Paths are relative to the folder, so a source and its copy can be compared directly. Folders
    // are not listed, an empty one therefore leaves no trace here, and links to folders are not
    // entered. A folder that does not exist throws.
    static std::set<std::string> filesBelow(const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }
};

TEST_F(Import, AFolderIsCopiedWithEveryFileByteForByteAndSynced) {
    // Because 31 is odd, i * 31 runs through all 256 byte values before it repeats, so zero bytes
    // and line ends are in the data and a copy that treats it as text would show.
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary.push_back(static_cast<char>(i * 31));
    writeFile(usb() / "Pack" / "a.wav", binary);
    writeFile(usb() / "Pack" / "readme.txt", "read me");
    writeFile(usb() / "Pack" / ".hidden", "hidden");
    writeFile(usb() / "Pack" / "Sub" / "b.flac", binary.substr(100));

    const fs::path destination = browser().import(line("Pack"));
    EXPECT_EQ(destination.parent_path(), userLib());
    // The whole name has to match, so a suffix after the seconds would fail here. The library
    // holds no earlier import in this test, so none is needed.
    EXPECT_TRUE(
        std::regex_match(destination.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
        << destination;
    // Looked at before the main loop runs again: the line stays Importing until the job is reaped,
    // not merely until the copy is done.
    EXPECT_EQ(line("Pack").property, Property::Importing);
    ASSERT_TRUE(waitForJobs());

    EXPECT_EQ(filesBelow(destination),
              (std::set<std::string>{"a.wav", "readme.txt", ".hidden", "Sub/b.flac"}));
    for (const char* name : {"a.wav", "readme.txt", ".hidden", "Sub/b.flac"}) {
        EXPECT_EQ(readFile(destination / name), readFile(usb() / "Pack" / name)) << name;
        // The path looked for is the one in the library: it is the copy that has to reach the
        // disk, not the source.
        std::lock_guard lock(SyncSpy::mutex);
        EXPECT_THAT(SyncSpy::synced, ::testing::Contains(destination / name)) << name;
    }
    EXPECT_EQ(line("Pack").property, Property::Importable);
}

TEST_F(Import, AFileLandsUnderItsOwnNameAndTheOpenedFolderListsIt) {
    writeFile(usb() / "Kick.wav", "kick");
    const fs::path destination = browser().import(line("Kick"));
    browser().openFolder(destination);
    // The folder is opened while the copy may still be running, so its list can be empty at first.
    // The main loop runs until the file turns up in it.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return browser().getEntries().size() == 1; }, 10s));
    EXPECT_EQ(browser().getEntries()[0].item, Item(Browser::File{destination / "Kick.wav"}));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(destination / "Kick.wav"), "kick");
}

TEST_F(Import, OnlyImportableLinesStartAJob) {
    writeFile(usb() / "a.wav");
    writeFile(userLib() / "Mine" / "b.wav");
    ASSERT_FALSE(browser().import(line("a")).empty());
    // Listed after the import began, so it carries Importing, and handing it back tries the same
    // line a second time.
    const Entry importing = line("a");
    ASSERT_EQ(importing.property, Property::Importing);
    EXPECT_TRUE(browser().import(importing).empty()) << "a line being imported";
    EXPECT_TRUE(browser().import(line("b", userLib() / "Mine")).empty()) << "not on the stick";
    // The property is set to Importable by hand, so the lack of a path is the one thing left to
    // refuse it for.
    EXPECT_TRUE(browser()
                    .import({.name = "Guitar", .item = Browser::Guitar{}, .property = Property::Importable})
                    .empty())
        << "no path";
    ASSERT_TRUE(waitForJobs());
    // Counts what lies directly in the library. A refused import that had already made its folder
    // would raise the count above two.
    size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(userLib()))
        ++folders;
    EXPECT_EQ(folders, 2u) << "Mine and the one import";
}

TEST_F(Import, CancelStopsBeforeTheNextEntryAndTheLineStaysImportingUntilReaped) {
    for (int i = 1; i <= 5; ++i)
        writeFile(usb() / "Pack" / (std::to_string(i) + ".wav"));
    {
        // Armed before the import starts; afterwards the copy thread could already be past its
        // first file and would not stop.
        std::lock_guard lock(SyncSpy::mutex);
        SyncSpy::holdFirstFile = true;
    }
    const fs::path destination = browser().import(line("Pack"));
    {
        std::unique_lock lock(SyncSpy::mutex);
        // From here on the thread is parked with one file copied and synced. The time limit turns
        // a copy that never gets there into a failure instead of a hang.
        ASSERT_TRUE(SyncSpy::changed.wait_for(lock, 10s, [] { return SyncSpy::holding; }));
    }
    // Cancelled while the thread is parked, so it cannot have begun the second file. That makes
    // the count of one below exact, whichever of the five files came first.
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
    // The files are written first, since writing them makes the folders that the links are put
    // into. A relative target counts from the folder holding the link: "../sdb1" in media/sda1
    // means media/sdb1.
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
    // The real folder of the stick, used to build it. stick() is the same folder seen through its
    // link in the USB folder, and that is the path which lines and warnings carry.
    fs::path sda1() const { return root() / "media" / "sda1"; }
    fs::path stick() const { return usb() / "sda1"; }
    // A whole log line with its blank before the line end, so a match also proves that nothing
    // follows the reason.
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
    // The folders are given as they are browsed, with the links unresolved. What counts is where
    // the full path ends up: Drums/up resolves to the top of sda1 and keeps its button, while
    // Escape/secret is a plain file that lies outside the stick.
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
    // Items keep the path walked through the links instead of the target, so a later import still
    // knows by which stick the line was reached.
    EXPECT_EQ(line("sda1").item, Item(Browser::Directory{stick()}));
    EXPECT_EQ(line("Favourites", stick()).item, Item(Browser::Directory{stick() / "Favourites"}));
}

TEST_F(MountedSticks, AStickIsCopiedWithTheLinksThatStayOnItAndSaysWhatItLeftOut) {
    TestSupport::SharedLogCapture log;  // the copy thread logs too
    const fs::path destination = browser().import(line("sda1"));
    ASSERT_FALSE(destination.empty());
    ASSERT_TRUE(waitForJobs()) << "a link loop must end";
    // Favourites leads to Drums, so kick.wav arrives under both names. Repeating a folder is
    // allowed; only entering one that is still being copied higher up is not, which is why self
    // and up are left out. The match is exact, so a file from beyond the stick would fail it too.
    EXPECT_THAT(filesBelow(destination),
                UnorderedElementsAre("Drums/kick.wav", "Loops/loop.wav", "Favourites/kick.wav", "best.wav"));
    EXPECT_EQ(readFile(destination / "Favourites" / "kick.wav"), "kick");
    EXPECT_EQ(readFile(destination / "best.wav"), "loop");
    EXPECT_FALSE(fs::is_symlink(destination / "best.wav")) << "a copy, not a link";
    for (const fs::path& path : {stick() / "secret.wav", stick() / "Escape", stick() / "Other"})
        EXPECT_THAT(log.out(), HasSubstr(notImported(path, kOffTheStick))) << path;
    for (const fs::path& path : {stick() / "Drums" / "self", stick() / "Drums" / "up"})
        EXPECT_THAT(log.out(), HasSubstr(notImported(path, kLoop))) << path;

    // Three jobs run side by side. kick is listed in Drums, the other two at the top of the stick,
    // hence the two waits below.
    const fs::path file = browser().import(line("kick", stick() / "Drums"));
    const fs::path linkedFile = browser().import(line("best", stick()));
    // The copy starts in Drums and climbs to the top of the stick through up. There, Drums and
    // Favourites lead back to the folder the copy began in and are skipped, which leaves Loops and
    // best.wav.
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
        // The listing gives these lines the property None. Importable is forced here so that the
        // refusal has to come from the check of the link inside import.
        EXPECT_TRUE(
            browser().import({.name = name, .item = entry.item, .property = Property::Importable}).empty());
        EXPECT_THAT(log.out(), HasSubstr(notImported(*Browser::pathOf(entry.item), kOffTheStick)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(userLib()), {}), foldersBefore) << "no empty folder";
}

TEST_F(MountedSticks, AStickThatHoldsTheLibraryIsNotCopiedIntoItself) {
    // The root folder holds the library, the USB folder and media, so this stick contains both the
    // place the import writes to and the link it was entered by.
    fs::create_directory_symlink(root(), usb() / "Everything");
    TestSupport::SharedLogCapture log;
    const fs::path destination = browser().import(line("Everything"));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(destination / "media" / "sda1" / "Drums" / "kick.wav"), "kick");
    // Without the exception for its own destination, the copy would find the files it has just
    // written and copy them again, one level deeper each time.
    EXPECT_FALSE(fs::exists(destination / "UserLib" / destination.filename()));
    EXPECT_THAT(log.out(), HasSubstr(notImported(usb() / "Everything" / "UserLib" / destination.filename(),
                                                 "is the folder the import copies into")));
    // USB/Everything inside the stick leads to the root folder once more, which is where this copy
    // started, so it is caught as a loop.
    EXPECT_THAT(log.out(), HasSubstr(notImported(usb() / "Everything" / "USB" / "Everything", kLoop)));
}

TEST_F(Import, LinksInAPlainFolderOnTheUsbFolderStayOnIt) {
    writeFile(usb() / "Loop" / "a.wav", "a");
    fs::create_directory_symlink(".", usb() / "Loop" / "self");
    fs::create_directory_symlink("..", usb() / "Loop" / "up");
    TestSupport::SharedLogCapture log;
    // Loop is a real folder and no link, so it counts as a stick of its own: self stays on it but
    // loops, and up leaves it.
    const fs::path loop = browser().import(line("Loop"));
    ASSERT_TRUE(waitForJobs()) << "a link loop must end";
    EXPECT_THAT(filesBelow(loop), UnorderedElementsAre("a.wav"));
    EXPECT_EQ(line("up", usb() / "Loop").property, Property::None) << "off the stick Loop, to the USB folder";
    EXPECT_THAT(log.out(), HasSubstr("Not imported: \"" + (usb() / "Loop" / "up").string() + "\" leads off"));
    EXPECT_THAT(log.out(),
                HasSubstr("Not imported: \"" + (usb() / "Loop" / "self").string() + "\" leads back"));

    // Told no stick, the copy follows no link at all.
    log.clear();
    // Called directly, so it copies on this thread and is done when it returns. The source is
    // itself a link, and with no stick given even a link to its own folder is refused.
    Ui::ImportJob::import(usb() / "Loop" / "self", userLib() / "direct", std::stop_token());
    // filesBelow throws for a missing folder, so this also shows that the destination was made
    // although nothing went into it.
    EXPECT_TRUE(filesBelow(userLib() / "direct").empty());
    EXPECT_THAT(log.out(), HasSubstr("Not imported: \"" + (usb() / "Loop" / "self").string() +
                                     "\" is a symbolic link, and links are not followed \n"));
}

TEST_F(Import, FoldersNestedTooDeeplyAreLeftOut) {
    fs::path folder = usb() / "Deep";
    // Builds levels 0 to kMaxDepth + 3, each with a file, so three levels lie beyond the limit.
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
    // `copied` now names level kMaxDepth + 1. The folder itself must be missing, not just its
    // file.
    EXPECT_FALSE(fs::exists(copied));
    // This message goes to the error output, unlike the warnings about links, which the other
    // tests find in out().
    EXPECT_THAT(log.err(), HasSubstr("nested too deep"));
}

TEST_F(Import, TwoImportsInOneSecondGetFoldersOfTheirOwn) {
    writeFile(usb() / "A" / "same.wav", "from A");
    writeFile(usb() / "B" / "same.wav", "from B");
    const fs::path first = browser().import(line("A"));
    const fs::path second = browser().import(line("B"));
    ASSERT_NE(first, second);
    // Holds when both imports fell into the same second: the first name has 19 characters and the
    // second 23, with " 001" at its end. If the clock moved on in between, both have 19 and there
    // is no suffix to check.
    if (first.filename().string().size() == second.filename().string().size() - 4) {
        EXPECT_EQ(second.filename().string(), first.filename().string() + " 001");
    }
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(readFile(first / "same.wav"), "from A");
    EXPECT_EQ(readFile(second / "same.wav"), "from B");
}

// Stands in for statvfs, which no test can make report a full disk: the stick holds `stickUsed`
// bytes in use, the library's file system has `libraryFree` bytes free less the files below the
// library, each file taking whole fragments of 4096 bytes.
struct FakeSpace {
    static constexpr std::uintmax_t kFragment = 4096;
    // Atomic, like libraryFree, because the test sets it while measure may read it on a copy
    // thread. `library` is a plain path and has to be set before a job starts.
    static inline std::atomic<std::uintmax_t> stickUsed{0};
    static inline std::atomic<std::uintmax_t> libraryFree{0};
    static inline fs::path library;

    static std::uintmax_t taken(std::uintmax_t bytes) {
        // Rounds up to whole fragments: 10000 bytes give (10000 + 4095) / 4096 = 3 fragments, or
        // 12288 bytes. An empty file still takes one.
        return std::max<std::uintmax_t>(1, (bytes + kFragment - 1) / kFragment) * kFragment;
    }
    // With the folders, a fragment each, as the import counts them.
    static std::uintmax_t takenBelow(const fs::path& folder, bool withFolders = false) {
        // The folder passed in is not counted, only what lies below it.
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                bytes += taken(entry.file_size());
            else if (withFolders && entry.is_directory())
                bytes += kFragment;
        return bytes;
    }
    static std::optional<Ui::ImportDetail::FileSystemSpace> measure(const fs::path& path) {
        // A path that does not begin with the library's is taken for the stick. Its fragment of
        // 512 bytes differs from the library's, so sizes counted in the wrong unit would show.
        if (!path.string().starts_with(library.string()))
            return Ui::ImportDetail::FileSystemSpace{.used = stickUsed, .available = 0, .fragment = 512};
        // Counted anew at each call, so the free room shrinks as copies land: with libraryFree at
        // 20480, one file of 10000 bytes leaves 8192. The comparison below keeps the unsigned
        // difference from wrapping to a huge value once more is used than was free.
        const std::uintmax_t used = takenBelow(library);
        return Ui::ImportDetail::FileSystemSpace{
            .used = used, .available = libraryFree > used ? libraryFree - used : 0, .fragment = kFragment};
    }
};

class BoundedImport : public Import {
protected:
    // Both sizes start at 2^40 bytes, far above what these tests write, so neither limit stops an
    // import until a test lowers one. They are set before the meter is installed, which keeps it
    // from answering with values of an earlier test.
    BoundedImport() {
        FakeSpace::library = userLib();
        FakeSpace::stickUsed = std::uintmax_t{1} << 40;
        FakeSpace::libraryFree = std::uintmax_t{1} << 40;
        Ui::ImportDetail::setSpaceMeter(&FakeSpace::measure);
        // Nothing of the test graph stores them: documents of a small session.
        writeFile(settingsFile(), std::string(3000, ' '));
        writeFile(graph.getBeatLibraryPath(), std::string(50000, ' '));
    }
    ~BoundedImport() override { Ui::ImportDetail::setSpaceMeter(nullptr); }

    fs::path settingsFile() const { return graph.getSettingsDirPath() / "settings.json"; }
    fs::path stateFile() const { return graph.getStateFilePath(); }
    // A state file of that size, as a session of many long sample paths leaves it.
    void stateOf(std::uintmax_t bytes) const {
        // Writing makes the file, resizing gives it its length, so even 100 MiB need no buffer of
        // that size in the test.
        writeFile(stateFile(), "");
        fs::resize_file(stateFile(), bytes);
    }
    // What the card keeps free for the documents as they stand: each twice, at most at its cap,
    // and the margin.
    std::uintmax_t reserveNow() const {
        // Counts the reserve apart from the import, so that tests can place the free space to the
        // byte and name the figure in the warning. With no state file, settings of 3000 bytes and
        // a beat library of 50000 add 106000 to the margin while both are below their caps.
        std::uintmax_t bytes = Ui::ImportJob::kReserveMarginBytes;
        for (const auto& [document, cap] : {std::pair{stateFile(), Tools::kMaxDocumentBytes},
                                            std::pair{settingsFile(), Tools::kMaxDocumentBytes},
                                            std::pair{graph.getBeatLibraryPath(), Tools::kMaxBeatLibraryBytes}}) {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(document, error);
            // For a missing file file_size returns the largest possible value, which min would
            // turn into the full cap; the check for an error makes it count as nothing.
            bytes += error ? 0 : 2 * std::min(size, cap);
        }
        return bytes;
    }

    static std::string stopped(const fs::path& path, const std::string& reason) {
        return "Warning:  Import stopped: \"" + path.string() + "\" " + reason +
               "; the files copied so far are kept \n";
    }
    static std::string overStick(std::uintmax_t used) {
        return "would copy more than the " + std::to_string(used) + " bytes in use on its stick";
    }
    static std::string overReserve(std::uintmax_t reserve) {
        return "would leave less than the " + std::to_string(reserve) +
               " bytes kept free for storing the state, the settings and the beat library";
    }
};

// Folders 01 to 16 on the stick Chain, each but the last with two links to the next, the last with
// one sample: without a bound on bytes, the sample would be copied 2^15 times.
TEST_F(BoundedImport, LinksThatReachAFolderManyTimesCopyNoMoreThanTheStickHoldsInUse) {
    const fs::path chain = usb() / "Chain";
    const auto name = [](int i) { return (i < 10 ? "0" : "") + std::to_string(i); };
    // The target is read from the folder holding the link, so 01/a leads to Chain/02. A link may
    // be made before its target exists; the next round creates it, and writing the sample creates
    // 16.
    for (int i = 1; i < 16; ++i) {
        fs::create_directories(chain / name(i));
        for (const char* link : {"a", "b"})
            fs::create_directory_symlink("../" + name(i + 1), chain / name(i) / link);
    }
    const std::string sample(10000, 's');
    writeFile(chain / "16" / "loop.wav", sample);
    // 262144 bytes. A sample takes 12288 of them where it lands, so at most 21 copies fit, and
    // fewer in fact because each folder on the way costs a fragment as well.
    FakeSpace::stickUsed = std::uintmax_t{256} << 10;

    TestSupport::SharedLogCapture log;
    // Chain is a plain folder in the USB folder and so the stick. The links between its folders
    // stay on it, and the limit on bytes is what has to end this copy.
    const fs::path destination = browser().import(line("01", chain));
    ASSERT_FALSE(destination.empty());
    ASSERT_TRUE(waitForJobs(chain)) << "the copy must end long before 2^15 samples";

    // Folders are included: the copy makes a great many of them on its way to the samples, and
    // counting files alone would hide that.
    EXPECT_LE(FakeSpace::takenBelow(destination, true), FakeSpace::stickUsed);
    std::size_t copies = 0;
    for (const std::string& file : filesBelow(destination)) {
        EXPECT_EQ(readFile(destination / file), sample) << file;
        ++copies;
    }
    EXPECT_GT(copies, 0u);
    EXPECT_LT(copies, 100u);
    EXPECT_THAT(log.out(), HasSubstr("Warning:  Import stopped: \"" + chain.string()));
    EXPECT_THAT(log.out(),
                HasSubstr(overStick(FakeSpace::stickUsed) + "; the files copied so far are kept \n"));
    EXPECT_EQ(line("01", chain).property, Property::Importable) << "the job has ended";
    EXPECT_EQ(browser().getImportMessage(), "Import stopped: links repeat the same files");
}

// The stick Stick holds the folder Samples with six files of 10000 bytes (three fragments of 4096
// each where they land) and a folder inside it; no links. However few bytes its file system says it
// holds in use, what it holds is copied whole: only what is reached a second time is bounded.
TEST_F(BoundedImport, AStickWithoutLinksImportsEveryFileWhateverItsBytesInUse) {
    constexpr std::uintmax_t kFile = 3 * FakeSpace::kFragment;
    for (int i = 1; i <= 6; ++i)
        writeFile(usb() / "Stick" / "Samples" / (std::to_string(i) + ".wav"),
                  std::string(10000, static_cast<char>('0' + i)));
    writeFile(usb() / "Stick" / "Samples" / "Kit" / "kick.wav", std::string(10000, 'k'));
    struct Case {
        const char* what;
        std::uintmax_t stickUsed;
    };
    // Seven files take 7 * 12288 = 86016 bytes in the library, so the first case leaves nothing
    // for the folders Samples and Kit. In the second, each file takes 20 clusters of 512, or 10240
    // bytes, and the total of 71680 is less than the copies need.
    const Case cases[] = {
        {.what = "its files alone fill the bytes in use, as they take them where they land", .stickUsed = 7 * kFile},
        {.what = "in clusters smaller than the library's fragments", .stickUsed = 7 * 10240},
        {.what = "its file system tells nothing in use", .stickUsed = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpace::stickUsed = c.stickUsed;
        TestSupport::SharedLogCapture log;
        const fs::path destination = browser().import(line("Stick"));
        ASSERT_FALSE(destination.empty());
        ASSERT_TRUE(waitForJobs());
        // Each case imports the whole stick again into a new folder. The library's free space
        // stays at 2^40 bytes, so only the stick's figure could cut a copy short.
        EXPECT_EQ(filesBelow(destination), filesBelow(usb() / "Stick"));
        for (const std::string& file : filesBelow(destination))
            EXPECT_EQ(readFile(destination / file), readFile(usb() / "Stick" / file)) << file;
        EXPECT_THAT(log.out(), ::testing::Not(HasSubstr("Import stopped")));
        EXPECT_EQ(browser().getImportMessage(), "");
    }
}

// Pack holds five files of 10000 bytes; each takes 12288 bytes, three fragments. The documents are
// small (settings and beat library of a short session, no state file yet) unless a case says.
TEST_F(BoundedImport, TheCardKeepsRoomForTheDocumentsAsTheyStandAndSaysWhenItIsFull) {
    constexpr std::uintmax_t kFile = 3 * FakeSpace::kFragment;
    constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;
    for (int i = 1; i <= 5; ++i)
        writeFile(usb() / "Pack" / (std::to_string(i) + ".wav"),
                  std::string(10000, static_cast<char>('0' + i)));
    writeFile(usb() / "Kick.wav", std::string(100000, 'k'));  // 25 fragments
    constexpr std::uintmax_t kKick = 25 * FakeSpace::kFragment;
    struct Case {
        const char* what;
        std::uintmax_t stateBytes;  // 0: none
        const char* line;
        std::uintmax_t freeBeyondReserve;  // beside what earlier cases left in the library
        std::size_t copied;
        bool full;
    };
    // An exact fit is allowed, one byte less is not. With 3 * kFile - 1 beyond the reserve, two
    // files leave 12287 bytes and the third needs 12288. In the last case a state file counted at
    // its full size would push the reserve up and keep Kick out.
    const Case cases[] = {
        {.what = "a small file on a nearly full card, the documents small",
         .stateBytes = 0, .line = "Kick", .freeBeyondReserve = kKick, .copied = 1, .full = false},
        {.what = "the reserve left after the last",
         .stateBytes = 20000, .line = "Pack", .freeBeyondReserve = 5 * kFile, .copied = 5, .full = false},
        {.what = "room for two beside the documents",
         .stateBytes = 20000, .line = "Pack", .freeBeyondReserve = 3 * kFile - 1, .copied = 2, .full = true},
        {.what = "the small file would eat the room of a large state file",
         .stateBytes = 8 * kMiB, .line = "Kick", .freeBeyondReserve = kKick - 1, .copied = 0, .full = true},
        {.what = "a state file beyond its cap counts at its cap",
         .stateBytes = 100 * kMiB, .line = "Kick", .freeBeyondReserve = kKick, .copied = 1, .full = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The state file is put in place before the reserve is worked out, since its size is part
        // of the reserve.
        if (c.stateBytes)
            stateOf(c.stateBytes);
        else
            fs::remove(stateFile());
        const std::uintmax_t reserve = reserveNow();
        // measure takes the files already in the library off libraryFree, so they are added here.
        // The import then starts with exactly the reserve plus freeBeyondReserve available,
        // whatever earlier cases left behind.
        FakeSpace::libraryFree = FakeSpace::takenBelow(userLib()) + reserve + c.freeBeyondReserve;
        TestSupport::SharedLogCapture log;
        const fs::path destination = browser().import(line(c.line));
        ASSERT_FALSE(destination.empty());
        ASSERT_TRUE(waitForJobs());
        const auto files = filesBelow(destination);
        EXPECT_EQ(files.size(), c.copied);
        // Kick lies directly in the USB folder and the files of Pack one level down. The
        // std::string makes this a comparison of text, not of pointers.
        const fs::path from = c.line == std::string("Pack") ? usb() / "Pack" : usb();
        for (const std::string& file : files)
            EXPECT_EQ(readFile(destination / file), readFile(from / file)) << file;
        EXPECT_TRUE(fs::is_directory(destination)) << "the folder stays, also when empty";
        if (c.full) {
            // The order in which a folder is read is not fixed, so which file the import stopped
            // at is left open and only the start of its path is checked.
            EXPECT_THAT(log.out(), HasSubstr("Warning:  Import stopped: \"" + usb().string() + "/"));
            EXPECT_THAT(log.out(), HasSubstr(overReserve(reserve) + "; the files copied so far are kept \n"));
            EXPECT_EQ(browser().getImportMessage(), "Import stopped: the card is full");
        } else {
            EXPECT_THAT(log.out(), ::testing::Not(HasSubstr("Import stopped")));
            EXPECT_EQ(browser().getImportMessage(), "");
        }
    }
}

TEST_F(BoundedImport, TheReasonStaysUntilTheBrowserMovesOnOrAnotherImportStarts) {
    writeFile(usb() / "Kick.wav", std::string(10000, 'k'));
    writeFile(usb() / "Snare.wav", std::string(10000, 's'));
    // One fragment of 4096 bytes beyond the reserve, while Kick needs three, so the import makes
    // its folder and stops before the first file.
    FakeSpace::libraryFree = reserveNow() + FakeSpace::kFragment;
    const fs::path destination = browser().import(line("Kick"));
    browser().openFolder(destination);
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(browser().getImportMessage(), "Import stopped: the card is full");
    // Opening the folder that is already open is no move, so the message has to survive it.
    browser().openFolder(destination);
    EXPECT_EQ(browser().getImportMessage(), "Import stopped: the card is full") << "still there";

    browser().up();
    EXPECT_EQ(browser().getImportMessage(), "") << "moved on";

    ASSERT_FALSE(browser().import(line("Kick")).empty());
    ASSERT_TRUE(waitForJobs());
    ASSERT_EQ(browser().getImportMessage(), "Import stopped: the card is full");
    // Kick was refused for space alone; with plenty of it Snare is copied in full, and no new
    // message can take the place of the old one.
    FakeSpace::libraryFree = std::uintmax_t{1} << 40;
    browser().import(line("Snare"));
    // Checked before the main loop runs, so it is the start of the import that clears the message
    // and not its end.
    EXPECT_EQ(browser().getImportMessage(), "") << "a new import";
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(browser().getImportMessage(), "") << "which copied all";
}

// Files of `bytes` bytes, each of its own byte, in the folder: more than a small card takes.
std::vector<std::string> writePack(const fs::path& folder, int count, std::size_t bytes) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(std::to_string(i) + ".wav");
        writeFile(folder / names.back(), std::string(bytes, static_cast<char>('a' + i)));
    }
    return names;
}

// On a real ext4 card, with the real measure of its free space: the import stops where the room the
// documents need begins, that room is truly free once the copies are on disk (the card's own blocks
// for folders, extents and the journal included), and the documents can be stored in it.
TEST_F(Import, OnARealCardTheImportStopsAtTheDocumentsRoomAndLeavesItFree) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    TestSupport::SmallDisk card(64 * kMiB, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(card);
    const fs::path state = card / "state.json";
    writeFile(state, std::string(4 * kMiB, '{'));
    // The state file of 4 MiB counts twice, which gives the 8 MiB beside the margin.
    const std::uintmax_t reserve = Ui::ImportJob::destinationReserve({{.path = state}});
    ASSERT_EQ(reserve, Ui::ImportJob::kReserveMarginBytes + 8 * kMiB);
    ASSERT_GT(card.freeBytes(), reserve + 6 * kMiB) << "the card takes a file beside the reserve";
    const TestSupport::TempDir stick;
    // One file more than the free space could hold even without a reserve: 50 MiB free would give
    // 8 + 1 files, or 54 MiB. The stick lies outside the card, so the pack itself uses none of its
    // space.
    const auto names = writePack(stick / "Pack", int(card.freeBytes() / (6 * kMiB)) + 1, 6 * kMiB);

    TestSupport::SharedLogCapture log;
    const fs::path destination = card / "UserLib" / "import";
    // This fixture installs no meter of its own, so the free space is the card's real one. The
    // call runs on this thread and returns the message the browser would show.
    EXPECT_EQ(Ui::ImportJob::import(stick / "Pack", destination, std::stop_token(), {}, reserve),
              "Import stopped: the card is full");
    const auto copied = filesBelow(destination);
    EXPECT_GE(copied.size(), 1u);
    EXPECT_LT(copied.size(), names.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, several MiB each,
    // when they differ.
    for (const std::string& file : copied)
        EXPECT_TRUE(readFile(destination / file) == readFile(stick / "Pack" / file)) << file;
    EXPECT_THAT(log.out(), HasSubstr(" bytes kept free for storing the state, the settings and the beat library"));
    EXPECT_GE(card.freeBytes(), reserve) << "the documents' room is free";
    EXPECT_GE(card.freeBytes(), 6 * kMiB) << "the next file was held back by the reserve, not by the card";
    // A store writes the new text beside the old file; twice the state's size fits.
    EXPECT_TRUE(Tools::writeFileAtomically(state, std::string(8 * kMiB, '[')));
    EXPECT_EQ(fs::file_size(state), 8 * kMiB);
}

// The free space said is plenty, but the card itself runs full during a copy (another writer took
// it meanwhile): the file cut off is removed, not left half, and the import stops there.
TEST_F(BoundedImport, ACardThatRunsFullDuringACopyKeepsNoPartOfTheFileAndStops) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    TestSupport::SmallDisk card(16 * kMiB, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(card);
    // Makes the meter answer for the card as the library, with 2^40 bytes free. Together with the
    // reserve of 0 below, nothing but the card's own write error can end the import.
    FakeSpace::library = card.path();
    const TestSupport::TempDir stick;
    // Two files more than fit by plain division: with 14 MiB free, 4 + 2 files. At most four land,
    // the fifth can be the one cut off, and the sixth shows whether the import really stopped.
    const auto names = writePack(stick / "Pack", int(card.freeBytes() / (3 * kMiB)) + 2, 3 * kMiB);

    TestSupport::SharedLogCapture log;
    const fs::path destination = card / "import";
    EXPECT_EQ(Ui::ImportJob::import(stick / "Pack", destination, std::stop_token(), {}, 0),
              "Import stopped: the card is full");
    const auto copied = filesBelow(destination);
    EXPECT_GE(copied.size(), 1u);
    // One less than the pack, since the file that was cut off and at least one behind it must both
    // be missing.
    EXPECT_LT(copied.size(), names.size() - 1);
    for (const std::string& file : copied)
        EXPECT_TRUE(readFile(destination / file) == readFile(stick / "Pack" / file)) << file << ": whole or not at all";
    const std::string out = log.out();
    EXPECT_THAT(out, HasSubstr("did not fit on the card it is copied to; the files copied so far are kept"));
    // Going on to the next file on the full card would log a second line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out << "one line, and nothing after";
}

TEST_F(Import, ADestinationThatCannotBeMadeIsReportedAndStartsNoJob) {
    writeFile(usb() / "a.wav");
    // A plain file in the library's place makes creating a folder below it fail for any user,
    // whereas a withdrawn permission would not hold back root.
    fs::remove_all(userLib());
    writeFile(userLib(), "a file where the library folder belongs");

    std::error_code error;
    // This overload reports the failure through `error` and returns an empty path; the one without
    // it throws. After either, the line must still be Importable, as no job was left behind.
    EXPECT_TRUE(browser().import(line("a"), error).empty());
    EXPECT_TRUE(error);
    EXPECT_EQ(line("a").property, Property::Importable);
    EXPECT_THROW(browser().import(line("a")), fs::filesystem_error);
    EXPECT_EQ(line("a").property, Property::Importable);
}
}  // namespace BrowserTest
