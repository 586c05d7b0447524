#include "Fixtures.h"

#include "samples/PendingTake.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"
#include "samples/SampleLibrary.h"

#include "reactive/Reactive.h"
#include "support/FrozenDisk.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>

namespace {

using namespace std::chrono_literals;
using Samples::SampleFile;
using Samples::SampleLibrary;
using Samples::StereoFrame;
using SamplesTest::pumpUntil;

unsigned long peakBytes(const Samples::SampleDisplayData& data) {
    unsigned long total = 0;
    for (size_t k = 0; k < data.getNumLevels(); ++k) {
        total += data.getLevel(k).size();
    }
    return total;
}

void writeSine(const std::filesystem::path& path, size_t frames) {
    SamplesTest::writeWav(path, 48000, 2, frames, [](size_t f, unsigned c) {
        return c == 0 ? SamplesTest::sine(440, f, 48000) : SamplesTest::sine(660, f, 48000);
    });
}

std::string stampNow() {
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M", std::localtime(&now));
    return text;
}

TEST(SampleLibrary, DecodesOnceAndPublishesCompleteAudio) {
    TestSupport::TempDir dir;
    writeSine(dir / "a.wav", 24000);
    SampleLibrary library;
    SampleFile& file = library.get(dir / "a.wav");
    EXPECT_EQ(&library.get(dir / "a.wav"), &file);
    EXPECT_EQ(library.getNumFiles(), 1u);
    EXPECT_FALSE(file.isComplete());
    EXPECT_TRUE(file.getAudioData()->empty());
    ASSERT_TRUE(pumpUntil([&] { return file.isComplete(); }));
    auto audio = file.getAudioData();
    ASSERT_EQ(audio->size(), 24000u);
    EXPECT_NEAR((*audio)[100].left, SamplesTest::sine(440, 100, 48000), 1e-4);
    EXPECT_NEAR((*audio)[100].right, SamplesTest::sine(660, 100, 48000), 1e-4);
    EXPECT_EQ(file.getNumLoadedSamples(), 24000u);
    EXPECT_EQ(file.getDuration(), 500u);
    EXPECT_EQ(file.getDisplayData()->getNumFrames(), 24000u);
    EXPECT_EQ(library.getUsedUpBytes(), 8u * 24000u + peakBytes(*file.getDisplayData()));
}

TEST(SampleLibrary, ReadersRerunOnProgressAndCompletion) {
    TestSupport::TempDir dir;
    writeSine(dir / "a.wav", 48000 * 20);
    SampleLibrary library;
    SampleFile& file = library.get(dir / "a.wav");
    Reactive::Computations bindings;
    int completeRuns = 0;
    std::vector<size_t> audioSizes;
    bindings.add([&] {
        ++completeRuns;
        audioSizes.push_back(file.getAudioData()->size());
    });
    std::vector<unsigned long> loaded;
    bindings.add([&] { loaded.push_back(file.getNumLoadedSamples()); });
    ASSERT_TRUE(pumpUntil([&] { return file.isComplete(); }));
    // Whole audio or nothing: the engine never sees a partly decoded file.
    EXPECT_EQ(audioSizes, (std::vector<size_t>{0, 48000 * 20}));
    EXPECT_EQ(completeRuns, 2);
    ASSERT_GE(loaded.size(), 2u);
    EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end()));
    EXPECT_EQ(loaded.back(), 48000u * 20);
}

TEST(SampleLibrary, UnreadablePathsCompleteEmpty) {
    TestSupport::TempDir dir;
    SampleLibrary library;
    std::vector<SampleFile*> files;
    for (const std::filesystem::path& path :
         {dir / "missing.wav", std::filesystem::path(), std::filesystem::path("/dev/null")}) {
        files.push_back(&library.get(path));
    }
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(files.begin(), files.end(), [](auto* f) { return f->isComplete(); }); }));
    for (auto* file : files) {
        EXPECT_TRUE(file->getAudioData()->empty());
        EXPECT_EQ(file->getNumLoadedSamples(), 0u);
        EXPECT_EQ(file->getDuration(), 0u);
    }
    EXPECT_EQ(library.getUsedUpBytes(), 0u);
}

TEST(SampleLibrary, MemoryCapEndsDecodingShortWithExactAccounting) {
    TestSupport::TempDir dir;
    const size_t full = 48000 * 120;
    writeSine(dir / "long.wav", full);
    writeSine(dir / "later.wav", 48000);
    SampleLibrary library(1);  // any audio at all passes it
    SampleFile& file = library.get(dir / "long.wav");
    ASSERT_TRUE(pumpUntil([&] { return file.isComplete(); }));
    const unsigned long frames = file.getAudioData()->size();
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, full);
    std::cout << "decoded " << frames << " of " << full << " frames before the cap stopped it\n";
    EXPECT_EQ(file.getNumLoadedSamples(), frames);
    // A file cut short keeps its spare room (giving it back would copy it all): it stays counted.
    const unsigned long counted =
        8 * file.getAudioData()->capacity() + file.getDisplayData()->getCountedBytes();
    EXPECT_EQ(library.getUsedUpBytes(), counted);
    // Buffers grow by an eighth, at least a second at a time.
    const unsigned long filled = 8 * frames + peakBytes(*file.getDisplayData());
    EXPECT_GE(counted, filled);
    EXPECT_LE(counted, filled + filled / 8 + 10 * 48000);
    EXPECT_EQ(file.getDisplayData()->getNumFrames(), frames);

    // Over the cap already: a later file ends with at most what came before its first publication.
    SampleFile& later = library.get(dir / "later.wav");
    ASSERT_TRUE(pumpUntil([&] { return later.isComplete(); }));
    EXPECT_EQ(library.getUsedUpBytes(),
              counted + 8 * later.getAudioData()->capacity() + later.getDisplayData()->getCountedBytes());
}

TEST(SampleLibrary, CleanDropsUnusedAndKeepsLockedAndInUse) {
    TestSupport::TempDir dir;
    writeSine(dir / "a.wav", 4800);
    writeSine(dir / "b.wav", 4800);
    writeSine(dir / "c.wav", 48000 * 30);
    SampleLibrary library;
    SampleFile& a = library.get(dir / "a.wav");
    SampleFile& b = library.get(dir / "b.wav");
    ASSERT_TRUE(pumpUntil([&] { return a.isComplete() && b.isComplete(); }));
    library.get(dir / "c.wav");  // still decoding when dropped
    a.lock();
    auto heldPeaks = b.getDisplayData();
    auto heldAudio = b.getAudioData();
    library.clean({dir / "c.wav"});
    EXPECT_EQ(library.getNumFiles(), 2u);  // a (locked), c (in use)
    library.clean({});
    EXPECT_EQ(library.getNumFiles(), 1u);
    EXPECT_EQ(&library.get(dir / "a.wav"), &a);
    // b lives on where it is shared: a kernel's frames, a view's peaks (whose bytes still count).
    EXPECT_EQ(heldAudio->size(), 4800u);
    EXPECT_EQ(library.getUsedUpBytes(), 8u * 4800u + peakBytes(*a.getDisplayData()) + peakBytes(*heldPeaks));
    heldPeaks.reset();
    a.unlock();
    library.clean({});
    EXPECT_EQ(library.getNumFiles(), 0u);
    EXPECT_EQ(library.getUsedUpBytes(), 0u);
}

TEST(SampleLibrary, UnmatchedUnlockNeverGoesNegative) {
    SampleLibrary library;
    SampleFile& file = library.get("");
    file.unlock();
    file.unlock();
    EXPECT_FALSE(file.isLocked());
    file.lock();
    EXPECT_TRUE(file.isLocked());
    file.unlock();
    EXPECT_FALSE(file.isLocked());
}

TEST(SampleLibrary, StoreWritesFlacAndIsCompleteAtOnce) {
    TestSupport::TempDir dir;
    SampleLibrary library;
    std::vector<StereoFrame> frames(100000);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = {SamplesTest::sine(440, i, 48000, 0.8f), SamplesTest::sine(550, i, 48000, 0.3f)};
    }
    frames[5] = {0.5f, 1.5f};
    const auto expected = frames;
    const std::string before = stampNow();
    auto path = library.store(std::move(frames), dir / "Recordings" / "new");
    const std::string after = stampNow();
    EXPECT_EQ(path.parent_path(), dir / "Recordings" / "new");
    EXPECT_TRUE(path.filename() == before + ".flac" || path.filename() == after + ".flac") << path;

    SampleFile& file = library.get(path);
    EXPECT_TRUE(file.isComplete());
    EXPECT_EQ(file.getNumLoadedSamples(), 100000u);
    EXPECT_EQ(file.getDuration(), 2083u);
    EXPECT_EQ(*file.getAudioData(), expected);
    EXPECT_TRUE(file.isLocked());  // by its encoder until the file is written

    library.clean({});
    EXPECT_EQ(library.getNumFiles(), 1u);

    // The peak data fills in at 48,000 frames per feed tick.
    auto peaks = file.getDisplayData();
    std::vector<unsigned long> seen;
    ASSERT_TRUE(pumpUntil([&] {
        unsigned long n = peaks->getNumFrames();
        if (seen.empty() || seen.back() != n) {
            seen.push_back(n);
        }
        return n == 100000 && !file.isLocked();
    }));
    for (unsigned long n : seen) {
        EXPECT_TRUE(n == 0 || n == 48000 || n == 96000 || n == 100000) << n;
    }

    auto flac = SamplesTest::readFlac(path);
    ASSERT_TRUE(flac.decoded);
    EXPECT_TRUE(flac.md5Ok);
    EXPECT_EQ(flac.bitsPerSample, 24u);
    ASSERT_EQ(flac.interleaved.size(), 200000u);
    EXPECT_EQ(flac.interleaved[10], 4194304);
    EXPECT_EQ(flac.interleaved[11], 8388607);
    for (size_t i = 0; i < expected.size(); i += 97) {
        EXPECT_NEAR(flac.interleaved[2 * i] / 8388607.0, expected[i].left, 1.0 / 8388607.0);
        EXPECT_NEAR(flac.interleaved[2 * i + 1] / 8388607.0, expected[i].right, 1.0 / 8388607.0);
    }
    library.clean({});
    EXPECT_EQ(library.getNumFiles(), 0u);
}

TEST(SampleLibrary, StoresInOneMinuteGetDistinctNames) {
    TestSupport::TempDir dir;
    SampleLibrary library;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string stamp = stampNow();
        auto first = library.store(std::vector<StereoFrame>(10), dir.path());
        auto second = library.store(std::vector<StereoFrame>(10), dir.path());
        if (stampNow() != stamp) {
            continue;  // the minute turned between the two; try again
        }
        EXPECT_EQ(first, dir / (stamp + ".flac"));
        EXPECT_EQ(second, dir / (stamp + " 001.flac"));
        ASSERT_TRUE(
            pumpUntil([&] { return !library.get(first).isLocked() && !library.get(second).isLocked(); }));
        EXPECT_TRUE(SamplesTest::readFlac(second).md5Ok);
        return;
    }
    FAIL() << "the minute kept turning";
}

// Where a take stands with its file, read as the screens read it.
Samples::Storage::State stateOf(const SampleFile& file) {
    return file.getStorage().state;
}

// A take whose folder cannot be made, as one under a file where the folder belongs, is said once
// and kept in memory at its path: whole, counted against the cap, locked so that no clean drops
// it. Once the folder can be made the take reaches it by itself, said once, and is then let go.
// Where it never can (/proc), the exit is told what is not stored.
TEST(SampleLibrary, ATakeWhoseFolderCannotBeMadeWaitsInMemoryAndIsStoredOnceItCanBe) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "plain-file") << "x";
    SampleLibrary library;
    TestSupport::SharedLogCapture capture;
    const std::vector<StereoFrame> frames(48000, StereoFrame{0.25f, -0.25f});
    struct Case {
        std::filesystem::path folder;
        bool comesBack;
    };
    for (const Case& c : {Case{dir / "plain-file" / "sub", true}, Case{"/proc", false}}) {
        SCOPED_TRACE(c.folder);
        capture.clear();
        const auto path = library.store(std::vector<StereoFrame>(frames), c.folder);
        EXPECT_EQ(path.parent_path(), c.folder);
        const SampleFile* take = library.find(path);
        ASSERT_NE(take, nullptr);
        EXPECT_TRUE(take->isComplete());
        EXPECT_EQ(*take->getAudioData(), frames);
        // A folder that is there but takes no file fails as the file is opened, on the encoder's
        // thread.
        ASSERT_TRUE(pumpUntil([&] { return stateOf(*take) != Samples::Storage::State::Writing; }));
        EXPECT_EQ(take->getStorage(), (Samples::Storage{.state = Samples::Storage::State::InMemory}));
        EXPECT_GE(library.getUsedUpBytes(), 8u * frames.size());
        library.clean({});
        EXPECT_EQ(library.find(path), take) << "never evicted while not on the card";
        const std::string said = capture.err() + capture.out();
        EXPECT_EQ(TestSupport::countOf(said, "Error:"), 1u) << said;
        EXPECT_NE(said.find(c.folder.string()), std::string::npos) << said;
        EXPECT_NE(said.find("; the whole take waits in memory until the card takes it"), std::string::npos)
            << said;
        if (!c.comesBack) {
            continue;
        }
        std::filesystem::remove(dir / "plain-file");
        ASSERT_TRUE(pumpUntil([&] { return stateOf(*take) == Samples::Storage::State::OnCard; }));
        EXPECT_FALSE(take->isLocked());
        const auto flac = SamplesTest::readFlac(path);
        EXPECT_TRUE(flac.md5Ok);
        EXPECT_EQ(flac.totalSamples, frames.size());
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
        EXPECT_EQ(
            TestSupport::countOf(capture.out(), "Stored the recording to \"" + path.string() + "\" after"),
            1u)
            << capture.out();
        library.clean({});
        EXPECT_EQ(library.find(path), nullptr) << "let go once on the card";
    }
    capture.clear();
    const auto unstored = library.finishStoring();
    ASSERT_EQ(unstored.size(), 1u);
    EXPECT_EQ(unstored[0].path.parent_path(), "/proc");
    EXPECT_FALSE(unstored[0].onDisk);
    EXPECT_EQ(unstored[0].whyNot.find("the 1.0 s take is only in memory: "), 0u) << unstored[0].whyNot;
    EXPECT_EQ(capture.err(), "") << "the last attempt fails in silence: the exit says it";
}

// A card that has no room for a take, or room for part of it: the take is said once and waits in
// memory, locked and counted; a file the card cut keeps what it holds meanwhile. Once the card has
// room the whole take replaces it, renamed over it whole and synced, and the return is said once.
// On tmpfs and on ext4, which keeps what a refused write had reserved.
TEST(SampleLibrary, OnAFullCardATakeWaitsInMemoryAndIsWrittenWholeOnceTheCardHasRoom) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
        std::uint64_t framesOnCard;
    };
    const Case cases[] = {{.name = "no byte free", .freeBytes = 0, .framesOnCard = 0},
                          {.name = "room for two frames", .freeBytes = 64 * 1024, .framesOnCard = 8192}};
    const std::vector<StereoFrame> frames = SamplesTest::noise(10 * 4096);
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& disk, const Case& c) {
        TestSupport::SharedLogCapture capture;
        SampleLibrary library;
        const auto path = library.store(std::vector<StereoFrame>(frames), disk.path());
        const SampleFile& take = *library.find(path);
        ASSERT_TRUE(pumpUntil([&] { return stateOf(take) != Samples::Storage::State::Writing; }));
        EXPECT_EQ(take.getStorage(), (Samples::Storage{.state = Samples::Storage::State::InMemory,
                                                       .framesOnCard = c.framesOnCard,
                                                       .cardFull = true}));
        EXPECT_EQ(*take.getAudioData(), frames);
        EXPECT_GE(library.getUsedUpBytes(), 8u * frames.size());
        library.clean({});
        EXPECT_EQ(library.find(path), &take);
        EXPECT_EQ(std::filesystem::exists(path), c.framesOnCard > 0);
        if (c.framesOnCard > 0) {
            EXPECT_EQ(SamplesTest::readFlac(path).totalSamples, c.framesOnCard) << "what the card kept stays";
        }
        const std::string line = "Error:  Could not store the recording: could not write " + path.string() +
                                 ": No space left on device - ";
        EXPECT_EQ(TestSupport::countOf(capture.err(), line), 1u) << capture.err();

        std::filesystem::remove(disk / "filler");
        ASSERT_TRUE(pumpUntil([&] { return stateOf(take) == Samples::Storage::State::OnCard; }));
        EXPECT_FALSE(take.isLocked());
        const auto flac = SamplesTest::readFlac(path);
        EXPECT_TRUE(flac.md5Ok);
        EXPECT_FALSE(flac.errors);
        EXPECT_EQ(flac.totalSamples, frames.size());
        EXPECT_TRUE(TestSupport::passesFlacTest(path));
        EXPECT_EQ(TestSupport::countOf(capture.err(), "Error:"), 1u) << "the tries that failed are silent\n"
                                                                     << capture.err();
        EXPECT_EQ(
            TestSupport::countOf(capture.out(), "Stored the recording to \"" + path.string() + "\" after"),
            1u)
            << capture.out();
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        EXPECT_EQ(files, std::vector<std::filesystem::path>{path}) << "no temporary stays";
    });
}

// A card that stalls while a take is stored, as an SD card behind a large write does for seconds:
// the main loop (the screen, the knobs, the board) keeps turning all along, the take plays from
// memory meanwhile, and once the card goes on its file is whole, also the first take into a folder
// that the card does not have yet. The watchdog thaws the card should the store wait for it, so
// that the test fails rather than hangs.
TEST(SampleLibrary, ACardThatStallsWhileATakeIsStoredNeverHoldsUpTheMainLoop) {
    for (const char* folder : {"", "Loops/New"}) {
        SCOPED_TRACE(folder);
        TestSupport::SmallDisk disk(16 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
        SKIP_UNLESS_MOUNTED(disk);
        const std::vector<StereoFrame> frames = SamplesTest::noise(3 * 48000);
        TestSupport::SharedLogCapture capture;
        SampleLibrary library;
        int ticks = 0;
        sigc::connection ticking = Glib::signal_timeout().connect(
            [&ticks] {
                ++ticks;
                return true;
            },
            10);
        std::filesystem::path path;
        {
            TestSupport::FrozenDisk frozen(disk, 30s);
            ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
            path = library.store(std::vector<StereoFrame>(frames), disk / folder);
            const int before = ticks;
            ASSERT_TRUE(pumpUntil([&] { return ticks >= before + 3 || frozen.hadToThaw(); }));
            EXPECT_FALSE(frozen.hadToThaw()) << "the main loop waited for the card";
            const SampleFile& take = *library.find(path);
            EXPECT_EQ(stateOf(take), Samples::Storage::State::Writing);
            EXPECT_EQ(*take.getAudioData(), frames) << "the take plays from memory";
        }
        ticking.disconnect();
        const SampleFile& take = *library.find(path);
        ASSERT_TRUE(pumpUntil([&] { return stateOf(take) != Samples::Storage::State::Writing; }));
        EXPECT_EQ(take.getStorage(), (Samples::Storage{.state = Samples::Storage::State::OnCard}));
        EXPECT_FALSE(take.isLocked());
        EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), disk / folder)) << path;
        EXPECT_TRUE(TestSupport::passesFlacTest(path));
        const auto flac = SamplesTest::readFlac(path);
        EXPECT_TRUE(flac.md5Ok);
        EXPECT_FALSE(flac.errors);
        EXPECT_EQ(flac.totalSamples, frames.size());
        EXPECT_EQ(flac.interleaved.size(), 2 * frames.size());
        EXPECT_EQ(capture.err(), "");
    }
}

// At exit every take is brought as far as it can go before the library is torn down: one still
// being written is written to its end rather than cut where its encoder stood, one in memory has a
// last attempt, which a card that has room again takes, and only what the card still cannot take
// is returned.
TEST(SampleLibrary, AtExitEveryTakeIsWrittenToItsEndOrHasALastAttemptAndWhatTheCardCannotTakeIsReturned) {
    TestSupport::SmallDisk disk(4 << 20);
    SKIP_UNLESS_MOUNTED(disk);
    const std::vector<StereoFrame> frames = SamplesTest::noise(10 * 4096);
    TestSupport::SharedLogCapture capture;
    {
        SampleLibrary library;
        const auto path = library.store(std::vector<StereoFrame>(frames), disk / "writing");
        EXPECT_TRUE(library.finishStoring().empty());
        EXPECT_EQ(SamplesTest::readFlac(path).totalSamples, frames.size()) << "the whole take";
    }
    for (const bool roomBack : {false, true}) {
        SCOPED_TRACE(roomBack ? "room again just before the exit" : "still full at the exit");
        disk.fill();
        SampleLibrary library;
        const auto path = library.store(std::vector<StereoFrame>(frames), disk / "writing");
        const SampleFile& take = *library.find(path);
        ASSERT_TRUE(pumpUntil([&] { return stateOf(take) == Samples::Storage::State::InMemory; }));
        if (roomBack) {
            std::filesystem::remove(disk / "filler");
        }
        const auto unstored = library.finishStoring();
        if (roomBack) {
            EXPECT_TRUE(unstored.empty());
            EXPECT_EQ(SamplesTest::readFlac(path).totalSamples, frames.size());
            continue;
        }
        ASSERT_EQ(unstored.size(), 1u);
        EXPECT_EQ(unstored[0].path, path);
        EXPECT_EQ(unstored[0].whyNot, "the 0.9 s take is only in memory: No space left on device");
        std::filesystem::remove(path);
        std::filesystem::remove(disk / "filler");
    }
}

// A take that waits in memory holds its name though no file does: a later take in the same minute,
// once the card has dropped the files that took the names, gets a name of its own rather than
// replacing the one that waits.
TEST(SampleLibrary, ATakeThatWaitsInMemoryKeepsItsNameFromTheTakesAfterIt) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TestSupport::SmallDisk disk(4 << 20);
        SKIP_UNLESS_MOUNTED(disk);
        // Room for the first take's header and no frame: its file stands until its first chunk.
        disk.fill(4096);
        SampleLibrary library;
        const std::string stamp = stampNow();
        const std::vector<StereoFrame> first = SamplesTest::noise(4 * 4096);
        const auto a = library.store(std::vector<StereoFrame>(first), disk.path());
        const auto b = library.store(std::vector<StereoFrame>(4096), disk.path());
        ASSERT_TRUE(pumpUntil([&] {
            return stateOf(*library.find(a)) != Samples::Storage::State::Writing &&
                   stateOf(*library.find(b)) != Samples::Storage::State::Writing;
        }));
        ASSERT_FALSE(std::filesystem::exists(a));
        const auto c = library.store(std::vector<StereoFrame>(4096), disk.path());
        if (stampNow() != stamp) {
            continue;  // the minute turned: the names prove nothing
        }
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        ASSERT_NE(library.find(a), nullptr);
        EXPECT_EQ(*library.find(a)->getAudioData(), first) << "the first take still waits";
        EXPECT_EQ(library.getNumFiles(), 3u);
        return;
    }
    FAIL() << "the minute kept turning";
}

// A kill while a waiting take was written again leaves its copy beside the take's file; the next
// start removes such copies and nothing else.
TEST(SampleLibrary, CopiesThatAKilledStoreLeftAreRemovedAtTheNextStart) {
    const TestSupport::TempDir dir;
    for (const char* name :
         {"2026-01-01 10-00.flac.part", "2026-01-01 10-00.flac", "notes.part", "a.flac.tmp"})
        std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir / "folder.flac.part");
    Samples::PendingTake::removeLeftOvers(dir.path());
    Samples::PendingTake::removeLeftOvers(dir / "no such folder");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026-01-01 10-00.flac", "a.flac.tmp", "folder.flac.part",
                                              "notes.part"}));
}

TEST(SampleLibrary, UsageLineOnlyWhenTheCountChanged) {
    TestSupport::TempDir dir;
    writeSine(dir / "a.wav", 48000 * 3);
    SampleLibrary library;
    TestSupport::LogCapture capture;
    library.logUsage();
    EXPECT_EQ(capture.out(), "");
    SampleFile& file = library.get(dir / "a.wav");
    ASSERT_TRUE(pumpUntil([&] { return file.isComplete(); }));
    capture.clear();
    library.logUsage();
    const unsigned long mebibytes = library.getUsedUpBytes() / 1048576;
    EXPECT_NE(
        capture.out().find("Info:  SampleLibrary: usedUpBytes:  " + std::to_string(mebibytes) + " MB \n"),
        std::string::npos)
        << capture.out();
    capture.clear();
    library.logUsage();
    EXPECT_EQ(capture.out(), "");
}

}  // namespace
