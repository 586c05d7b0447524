#include "tools/Files.h"

#include "support/FolderWatch.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writePlain(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(WriteFileAtomicallyTest, WritesExactBytesAndLeavesNoTemporary) {
    TestSupport::TempDir dir;
    TestSupport::LogCapture capture;
    fs::path target = dir / "settings.json";
    EXPECT_TRUE(Tools::writeFileAtomically(target, "abc"));
    EXPECT_EQ(readFile(target), "abc");
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

    std::string binary("x\0y\n", 4);
    EXPECT_TRUE(Tools::writeFileAtomically(target, binary));
    EXPECT_EQ(readFile(target), binary);
    EXPECT_EQ(capture.err(), "");
}

// Tests run as root, so permissions cannot make a write fail; these layouts fail for anyone. With
// no previous file the line says why, not that a previous one is kept.
TEST(WriteFileAtomicallyTest, FailureKeepsThePreviousFileAndIsReported) {
    TestSupport::TempDir dir;
    const fs::path target = dir / "plain" / "state.json";
    writePlain(dir / "plain", "old");
    TestSupport::LogCapture capture;
    std::error_code error;
    EXPECT_FALSE(Tools::writeFileAtomically(target, "new", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
    const fs::path temporary = target.string() + ".tmp";
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(capture.err().substr(capture.err().find("Error:")),
              "Error:  Could not write: " + temporary.string() + ": Not a directory \n");
    EXPECT_EQ(readFile(dir / "plain"), "old");
    fs::create_directories(dir / "d" / "inside");
    EXPECT_FALSE(Tools::writeFileAtomically(dir / "d", "new"));
    EXPECT_TRUE(fs::is_directory(dir / "d" / "inside"));
}

// A disk without room for the content: nothing is written, not even the temporary, for a write
// until the disk refuses would leave no room to whatever else writes there meanwhile (a take being
// recorded ends on it). A target that holds the content already loses nothing: no failure, no line.
// The line of a failure says "keeping the previous" only where there is a previous file.
TEST(WriteFileAtomicallyTest, ContentADiskHasNoRoomForIsNeverWrittenAndATargetHoldingItIsNoFailure) {
    const std::string content(64 << 10, 'x');
    struct Case {
        const char* name;
        std::optional<std::string> previous;
        bool done;
        const char* line;  // after "Could not write: <temporary>"; none when nothing is said
    };
    const Case cases[] = {
        {.name = "no previous file",
         .previous = std::nullopt,
         .done = false,
         .line = ": No space left on device"},
        {.name = "a previous file", .previous = "old", .done = false, .line = " : keeping the previous "},
        {.name = "a previous file that holds the content",
         .previous = content,
         .done = true,
         .line = nullptr},
    };
    for (const auto kind : TestSupport::SmallDisk::kFileSystems) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(TestSupport::SmallDisk::nameOf(kind)) + ", " + c.name);
            TestSupport::SmallDisk disk(8 << 20, kind);
            SKIP_UNLESS_MOUNTED(disk);
            const fs::path target = disk / "state.json";
            const fs::path temporary = target.string() + ".tmp";
            if (c.previous)
                writePlain(target, *c.previous);
            // Room for less than the content, but for some of it.
            disk.fill(16 << 10);
            const std::uint64_t freeBefore = disk.freeBytes();
            TestSupport::FolderWatch watch(disk.path());
            TestSupport::LogCapture capture;
            std::error_code error;
            EXPECT_EQ(Tools::writeFileAtomically(target, content, error), c.done);
            EXPECT_EQ(error, std::errc::no_space_on_device) << error.message();
            EXPECT_EQ(watch.made(), std::vector<std::string>{}) << "nothing made on the disk";
            EXPECT_EQ(disk.freeBytes(), freeBefore);
            EXPECT_EQ(c.previous ? readFile(target) : std::string("none"), c.previous.value_or("none"));
            if (c.line)
                EXPECT_THAT(capture.err(),
                            HasSubstr("Error:  Could not write: " + temporary.string() + c.line +
                                      (c.previous ? target.string() : std::string()) + " \n"));
            else
                EXPECT_EQ(capture.err(), "");
            // Room again: the content is written.
            fs::remove(disk / "filler");
            EXPECT_TRUE(Tools::writeFileAtomically(target, content));
            EXPECT_EQ(readFile(target), content);
        }
    }
}

// Something that is no file, at the target or at its temporary, is left as it is and nothing is
// written: a store would put a plain file in the place of a FIFO someone reads or of a device node,
// and would write into a FIFO at the temporary, or wait for ever on it without a reader.
TEST(WriteFileAtomicallyTest, WhatIsNoFileAtTheTargetOrItsTemporaryIsLeftAsItIs) {
    struct Case {
        const char* name;
        const char* at;  // "state.json" or "state.json.tmp"
        std::function<void(const fs::path& at)> make;
        fs::file_type left;  // what stands there afterwards, links followed
        const char* what;
    };
    const auto fifo = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); };
    const auto folder = [](const fs::path& at) { fs::create_directories(at / "inside"); };
    const Case cases[] = {
        {"FIFO", "state.json", fifo, fs::file_type::fifo, "a FIFO stands there, left as it is"},
        {"folder", "state.json", folder, fs::file_type::directory, "a directory stands there, left as it is"},
        {"link to a FIFO", "state.json",
         [&](const fs::path& at) {
             fifo(at.parent_path() / "pipe");
             fs::create_symlink("pipe", at);
         },
         fs::file_type::fifo, "a link to a FIFO stands there, left as it is"},
        {"link to a folder", "state.json",
         [&](const fs::path& at) {
             folder(at.parent_path() / "elsewhere");
             fs::create_symlink("elsewhere", at);
         },
         fs::file_type::directory, "a link to a directory stands there, left as it is"},
        {"FIFO at the temporary", "state.json.tmp", fifo, fs::file_type::fifo,
         "a FIFO stands there, left as it is"},
        {"folder at the temporary", "state.json.tmp", folder, fs::file_type::directory,
         "a directory stands there, left as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const fs::path target = dir / "state.json";
        const fs::path at = dir / c.at;
        c.make(at);
        // A reader on a FIFO, so that a writer that opens it goes on instead of waiting for ever.
        const int reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
        TestSupport::LogCapture capture;
        std::error_code error;
        EXPECT_FALSE(Tools::writeFileAtomically(target, "new", error));
        EXPECT_EQ(error.message(), c.what);
        EXPECT_THAT(capture.err(),
                    HasSubstr("Error:  Could not write: " + at.string() + ": " + c.what + " \n"));
        EXPECT_EQ(fs::status(at).type(), c.left);
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "written into";
            ::close(reader);
        }
    }
}

// A link is replaced, never written through: at the target by the new file, at the temporary's
// name by the temporary, and what either names keeps its content.
TEST(WriteFileAtomicallyTest, LinksAreNeverWrittenThrough) {
    TestSupport::TempDir dir;
    const fs::path target = dir / "state.json";
    writePlain(dir / "elsewhere", "someone's");
    TestSupport::LogCapture capture;

    fs::create_symlink("elsewhere", target);
    EXPECT_TRUE(Tools::writeFileAtomically(target, "new"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readFile(target), "new");

    fs::create_symlink("elsewhere", dir / "state.json.tmp");
    EXPECT_TRUE(Tools::writeFileAtomically(target, "newer"));
    EXPECT_EQ(readFile(target), "newer");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "state.json.tmp")));
    EXPECT_EQ(readFile(dir / "elsewhere"), "someone's");

    // A link to nothing holds nothing: the store replaces it.
    fs::remove(dir / "state.json.tmp");
    fs::remove(target);
    fs::create_symlink("nowhere", target);
    EXPECT_TRUE(Tools::writeFileAtomically(target, "new"));
    EXPECT_EQ(readFile(target), "new");
}

// What stands at a path, told apart so that any change shows: its own type, where a link points,
// a file's bytes, a folder's entries.
std::string describe(const fs::path& path) {
    static const std::map<fs::file_type, const char*> kTypes = {
        {fs::file_type::not_found, "nothing"},  {fs::file_type::regular, "a file"},
        {fs::file_type::directory, "a folder"}, {fs::file_type::symlink, "a link"},
        {fs::file_type::fifo, "a FIFO"},        {fs::file_type::character, "a device"},
    };
    std::error_code error;
    const fs::file_type own = fs::symlink_status(path, error).type();
    std::string description = kTypes.count(own) ? kTypes.at(own) : "something else";
    if (own == fs::file_type::symlink) {
        description += " to " + fs::read_symlink(path).string();
    }
    if (fs::is_regular_file(path, error)) {
        description += " holding \"" + readFile(path) + "\"";
    } else if (fs::is_directory(path, error)) {
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(path)) {
            entries.insert(entry.path().filename().string());
        }
        for (const auto& entry : entries) {
            description += " " + entry;
        }
    }
    return description;
}

// The temporary's name is the program's own. A link there, whatever it names, would fail every
// store of the target, in this run and the next: it is removed and the store goes on. What it named
// keeps its type and its bytes, and nothing is made where a dangling link points.
TEST(WriteFileAtomicallyTest, ALinkAtTheTemporaryIsRemovedAndWhatItNamesIsLeftAsItIs) {
    struct Case {
        const char* name;
        const char* linkTo;  // in the folder, or absolute
        std::function<void(const fs::path& named)> make;
    };
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"a file", "elsewhere", [](const fs::path& named) { writePlain(named, "someone's"); }},
        {"a folder", "elsewhere", [](const fs::path& named) { fs::create_directories(named / "inside"); }},
        {"a FIFO", "elsewhere", [](const fs::path& named) { ASSERT_EQ(mkfifo(named.c_str(), 0644), 0); }},
        {"a device", "/dev/null", nothing},
        {"nothing", "nowhere", nothing},
        {"itself", "state.json.tmp", nothing},
        {"a link to a file", "link",
         [](const fs::path& named) {
             writePlain(named.parent_path() / "elsewhere", "someone's");
             fs::create_symlink("elsewhere", named);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const fs::path target = dir / "state.json";
        const fs::path temporary = dir / "state.json.tmp";
        const fs::path named = fs::path(c.linkTo).is_absolute() ? fs::path(c.linkTo) : dir / c.linkTo;
        writePlain(target, "old");
        c.make(named);
        fs::create_symlink(c.linkTo, temporary);
        const bool namesItself = named == temporary;
        const std::string before = namesItself ? "" : describe(named);
        const std::string beyond = describe(dir / "elsewhere");
        // A reader on a FIFO, to see whether anything was written into it.
        std::error_code notThere;
        const int reader = fs::is_fifo(named, notThere) ? ::open(named.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        TestSupport::LogCapture capture;

        std::error_code error;
        EXPECT_TRUE(Tools::writeFileAtomically(target, "new", error));
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(describe(target), "a file holding \"new\"");
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        if (!namesItself) {
            EXPECT_EQ(describe(named), before);
        }
        EXPECT_EQ(describe(dir / "elsewhere"), beyond);
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "written into";
            ::close(reader);
        }
        // And so every later store.
        EXPECT_TRUE(Tools::writeFileAtomically(target, "newer"));
        EXPECT_EQ(readFile(target), "newer");
        EXPECT_EQ(capture.err(), "");
    }
}

// Links put at the temporary's name while stores go on are removed, or the store fails when one
// comes back before the temporary is made; none is ever written through.
TEST(WriteFileAtomicallyTest, LinksPutAtTheTemporaryMeanwhileAreNeverWrittenThrough) {
    TestSupport::TempDir dir;
    const fs::path target = dir / "state.json";
    const fs::path temporary = dir / "state.json.tmp";
    writePlain(dir / "elsewhere", "someone's");
    TestSupport::LogCapture capture;
    std::atomic<bool> done{false};
    std::thread linker([&] {
        while (!done) {
            std::error_code exists;
            fs::create_symlink("elsewhere", temporary, exists);
        }
    });
    std::string last = "none";
    for (int i = 0; i < 100; ++i) {
        const std::string content = "new " + std::to_string(i);
        if (Tools::writeFileAtomically(target, content)) {
            last = content;
        }
    }
    done = true;
    linker.join();
    EXPECT_EQ(describe(dir / "elsewhere"), "a file holding \"someone's\"");
    if (last != "none") {
        EXPECT_EQ(describe(target), "a file holding \"" + last + "\"");
    }
}

// A path without a file name would make the temporary "<dir>/.tmp", which may be someone's file.
TEST(WriteFileAtomicallyTest, PathWithoutAFileNameIsRefused) {
    TestSupport::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    writePlain(dir / ".tmp", "someone's");
    for (const fs::path& target : {fs::path(), dir.path() / ""}) {
        SCOPED_TRACE(target);
        TestSupport::LogCapture capture;
        std::error_code error;
        EXPECT_FALSE(Tools::writeFileAtomically(target, "new", error));
        EXPECT_EQ(error, std::errc::invalid_argument);
        EXPECT_THAT(capture.err(),
                    HasSubstr("Error:  Could not write: " + target.string() + ": the path names no file"));
        EXPECT_EQ(readFile(dir / ".tmp"), "someone's");
    }
    fs::current_path(previous);
}

std::vector<fs::path> g_synced;
void recordSync(const fs::path& path) {
    g_synced.push_back(path);
}

class SyncRecorder {
public:
    SyncRecorder() {
        g_synced.clear();
        Tools::Detail::setSyncObserver(&recordSync);
    }
    ~SyncRecorder() { Tools::Detail::setSyncObserver(nullptr); }
};

TEST(CreateDirectoriesDurablyTest, SyncsEveryAncestorUpToTheRootOnlyWhenCreating) {
    TestSupport::TempDir dir;
    fs::path r = dir.path();
    fs::create_directories(r / "a");
    SyncRecorder recorder;
    Tools::createDirectoriesDurably(r / "a" / "b" / "c");
    EXPECT_TRUE(fs::is_directory(r / "a" / "b" / "c"));
    ASSERT_GE(g_synced.size(), 4u);
    EXPECT_EQ(g_synced[0], r / "a" / "b");
    EXPECT_EQ(g_synced[1], r / "a");
    EXPECT_EQ(g_synced[2], r);
    EXPECT_EQ(g_synced.back(), fs::path("/"));
    for (const auto& path : g_synced) {
        EXPECT_NE(path, r / "a" / "b" / "c");
    }

    g_synced.clear();
    Tools::createDirectoriesDurably(r / "a" / "b" / "c");
    EXPECT_TRUE(g_synced.empty());

    // A regular file in the way: nothing is created, nothing said, nothing synced.
    writePlain(r / "file", "x");
    TestSupport::LogCapture capture;
    Tools::createDirectoriesDurably(r / "file" / "sub");
    EXPECT_TRUE(g_synced.empty());
    EXPECT_EQ(capture.err(), "");
}

TEST(SyncToDiskTest, SyncsTheFileThenItsFolderAndReportsFailures) {
    TestSupport::TempDir dir;
    writePlain(dir / "take.wav", "RIFF");
    SyncRecorder recorder;
    TestSupport::LogCapture capture;
    Tools::syncToDisk(dir / "take.wav");
    EXPECT_THAT(g_synced, ElementsAre(dir / "take.wav", dir.path()));
    EXPECT_EQ(capture.err(), "");

    Tools::syncToDisk(dir / "missing.wav");
    EXPECT_THAT(capture.err(), HasSubstr("Error:  Could not sync to disk: " + (dir / "missing.wav").string() +
                                         " : No such file or directory \n"));
}

class FindUniqueFilePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (m_oldTz) {
            setenv("TZ", m_oldTz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // 2026-03-07 18:05:42 UTC
    static constexpr std::time_t kEvening = 1772906742;
    std::optional<std::string> m_oldTz;
};

TEST_F(FindUniqueFilePathTest, NamesFromTheMinuteThenACounter) {
    TestSupport::TempDir dir;
    const std::string base = dir.path().string() + "/2026-03-07 18-05";
    std::string first = Tools::findUniqueFilePath(dir.path(), "wav", kEvening);
    EXPECT_EQ(first, base + ".wav");
    writePlain(first, "");
    std::string second = Tools::findUniqueFilePath(dir.path(), "wav", kEvening);
    EXPECT_EQ(second, base + " 001.wav");
    writePlain(second, "");
    EXPECT_EQ(Tools::findUniqueFilePath(dir.path(), "wav", kEvening), base + " 002.wav");
    // Another extension is another name.
    EXPECT_EQ(Tools::findUniqueFilePath(dir.path(), "flac", kEvening), base + ".flac");

    // A folder under the name counts as taken, a dangling link as free.
    TestSupport::TempDir other;
    const std::string otherBase = other.path().string() + "/2026-03-07 18-05";
    fs::create_directory(otherBase + ".wav");
    fs::create_symlink(other / "nowhere", otherBase + " 001.wav");
    EXPECT_EQ(Tools::findUniqueFilePath(other.path(), "wav", kEvening), otherBase + " 001.wav");
}

TEST_F(FindUniqueFilePathTest, CounterGoesBeyondThreeDigits) {
    TestSupport::TempDir dir;
    const std::string base = dir.path().string() + "/2026-03-07 18-05";
    writePlain(base + ".wav", "");
    for (int i = 1; i <= 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, " %03d.wav", i);
        writePlain(base + name, "");
    }
    EXPECT_EQ(Tools::findUniqueFilePath(dir.path(), "wav", kEvening), base + " 1000.wav");
}

TEST_F(FindUniqueFilePathTest, CallersInTheSameMinuteNeverShareAName) {
    TestSupport::TempDir dir;
    EXPECT_NE(Tools::findUniqueFilePath(dir.path(), "wav", kEvening),
              Tools::findUniqueFilePath(dir.path(), "wav", kEvening));

    constexpr int kCallers = 8;
    std::vector<std::future<std::string>> names;
    for (int i = 0; i < kCallers; ++i) {
        names.push_back(
            std::async(std::launch::async, [&] { return Tools::findUniqueFilePath(dir.path(), "flac"); }));
    }
    std::set<std::string> distinct;
    for (auto& name : names) {
        distinct.insert(name.get());
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kCallers));
}

}  // namespace
