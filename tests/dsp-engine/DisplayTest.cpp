/*
 * Checks that the display queries hand out what the audio side measured: peaks and trigger flags
 * that a read takes and clears, and positions that a read leaves alone. Most tests play the audio
 * thread's part themselves: they write straight into the processor's UiInfo cells and read them
 * back through the display interface, so the expected values are exact. The last test runs a real
 * audio thread beside the reader and checks that its levels arrive while the queries allocate
 * nothing.
 */
#include "dsp/Tavrel.h"
#include "dsp/api/DisplayInterface.h"
#include "dsp/api/RealtimeInterface.h"
#include "dsp/processor/Processor.h"
#include "support/allocation/AllocationCounter.h"
#include "support/graph/TestDependencies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using Core::Address;
using Samples::StereoFrame;

class Display : public ::testing::Test {
protected:
    // Must stay the first member: the references below are bound from it in declaration order, the
    // interface and the cells through the engine.
    TestSupport::TestDependencies deps;
    Dsp::Tavrel& engine = *deps.getDsp();
    Dsp::Api::Display::Interface& display = *engine.getDisplayApi();
    Dsp::UiInfo& info = engine.getProcessor().getUiInfo();
};

// Each resetting query beside the cell it reads. The audio thread raises a cell; a read returns the
// peak since the previous read and leaves zero behind.
struct PairCase {
    const char* query;
    // Returns a reference so that raise() reaches the engine's own cell; the lambdas in the table
    // spell out auto& because a plain auto would drop it.
    std::function<Dsp::PeakCell<StereoFrame>&(Dsp::UiInfo&)> cell;
    std::function<StereoFrame(Dsp::Api::Display::Interface&)> read;
};

TEST_F(Display, LevelQueriesReturnThePeakSinceTheLastReadAndReset) {
    const Address tile(7);
    const std::vector<PairCase> cases = {{"getMainLevel", [](auto& i) -> auto& {return i.mainLevel;
}
, [](auto& d) { return d.getMainLevel(); }
}  // namespace
, {"getLevel without a tile", [](auto& i) -> auto& {return i.mainLevel;
}
, [](auto& d) { return d.getLevel(Address()); }
}
, {"getLevel of a tile", [](auto& i) -> auto& {return i.tiles[7].level;
}
, [&](auto& d) { return d.getLevel(tile); }
}
, {"getHeadphoneLevel", [](auto& i) -> auto& {return i.headphoneLevel;
}
, [](auto& d) { return d.getHeadphoneLevel(); }
}
, {"getLineInLevel", [](auto& i) -> auto& {return i.lineInLevel;
}
, [](auto& d) { return d.getLineInLevel(); }
}
, {"getRecordingSourceLevel", [](auto& i) -> auto& {return i.recordingSourceLevel;
}
, [](auto& d) { return d.getRecordingSourceLevel(); }
}
, {"getDistortionInputLevel", [](auto& i) -> auto& {return i.tiles[7].distortionInputLevel;
}
, [&](auto& d) { return d.getDistortionInputLevel(tile); }
}
, {"getDistortionOutputLevel", [](auto& i) -> auto& {return i.tiles[7].distortionOutputLevel;
}
, [&](auto& d) { return d.getDistortionOutputLevel(tile); }
}
, {"getReverbInputLevel", [](auto& i) -> auto& {return i.reverbInputLevel;
}
, [](auto& d) { return d.getReverbInputLevel(); }
}
, {"getReverbOutputLevel", [](auto& i) -> auto& {return i.reverbOutputLevel;
}
, [](auto& d) { return d.getReverbOutputLevel(); }
}
, {"getDelayInputLevel", [](auto& i) -> auto& {return i.delayInputLevel;
}
, [](auto& d) { return d.getDelayInputLevel(); }
}
, {"getDelayOutputLevel", [](auto& i) -> auto& {return i.delayOutputLevel;
}
, [](auto& d) { return d.getDelayOutputLevel(); }
}
,
}
;
for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    c.cell(info).raise({0.25f, -0.5f});
    // The peak is taken by magnitude and for each side on its own: left is max(0.25, 0.75) from
    // the second frame, right is max(0.5, 0.125) from the first, so the result is a frame that was
    // never raised.
    c.cell(info).raise({-0.75f, 0.125f});
    EXPECT_EQ(c.read(display), (StereoFrame{0.75f, 0.5f})) << "the peak of each side since the last read";
    EXPECT_EQ(c.read(display), (StereoFrame{})) << "the read reset the pair";
}

// The guitar and the microphone have mono cells, which do not fit the table's StereoFrame
// signature. Magnitude counts here too: -0.5 reads as 0.5.
info.guitarLevel.raise(-0.5f);
EXPECT_EQ(display.getGuitarLevel(), 0.5f);
EXPECT_EQ(display.getGuitarLevel(), 0.0f);
info.microphoneLevel.raise(0.25f);
EXPECT_EQ(display.getMicrophoneLevel(), 0.25f);
EXPECT_EQ(display.getMicrophoneLevel(), 0.0f);
}

// If the first query left its peak behind, the 0.9 would outweigh the later 0.1 and 0.2 and show
// up in the second read. Both orders run, since either query could be the one that fails to reset.
TEST_F(Display, MainLevelAndLevelWithoutATileShareOneCell) {
    for (bool levelFirst : {true, false}) {
        SCOPED_TRACE(levelFirst ? "getLevel, then getMainLevel" : "getMainLevel, then getLevel");
        info.mainLevel.raise({0.9f, 0.9f});
        const auto first = levelFirst ? display.getLevel(Address()) : display.getMainLevel();
        info.mainLevel.raise({0.1f, 0.2f});
        const auto second = levelFirst ? display.getMainLevel() : display.getLevel(Address());
        EXPECT_EQ(first, (StereoFrame{0.9f, 0.9f}));
        EXPECT_EQ(second, (StereoFrame{0.1f, 0.2f})) << "only what was measured in between";
    }
}

// The trigger flag is taken by its read, while a position can be read again with the same result.
// Tile 4 is never set, so its false shows that the flag belongs to one tile.
TEST_F(Display, TriggerFlagIsTrueOnceAndPositionsAreRead) {
    info.tiles[3].triggered.store(true);
    info.tiles[3].position.store(1234);
    info.sequencerPosition.store({5000, 96000});
    info.prelistenPosition.store(77);
    info.prelistenPlaying.store(true);
    const auto stamp = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    info.prelistenStartedAt.store(stamp);

    EXPECT_TRUE(display.wasTriggered(Address(3)));
    EXPECT_FALSE(display.wasTriggered(Address(3))) << "not triggered again since";
    EXPECT_FALSE(display.wasTriggered(Address(4)));
    EXPECT_EQ(display.getPosition(Address(3)), 1234);
    EXPECT_EQ(display.getPosition(Address(3)), 1234) << "a plain query does not reset";
    EXPECT_EQ(display.getSequencerPosition(), (Dsp::SequencerPosition{5000, 96000}));
    EXPECT_EQ(display.getPrelistenPosition(), 77u);
    EXPECT_TRUE(display.isPrelistenPlaying());
    EXPECT_EQ(display.getPrelistenStartedAt(), stamp);
}

TEST_F(Display, PerTileQueriesRejectAMissingOrUnknownTileAndResetNothing) {
    // Every tile is armed first, so that a query that cleared a cell before it rejected the
    // address would be caught by the reads at the end.
    for (auto& tile : info.tiles) {
        tile.triggered.store(true);
        tile.distortionInputLevel.raise({0.5f, 0.5f});
        tile.distortionOutputLevel.raise({0.5f, 0.5f});
    }
    const std::vector<std::pair<const char*, std::function<void(Address)>>> queries = {
        {"getPosition", [&](Address a) { display.getPosition(a); }},
        {"wasTriggered", [&](Address a) { display.wasTriggered(a); }},
        {"getDistortionInputLevel", [&](Address a) { display.getDistortionInputLevel(a); }},
        {"getDistortionOutputLevel", [&](Address a) { display.getDistortionOutputLevel(a); }},
    };
    for (const auto& [name, query] : queries) {
        SCOPED_TRACE(name);
        // An Address without a tile fails as an empty optional, an index beyond the grid fails as
        // out of range: 36 is the first one past tiles 0 to 35, and 0xFFFFFFFF would become -1 if
        // it were cast to a signed 32-bit index.
        EXPECT_THROW(query(Address()), std::bad_optional_access);
        EXPECT_THROW(query(Address(36)), std::out_of_range);
        EXPECT_THROW(query(Address(0xFFFFFFFFu)), std::out_of_range);
    }
    // Stands apart from the table because getLevel accepts a missing tile, which means the main
    // level; here only an unknown one is an error.
    EXPECT_THROW(display.getLevel(Address(36)), std::out_of_range);
    // The last tile of the grid is fine, and nothing above was reset.
    EXPECT_TRUE(display.wasTriggered(Address(35)));
    EXPECT_EQ(display.getDistortionInputLevel(Address(35)), (StereoFrame{0.5f, 0.5f}));
    // Tile 0 is read as well as tile 35, because an index of 36 that was wrapped or clamped
    // instead of rejected would have landed on one of the two.
    EXPECT_TRUE(display.wasTriggered(Address(0)));
}

// Every cell a query reads is a lock-free atomic, so no query can wait for the audio thread.
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<StereoFrame>::is_always_lock_free);
static_assert(std::atomic<std::chrono::system_clock::time_point>::is_always_lock_free);

TEST_F(Display, QueriesRunBesideTheAudioThreadWithoutAllocating) {
    auto& realtime = *engine.getRealtimeApi();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<Dsp::InFrame> in(192, Dsp::InFrame{0.5f, -0.5f, 0.25f, 0.75f});
        std::vector<Dsp::OutFrame> out(192);
        while (!stop.load()) {
            for (auto& frame : in) {
                frame.lineLeft = -frame.lineLeft;  // a square wave the DC filters let through
                frame.guitar = -frame.guitar;
            }
            realtime.doAudio(in.data(), out.data(), in.size(), 576, {});
        }
    });

    float guitarPeak = 0.0f;
    std::size_t allocations = 0;
    // At least 2000 rounds, and on until the audio thread has been seen (a loaded machine may keep
    // it waiting).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto& ring = engine.getProcessor().getRing();
    const auto audioSeen = [&] { return guitarPeak > 0.0f && ring.writeCount.load() > 4800; };
    // Ends after 2000 rounds if the audio was seen by then, else once it is seen or at the
    // deadline, where the checks below report a failure instead of a hang.
    for (int round = 0; round < 2000 || (!audioSeen() && std::chrono::steady_clock::now() < deadline);
         ++round) {
        TestSupport::AllocationCounter counter;
        display.getSequencerPosition();
        display.getLevel(Address(1));
        display.getPosition(Address(1));
        display.wasTriggered(Address(1));
        display.getPrelistenPosition();
        display.isPrelistenPlaying();
        display.getPrelistenStartedAt();
        display.getMainLevel();
        display.getHeadphoneLevel();
        display.getLineInLevel();
        // Each read resets the cell, so a later round may well see zero; the maximum over all
        // rounds is kept.
        guitarPeak = std::max(guitarPeak, display.getGuitarLevel());
        display.getMicrophoneLevel();
        display.getRecordingSourceLevel();
        display.getDistortionInputLevel(Address(1));
        display.getDistortionOutputLevel(Address(1));
        display.getReverbInputLevel();
        display.getReverbOutputLevel();
        display.getDelayInputLevel();
        display.getDelayOutputLevel();
        allocations += counter.count();
        std::this_thread::yield();
    }
    // The thread is joined before any check: leaving the test with it still joinable would end the
    // program through std::terminate, so an ASSERT belongs below the join.
    stop.store(true);
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(guitarPeak, 0.3f) << "the audio thread's levels reached the reader";
    EXPECT_GT(display.getSequencerPosition().position, 0);
}
}  // namespace
