#include "tools/BackgroundSaveJob.h"

#include "reactive/Reactive.h"
#include "support/FolderWatch.h"
#include "support/MainLoop.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;
using Saver = Tools::BackgroundSaveJob<nlohmann::json>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

using Clock = std::chrono::steady_clock;

// How many throttle periods changes made from `from` to `to` may fall into, where `from` is no
// later than the run that began the first of them: one while they fill less than a period, as on
// a machine of ordinary speed, and one more for each whole period a slow machine stretched them to.
int periodsTouched(Clock::time_point from, Clock::time_point to, Clock::duration period) {
    return 1 + int((to - from) / period);
}

class BackgroundSaveJobTest : public ::testing::Test {
protected:
    int stores() const { return count(capture.out(), "Stored to "); }
    int schedules() const { return count(capture.out(), "Schedule storing to "); }
    int failures() const { return count(capture.err(), "Could not store to "); }
    bool waitForStores(int n) {
        return runMainLoopUntil([&] { return stores() == n; }, 10s);
    }
    std::unique_ptr<Saver> makeSaver(std::chrono::milliseconds period) {
        return std::make_unique<Saver>(period, path, [this] {
            return nlohmann::json{{"level", level.get()}, {"name", name.get()}};
        });
    }
    std::string document(int levelValue, const std::string& nameValue) const {
        return nlohmann::json{{"level", levelValue}, {"name", nameValue}}.dump(4);
    }
    // Runs `body(disk, saver, c)` for each case on each file system, with a saver of a 50 ms period
    // whose first document is on a fresh small disk.
    template <class Cases, class Body>
    void afterAStoreOnEachDisk(const Cases& cases, Body&& body) {
        for (const auto kind : TestSupport::SmallDisk::kFileSystems) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(TestSupport::SmallDisk::nameOf(kind)) + ", " + c.name);
                TestSupport::SmallDisk disk(8 << 20, kind);
                SKIP_UNLESS_MOUNTED(disk);
                capture.clear();
                path = disk / "settings.json";
                name.set("ä");
                auto saver = makeSaver(50ms);
                ASSERT_TRUE(waitForStores(1));
                body(disk, *saver, c);
                if (HasFatalFailure())
                    return;
            }
        }
    }

    TestSupport::SharedLogCapture capture;
    TestSupport::TempDir dir;
    fs::path path = dir / "settings.json";
    Reactive::Var<int> level{0};
    Reactive::Var<std::string> name{std::string("ä")};
};

TEST_F(BackgroundSaveJobTest, StoresOnceAfterCreationAndOnceOnDestruction) {
    auto saver = makeSaver(100ms);
    ASSERT_TRUE(waitForStores(1));
    runMainLoopFor(250ms);
    EXPECT_EQ(schedules(), 1);
    EXPECT_EQ(stores(), 1);
    // Four blanks per level, UTF-8 unescaped, no newline at the end.
    EXPECT_EQ(readFile(path), "{\n    \"level\": 0,\n    \"name\": \"ä\"\n}");
    EXPECT_THAT(capture.out(), HasSubstr("Info:  Stored to \"" + path.string() + "\" \n"));
    EXPECT_THAT(capture.out(), HasSubstr("Info:  Schedule storing to \"" + path.string() + "\" \n"));

    saver.reset();
    EXPECT_EQ(stores(), 2);
    EXPECT_EQ(schedules(), 1);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(BackgroundSaveJobTest, BurstOfChangesGivesTwoStoresEndingWithTheLatest) {
    constexpr auto kPeriod = 300ms;
    auto saver = makeSaver(kPeriod);
    ASSERT_TRUE(waitForStores(1));
    runMainLoopFor(kPeriod + 50ms);  // quiet for longer than a period: the throttler is idle

    const auto burstFrom = Clock::now();
    level.set(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return schedules() == 2; }, 10s));
    for (int i = 2; i <= 20; ++i) {
        level.set(i);
        runMainLoopFor(2ms);
    }
    const int periods = periodsTouched(burstFrom, Clock::now(), kPeriod);
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(path) == document(20, "ä"); }, 10s));
    runMainLoopFor(kPeriod + 100ms);
    // The first change is stored at once, the others together at the end of the period.
    EXPECT_GE(schedules(), 3);
    EXPECT_LE(schedules(), 2 + periods);
    // The writer may take two requests together when a store of a slow disk outlasts a period.
    EXPECT_LE(stores(), schedules());
    EXPECT_EQ(readFile(path), document(20, "ä"));
}

TEST_F(BackgroundSaveJobTest, DestroyingBeforeTheThrottleFiredStillWritesTheChange) {
    auto saver = makeSaver(500ms);
    ASSERT_TRUE(waitForStores(1));
    level.set(7);  // the throttler is in its period: this store would come much later
    saver.reset();
    EXPECT_EQ(readFile(path), document(7, "ä"));
    EXPECT_EQ(schedules(), 1);
}

TEST_F(BackgroundSaveJobTest, AnAbandonedSaverStoresNothingMoreNotEvenOnDestruction) {
    { std::ofstream(path) << "what the musician had"; }
    auto saver = makeSaver(100ms);
    // The first store is due 1 ms after creation, on the main loop: abandoned before it ran.
    saver->abandon();
    level.set(5);
    runMainLoopFor(250ms);
    saver.reset();
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(schedules(), 0);
    EXPECT_EQ(readFile(path), "what the musician had");
}

TEST_F(BackgroundSaveJobTest, UnserialisableDocumentKeepsThePreviousFile) {
    auto saver = makeSaver(50ms);
    ASSERT_TRUE(waitForStores(1));
    const std::string good = readFile(path);

    name.set("\xff");
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 1; }, 10s));
    saver.reset();
    EXPECT_EQ(failures(), 1);  // the final store fails the same way, and is not said again
    EXPECT_EQ(stores(), 1);
    EXPECT_THAT(capture.err(), HasSubstr("Error:  Could not store to \"" + path.string() + "\" : "));
    EXPECT_EQ(readFile(path), good);
}

TEST_F(BackgroundSaveJobTest, FailedWriteIsNeverReportedAsStored) {
    std::ofstream(dir / "plain") << "x";
    path = dir / "plain" / "settings.json";
    auto saver = makeSaver(50ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 1; }, 10s));
    saver.reset();
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(stores(), 0);
    EXPECT_EQ(count(capture.err(), "Could not write:"), 1);
    EXPECT_EQ(readFile(dir / "plain"), "x");
}

// A document beyond the caps of its reader is not stored: the next start would refuse the file and
// lose all of it, where the previous file still holds everything but the last change.
TEST_F(BackgroundSaveJobTest, ADocumentBeyondItsReadersCapsKeepsThePreviousFile) {
    struct Case {
        Tools::DocumentCaps caps;
        const char* refusal;
    };
    // {"level": 0, "name": "ä"} is 36 bytes with four blanks of indentation and three values; a
    // longer name makes it longer, more levels make more values.
    const Case cases[] = {
        {{.bytes = 40, .values = 3}, "41 bytes, more than the 40 bytes a document may have"},
        {{.bytes = 100, .values = 3}, "4 values, more than the 3 values a document may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        TestSupport::TempDir folder;
        path = folder / "settings.json";
        name.set("ä");
        level.set(0);
        const int storesBefore = stores();
        auto saver = std::make_unique<Saver>(
            50ms, path,
            [this] {
                nlohmann::json document{{"level", level.get()}, {"name", name.get()}};
                if (level.get() > 1)
                    document["more"] = nullptr;
                return document;
            },
            c.caps);
        ASSERT_TRUE(runMainLoopUntil([&] { return stores() > storesBefore; }, 10s));
        const std::string good = readFile(path);
        const int before = failures();
        if (c.caps.bytes == 40)
            name.set("äbcdef");  // five bytes more
        else
            level.set(2);
        ASSERT_TRUE(runMainLoopUntil([&] { return failures() > before; }, 10s));
        EXPECT_THAT(capture.err(), HasSubstr("Error:  Could not store to \"" + path.string() +
                                             "\" : " + c.refusal + ", keeping the previous file \n"));
        saver.reset();
        EXPECT_EQ(readFile(path), good);
    }
}

// Where something that is no file stands at the path, the saver says so once, when it is made,
// stores nothing, not even when it goes, and leaves it as it is.
TEST_F(BackgroundSaveJobTest, AFifoOrAFolderAtThePathIsSaidOnceAndNeverStoredOver) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::file_type left;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }, fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder;
        path = folder / "settings.json";
        c.make(path);
        const std::string line = "Error:  Will not store to \"" + path.string() + "\" : ";
        const int linesBefore = count(capture.err(), line);
        const int storesBefore = stores(), failuresBefore = failures();
        auto saver = makeSaver(20ms);
        EXPECT_TRUE(saver->abandoned());
        level.set(level.get() + 1);
        runMainLoopFor(100ms);
        saver.reset();
        EXPECT_EQ(count(capture.err(), line), linesBefore + 1) << capture.err();
        EXPECT_EQ(stores(), storesBefore);
        EXPECT_EQ(failures(), failuresBefore);
        EXPECT_EQ(fs::symlink_status(path).type(), c.left);
    }
    EXPECT_THAT(capture.err(), HasSubstr("a FIFO stands there, left as it is; nothing is saved there while "
                                         "the program runs \n"));
}

// A document that cannot be copied: as with a large document under a memory limit, every copy
// fails with std::bad_alloc. Moving works.
struct UncopyableDocument {
    int level = 0;
    UncopyableDocument() = default;
    explicit UncopyableDocument(int l) : level(l) {}
    UncopyableDocument(UncopyableDocument&&) = default;
    UncopyableDocument(const UncopyableDocument&) { throw std::bad_alloc(); }
};

}  // namespace

template <>
struct Tools::SaveDocument<UncopyableDocument> {
    static nlohmann::json toJson(const UncopyableDocument& document) {
        if (document.level < 0)
            throw std::bad_alloc();
        return nlohmann::json{{"level", document.level}};
    }
};

namespace {
// The writer works on the one document the main thread made, never on a copy of its own; what
// fails while making or writing it ends in the failure line, never in std::terminate.
TEST_F(BackgroundSaveJobTest, WriterNeverCopiesAndEveryFailureIsReported) {
    bool producerFails = false;
    auto saver = std::make_unique<Tools::BackgroundSaveJob<UncopyableDocument>>(50ms, path, [&] {
        if (producerFails && level.get() == 2)
            throw std::bad_alloc();
        return UncopyableDocument(level.get());
    });
    ASSERT_TRUE(waitForStores(1));
    EXPECT_EQ(readFile(path), "{\n    \"level\": 0\n}");

    level.set(-1);  // serialising fails
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 1; }, 10s));
    level.set(1);
    ASSERT_TRUE(waitForStores(2));
    producerFails = true;
    level.set(2);  // making the document fails: the file keeps the last one written
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 2; }, 10s));
    EXPECT_THAT(capture.err(),
                HasSubstr("Error:  Could not store to \"" + path.string() + "\" : std::bad_alloc"));
    EXPECT_EQ(readFile(path), "{\n    \"level\": 1\n}");
    level.set(3);
    saver.reset();
    EXPECT_EQ(readFile(path), "{\n    \"level\": 3\n}");
}

// Many changes within one period make the document once when the first store is due and once at
// the period's end, not once per change: for a large state that would fill the main thread.
TEST_F(BackgroundSaveJobTest, ManyChangesWithinAPeriodMakeTheDocumentAtMostTwice) {
    constexpr auto kPeriod = 400ms;
    int made = 0;
    auto saver = std::make_unique<Saver>(kPeriod, path, [&] {
        ++made;
        return nlohmann::json{{"level", level.get()}, {"name", name.get()}};
    });
    EXPECT_EQ(made, 0) << "made when a store is due, not when the saver is";
    ASSERT_TRUE(waitForStores(1));
    EXPECT_EQ(made, 1);
    runMainLoopFor(kPeriod + 50ms);  // idle again

    const int before = made;
    const auto start = Clock::now();
    for (int i = 1; i <= 1000; ++i) {
        level.set(i);
        if (i % 100 == 0)
            runMainLoopFor(10ms);
    }
    const int periods = periodsTouched(start, Clock::now(), kPeriod);
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(path) == document(1000, "ä"); }, 10s));
    runMainLoopFor(kPeriod + 50ms);
    EXPECT_LE(made - before, 1 + periods) << "documents made for 1000 changes";
    EXPECT_LE(stores(), made);
    const int stored = made;
    saver.reset();
    EXPECT_EQ(made, stored) << "nothing changed since the last store: the last document is stored as it is";
}

// A store that fails again and again (a full disk, a FIFO put at the path) is said once, and so is
// the first one that succeeds again; the stores between fail in silence.
TEST_F(BackgroundSaveJobTest, AFailingSpellIsSaidOnceAndSoIsItsEnd) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        const char* reason;
        int writeLines;  // "Could not write:" lines of the spell
    };
    const fs::path fifo = path;
    const Case cases[] = {
        {.name = "FIFO at the path",
         .breakIt =
             [&] {
                 fs::remove(fifo);
                 ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             },
         .mendIt = [&] { fs::remove(fifo); },
         .reason = "a FIFO stands there, left as it is",
         .writeLines = 1},
        {.name = "document beyond its reader's caps",
         .breakIt = [&] { name.set(std::string(200, 'x')); },
         .mendIt = [&] { name.set("ä"); },
         .reason = "more than the 100 bytes a document may have, keeping the previous file",
         .writeLines = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        auto saver = std::make_unique<Saver>(
            20ms, path,
            [this] {
                return nlohmann::json{{"level", level.get()}, {"name", name.get()}};
            },
            Tools::DocumentCaps{.bytes = 100});
        ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(path); }, 10s));
        const int failuresBefore = failures(), writesBefore = count(capture.err(), "Could not write:");
        const int scheduledBefore = schedules();
        c.breakIt();
        for (int i = 0; i < 10; ++i) {
            // Every change gets a store of its own.
            level.set(level.get() + 1);
            ASSERT_TRUE(runMainLoopUntil([&] { return schedules() - scheduledBefore == i + 1; }, 10s));
        }
        // The last store has been tried: its failure, if it is one, is in the log.
        ASSERT_TRUE(runMainLoopUntil([&] { return failures() - failuresBefore >= 1; }, 10s));
        EXPECT_EQ(failures() - failuresBefore, 1) << capture.err();
        EXPECT_EQ(count(capture.err(), "Could not write:") - writesBefore, c.writeLines) << capture.err();
        EXPECT_THAT(capture.err(), HasSubstr(c.reason));

        c.mendIt();
        level.set(level.get() + 1);
        ASSERT_TRUE(runMainLoopUntil([&] { return count(capture.out(), "\" again, after ") == 1; }, 10s))
            << capture.out();
        EXPECT_THAT(capture.out(), HasSubstr("Info:  Stored to \"" + path.string() + "\" again, after "));
        level.set(level.get() + 1);
        saver.reset();
        EXPECT_EQ(failures() - failuresBefore, 1);
        EXPECT_EQ(count(capture.out(), "\" again, after "), 1)
            << "said once, at the first store that succeeds";
        EXPECT_EQ(readFile(path), document(level.get(), "ä"));
        capture.clear();
    }
}

}  // namespace

namespace {
// The saver knows whether its latest document is on disk: its last store decides, the one that
// finish() makes included, and nothing is stored after it.
TEST_F(BackgroundSaveJobTest, TheLastStoreTellsWhetherTheLatestDocumentIsOnDisk) {
    const auto fifoAtThePath = [this] {
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    };
    const auto fileAtThePath = [this] { fs::remove(path); };
    const fs::path temporary = path.string() + ".tmp";
    const auto folderAtTheTemporary = [&] { fs::create_directory(temporary); };
    struct Case {
        const char* name;
        // Each followed by a change and its store.
        std::vector<std::function<void()>> steps;
        // Just before finish().
        std::function<void()> beforeFinish;
        bool onDisk;
        std::string whyNot;
    };
    const Case cases[] = {
        {"every store succeeds", {}, nullptr, true, ""},
        {"a store fails, then one succeeds", {fifoAtThePath, fileAtThePath}, nullptr, true, ""},
        {"a store succeeds, then one fails",
         {fifoAtThePath},
         nullptr,
         false,
         "a FIFO stands there, left as it is"},
        {"the store of finish() fails", {}, fifoAtThePath, false, "a FIFO stands there, left as it is"},
        {"the store of finish() succeeds after one that failed", {fifoAtThePath}, fileAtThePath, true, ""},
        // The file at the path is a good one: the reason names what stands in the way.
        {"a folder at the temporary fails the store of finish() after a change",
         {},
         [&] {
             folderAtTheTemporary();
             level.set(level.get() + 1);
         },
         false,
         temporary.string() + ": a directory stands there, left as it is"},
        // What could not be written is what the file holds already.
        {"a folder at the temporary fails the store of finish() without a change",
         {},
         folderAtTheTemporary,
         true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        fs::remove(temporary);
        capture.clear();
        auto saver = makeSaver(20ms);
        EXPECT_FALSE(saver->outcome().onDisk) << "nothing stored yet";
        ASSERT_TRUE(waitForStores(1));
        EXPECT_TRUE(saver->outcome().onDisk);
        for (const auto& step : c.steps) {
            // Each step turns the outcome over: the change's store fails over a FIFO, and succeeds
            // once it is gone.
            step();
            level.set(level.get() + 1);
            ASSERT_TRUE(runMainLoopUntil([&] { return saver->outcome().onDisk == !fs::is_fifo(path); }, 3s));
        }
        if (c.beforeFinish)
            c.beforeFinish();
        saver->finish();
        const Tools::SaveOutcome outcome = saver->outcome();
        EXPECT_EQ(outcome.path, path);
        EXPECT_EQ(outcome.onDisk, c.onDisk);
        EXPECT_EQ(outcome.whyNot, c.whyNot);

        // Nothing more is stored: not a change, not the destruction.
        const int storesAtFinish = stores(), failuresAtFinish = failures();
        const std::string fileAtFinish = fs::is_regular_file(path) ? readFile(path) : std::string();
        level.set(level.get() + 1);
        runMainLoopFor(60ms);
        saver.reset();
        EXPECT_EQ(stores(), storesAtFinish);
        EXPECT_EQ(failures(), failuresAtFinish);
        EXPECT_EQ(fs::is_regular_file(path) ? readFile(path) : std::string(), fileAtFinish);
        if (c.onDisk) {
            EXPECT_EQ(readFile(path), document(level.get() - 1, "ä"));
        }
        fs::remove(temporary);
    }
}

// Where no file may stand, the latest document is never on disk, and the saver says why.
TEST_F(BackgroundSaveJobTest, ASaverRefusedAtItsStartOrAbandonedHasNothingOnDisk) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    auto refused = makeSaver(20ms);
    refused->finish();
    EXPECT_FALSE(refused->outcome().onDisk);
    EXPECT_EQ(refused->outcome().whyNot, "a FIFO stands there, left as it is");

    fs::remove(path);
    auto abandoned = makeSaver(20ms);
    ASSERT_TRUE(waitForStores(1));
    abandoned->abandon();
    EXPECT_FALSE(abandoned->outcome().onDisk);
    EXPECT_FALSE(abandoned->outcome().whyNot.empty());
}
}  // namespace

namespace {
// A card that ran full and has room again, with nothing changed since: the saver stores the
// change it could not store by itself, says its return once, and tries nothing once it is on disk.
// While the card has no room for the document, its tries write nothing there, not even the
// temporary: one written until the card refused would take the last room a take being recorded
// needs, each time.
TEST_F(BackgroundSaveJobTest, AStoreThatFailedOnAFullDiskIsMadeOnceThereIsRoomWithoutAChange) {
    struct Case {
        const char* name;
        std::size_t leaveFree;
        std::size_t nameBytes;  // the document is a little longer
    };
    const Case cases[] = {
        {"no room at all", 0, 1},
        {"room for a part of the document", 16 << 10, 64 << 10},
    };
    afterAStoreOnEachDisk(cases, [&](const TestSupport::SmallDisk& disk, Saver& saver, const Case& c) {
        disk.fill(c.leaveFree);
        TestSupport::FolderWatch watch(disk.path());
        name.set(std::string(c.nameBytes, 'x'));
        level.set(level.get() + 1);
        const std::string changed = document(level.get(), name.get());
        ASSERT_TRUE(runMainLoopUntil([&] { return !saver.outcome().onDisk; }, 10s));
        EXPECT_EQ(saver.outcome().whyNot, "No space left on device");
        // A few of the tries the writer makes by itself, which come faster than one a second.
        runMainLoopFor(1500ms);
        EXPECT_EQ(watch.made(), std::vector<std::string>{}) << "nothing written on the full card";

        fs::remove(disk / "filler");
        // The file is renamed into place a moment before the store is known to have succeeded, and
        // the writer says so a moment after.
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                return readFile(path) == changed && saver.outcome().onDisk &&
                       count(capture.out(), "\" again, after ") > 0;
            },
            10s))
            << capture.out() << capture.err();
        EXPECT_EQ(failures(), 1) << capture.err();
        EXPECT_EQ(count(capture.out(), "\" again, after "), 1) << capture.out();
        const int storedAgain = stores();
        runMainLoopFor(300ms);
        EXPECT_EQ(stores(), storedAgain) << "on disk: nothing more is tried";
    });
}

// The store at the end fails on a full disk: a file that holds the document as it stands is the
// document on disk, which is no failure and says so in one Info line; one that holds an older one
// is not, and says why.
TEST_F(BackgroundSaveJobTest, OnAFullDiskTheFileThatHoldsTheLatestDocumentIsOnDisk) {
    struct Case {
        const char* name;
        bool change;
        bool onDisk;
        std::string whyNot;
        int failures;  // "Could not store to" lines
        int kept;      // "Kept" lines
    };
    const Case cases[] = {
        {"unchanged since its store", false, true, "", 0, 1},
        {"changed since its store", true, false, "No space left on device", 1, 0},
    };
    afterAStoreOnEachDisk(cases, [&](const TestSupport::SmallDisk& disk, Saver& saver, const Case& c) {
        const std::string stored = readFile(path);
        disk.fill();
        if (c.change)
            level.set(level.get() + 1);
        saver.finish();
        EXPECT_EQ(saver.outcome().onDisk, c.onDisk);
        EXPECT_EQ(saver.outcome().whyNot, c.whyNot);
        EXPECT_EQ(failures(), c.failures) << capture.err();
        if (c.failures == 0) {
            EXPECT_EQ(capture.err(), "");
        }
        EXPECT_EQ(count(capture.out(), "Info:  Kept \"" + path.string() +
                                           "\" : it holds the document already; writing it again failed: No "
                                           "space left on device \n"),
                  c.kept)
            << capture.out();
        EXPECT_EQ(readFile(path), stored);
    });
}

// A change whose document could not be made is not on disk, whatever the store of the document
// before it gives, until a document is made again.
TEST_F(BackgroundSaveJobTest, AChangeWhoseDocumentCouldNotBeMadeIsNotOnDisk) {
    bool producerFails = false;
    auto saver = std::make_unique<Saver>(50ms, path, [&] {
        nlohmann::json made{{"level", level.get()}};
        if (producerFails)
            throw std::runtime_error("no memory for the document");
        return made;
    });
    ASSERT_TRUE(waitForStores(1));
    const std::string why = "the latest change could not be made into a document: no memory for the document";

    producerFails = true;
    level.set(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 1; }, 10s));
    EXPECT_FALSE(saver->outcome().onDisk);
    EXPECT_EQ(saver->outcome().whyNot, why);

    producerFails = false;
    level.set(2);
    const std::string lastMade = nlohmann::json{{"level", 2}}.dump(4);
    ASSERT_TRUE(runMainLoopUntil([&] { return readFile(path) == lastMade && saver->outcome().onDisk; }, 10s));

    producerFails = true;
    level.set(3);
    ASSERT_TRUE(runMainLoopUntil([&] { return failures() == 2; }, 10s));
    saver->finish();
    EXPECT_FALSE(saver->outcome().onDisk);
    EXPECT_EQ(saver->outcome().whyNot, why);
    EXPECT_EQ(readFile(path), lastMade) << "the file keeps the last one made";
}
}  // namespace

namespace {
// What a saver says of its stores up to its last one, made by finish() as at the end of a session:
// each line true of what reached the file, and the outcome as the session's end reports it.
// "PATH" stands for the saver's path in the lines.
TEST_F(BackgroundSaveJobTest, TheLinesOfASessionSayWhatIsTrueOfTheFile) {
    using FileSystem = TestSupport::SmallDisk::FileSystem;
    bool producerFails = false;
    struct Case {
        const char* name;
        // A fresh folder on a disk that is full from the start; else a folder of its own.
        std::optional<FileSystem> fullDisk = std::nullopt;
        Tools::DocumentCaps caps = {};
        // Once the first store was tried, before finish().
        std::function<void()> then = nullptr;
        std::vector<std::string> said;
        std::vector<std::string> neverSaid;
        bool onDisk;
        std::string whyNot;
    };
    const auto producerThrows = [&] {
        producerFails = true;
        level.set(level.get() + 1);
    };
    const auto folderAtTheTemporary = [&] {
        fs::create_directory(path.string() + ".tmp");
        level.set(level.get() + 1);
    };
    std::vector<Case> cases = {
        {.name = "a producer that threw",
         .then = producerThrows,
         .said = {"Error:  Could not store to \"PATH\" : no memory for the document \n",
                  "Info:  Stored to \"PATH\" without the latest change, which could not be made into a "
                  "document \n"},
         .neverSaid = {"again, after"},
         .onDisk = false,
         .whyNot = "the latest change could not be made into a document: no memory for the document"},
        {.name = "a document beyond its reader's caps in a fresh folder",
         .caps = {.bytes = 10},
         .said = {"Error:  Could not store to \"PATH\" : 36 bytes, more than the 10 bytes a document may "
                  "have \n"},
         .neverSaid = {"keeping the previous", "Stored to"},
         .onDisk = false,
         .whyNot = "36 bytes, more than the 10 bytes a document may have"},
        {.name = "a folder at the temporary",
         .then = folderAtTheTemporary,
         .said =
             {"Error:  Could not write: PATH.tmp: a directory stands there, left as it is \n",
              "Error:  Could not store to \"PATH\" : PATH.tmp: a directory stands there, left as it is \n"},
         .neverSaid = {"PATH.tmp : "},
         .onDisk = false,
         .whyNot = "PATH.tmp: a directory stands there, left as it is"},
    };
    for (const auto kind : TestSupport::SmallDisk::kFileSystems)
        cases.push_back({.name = "a fresh folder on a full disk",
                         .fullDisk = kind,
                         .said = {"Error:  Could not write: PATH.tmp: No space left on device \n",
                                  "Error:  Could not store to \"PATH\" : No space left on device \n"},
                         .neverSaid = {"keeping the previous", "Stored to"},
                         .onDisk = false,
                         .whyNot = "No space left on device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (c.fullDisk ? std::string(", ") + TestSupport::SmallDisk::nameOf(*c.fullDisk) : ""));
        std::optional<TestSupport::SmallDisk> disk;
        TestSupport::TempDir folder;
        path = folder / "settings.json";
        if (c.fullDisk) {
            disk.emplace(8 << 20, *c.fullDisk);
            SKIP_UNLESS_MOUNTED(*disk);
            disk->fill();
            path = *disk / "settings.json";
        }
        const auto named = [&](std::string text) {
            for (auto at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at))
                text.replace(at, 4, path.string());
            return text;
        };
        producerFails = false;
        name.set("ä");
        capture.clear();
        auto saver = std::make_unique<Saver>(
            20ms, path,
            [&] {
                nlohmann::json made{{"level", level.get()}, {"name", name.get()}};
                if (producerFails)
                    throw std::runtime_error("no memory for the document");
                return made;
            },
            c.caps);
        ASSERT_TRUE(runMainLoopUntil([&] { return stores() + failures() >= 1; }, 10s));
        if (c.then) {
            const int before = failures();
            c.then();
            ASSERT_TRUE(runMainLoopUntil(
                [&] { return failures() > before || count(capture.err(), "Error:") > 0; }, 10s));
        }
        saver->finish();
        const std::string log = capture.out() + capture.err();
        for (const std::string& line : c.said)
            EXPECT_EQ(count(log, named(line)), 1) << named(line) << "\n" << log;
        for (const std::string& part : c.neverSaid)
            EXPECT_EQ(count(log, named(part)), 0) << named(part) << "\n" << log;
        EXPECT_EQ(saver->outcome().onDisk, c.onDisk);
        EXPECT_EQ(saver->outcome().whyNot, named(c.whyNot));
        saver.reset();
    }
}

// A store whose temporary another program took away before it replaced the file (two programs
// that store the same file through the same temporary): the file may hold that program's, now or
// at any moment after, even where it holds the same text. The session's document is not on disk,
// whatever the stores after it give.
TEST_F(BackgroundSaveJobTest, AStoreAnotherProgramUndidLeavesTheDocumentNotOnDisk) {
    const fs::path temporary = path.string() + ".tmp";
    // The other program: it stores the same document, so it moves whatever stands at the
    // temporary into place.
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread other([&] {
        while (!done) {
            if (::rename(temporary.c_str(), path.c_str()) == 0)
                ++taken;
        }
    });
    auto saver = makeSaver(20ms);
    const bool undone = runMainLoopUntil(
        [&] {
            level.set(level.get() + 1);
            return taken > 0;
        },
        30s);
    done = true;
    other.join();
    ASSERT_TRUE(undone) << "the other program never took a temporary";
    // The last store is the saver's own and succeeds.
    saver->finish();
    EXPECT_EQ(readFile(path), document(level.get(), "ä"));
    EXPECT_FALSE(saver->outcome().onDisk);
    EXPECT_TRUE(saver->outcome().undoneByAnother);
    EXPECT_EQ(saver->outcome().whyNot,
              temporary.string() + ": another program took it away before it replaced the file");
    EXPECT_THAT(capture.err(),
                HasSubstr("Error:  Could not store to \"" + path.string() + "\" : " + temporary.string() +
                          ": another program took it away before it replaced the file \n"));
}
}  // namespace
