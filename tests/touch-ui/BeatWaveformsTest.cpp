/*
 * Checks that the waveform pictures of a beat's 36 tiles appear together once their samples are
 * decoded, and that the file locks taken meanwhile are given back. The fixture writes one ramp
 * file and points every tile at its own span of it. Most tests then build the waveforms and pump
 * the main loop through a helper that also watches for early rendering. Decoding advances only
 * while that loop runs, so state checked straight after construction is the state before decoding.
 */
#include "support/MainLoop.h"
#include "support/WavFile.h"
#include "support/graph/TestDependencies.h"

#include <core/BeatLibrary.h>
#include <samples/Interface.h>
#include <samples/SampleDisplayData.h>
#include <samples/SampleFile.h>
#include <ui/touch-ui/widgets/BeatWaveforms.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using Core::libraryValueOf;
using T = Core::TileParameterId;
using namespace std::chrono_literals;

constexpr int kWidth = 40;
// The last tile, 35, ends at 17500 + 6000 = 23500, so every envelope lies inside the file.
constexpr long kFrames = 24000;

// Tile n covers frames n * 500 ... n * 500 + 6000 of the shared file; odd tiles play backwards.
struct TileEnvelope {
    // Frame positions in the file, ordered start < hit < fadedIn < fadeOut < end for every tile.
    long start, fadedIn, fadeOut, end, hit;
    bool reverse;
};
TileEnvelope envelopeOf(unsigned long n) {
    const long base = static_cast<long>(n) * 500;
    return {.start = base,
            .fadedIn = base + 100,
            .fadeOut = base + 5000,
            .end = base + 6000,
            .hit = base + 50,
            .reverse = n % 2 == 1};
}

class BeatWaveformsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A rising ramp, so every span of the file has peaks of its own.
        path = graph.dir() / "ramp.wav";
        TestSupport::writeWav(path, 48000, 2, kFrames, [](size_t f, unsigned) {
            // The sign flips with each frame, so even a short span has a positive and a negative
            // peak. The size grows to 23999 * 32000 / 24000 = 31998, which still fits 16 bits.
            return static_cast<std::int16_t>((f % 2 ? 1 : -1) * static_cast<long>(f) * 32000 / kFrames);
        });
        for (unsigned long n = 0; n < 36; ++n) {
            auto& values = beat.tiles[n].tileParameters;
            const TileEnvelope e = envelopeOf(n);
            libraryValueOf<T::Sample>(values).value = path;
            libraryValueOf<T::EnvelopeFadeInPos>(values).value = e.start;
            libraryValueOf<T::EnvelopeFadedInPos>(values).value = e.fadedIn;
            libraryValueOf<T::EnvelopeFadeOutPos>(values).value = e.fadeOut;
            libraryValueOf<T::EnvelopeFadedOutPos>(values).value = e.end;
            libraryValueOf<T::HitPoint>(values).value = e.hit;
            libraryValueOf<T::Reverse>(values).value = e.reverse;
        }
    }

    Samples::SampleFile& file() { return graph.getSampleLibrary()->get(path); }

    // Pumps until the waveforms are ready, checking at every step that nothing was rendered early.
    bool decodeUntilReady(const Ui::BeatWaveforms& waveforms) {
        // Stays true once set, so an early waveform seen at any step is still reported after the
        // loop ends.
        bool partial = false;
        const bool ready = TestSupport::runMainLoopUntil(
            [&] {
                // The peeking call is used because this is polling, not a reader that should run
                // again on a change.
                if (!waveforms.peekIsReady()) {
                    for (unsigned long n = 0; n < 36; ++n) {
                        partial = partial || !waveforms.getWaveform(n).empty();
                    }
                }
                return waveforms.peekIsReady();
            },
            20s);
        EXPECT_FALSE(partial) << "a waveform was rendered before every sample was decoded";
        return ready;
    }

    // Declared before the beat and outliving the locals of each test body, so waveforms built
    // there are destroyed while the graph still exists.
    TestSupport::TestDependencies graph;
    std::filesystem::path path;
    Core::BeatLibrary::Beat beat;
};

TEST_F(BeatWaveformsTest, RendersEveryTileWithItsEnvelopeOnceDecoded) {
    Ui::BeatWaveforms waveforms(graph, beat, kWidth);
    EXPECT_FALSE(waveforms.peekIsReady());
    // If the file were already complete here, the check for early rendering would have nothing to
    // observe.
    EXPECT_FALSE(file().isComplete()) << "the test needs the file still decoding";
    ASSERT_TRUE(decodeUntilReady(waveforms));

    const auto display = file().getDisplayData();
    for (unsigned long n = 0; n < 36; ++n) {
        SCOPED_TRACE(n);
        const TileEnvelope e = envelopeOf(n);
        const auto& waveform = waveforms.getWaveform(n);
        EXPECT_EQ(waveform.size(), size_t(kWidth));
        // Tile 1, for example, must equal frames 500 to 6500 drawn in reverse at 40 columns.
        EXPECT_EQ(waveform, display->renderEnveloped(kWidth, e.start, e.end, e.reverse));
        // Neighbours differ in both span and direction, so a picture stored under the wrong tile
        // shows up here.
        if (n > 0) {
            EXPECT_NE(waveform, waveforms.getWaveform(n - 1));
        }
    }
    // The ramp rises, so a forward tile ends louder than it starts and a reversed one the other way.
    EXPECT_LT(waveforms.getWaveform(0).front(), waveforms.getWaveform(0).back());
    EXPECT_GT(waveforms.getWaveform(1).front(), waveforms.getWaveform(1).back());
    // Comparing addresses shows that repeated calls return the same stored waveform, not a fresh
    // copy.
    EXPECT_EQ(&waveforms.getWaveform(35), &waveforms.getWaveform(35));
    try {
        waveforms.getWaveform(36);
        ADD_FAILURE() << "tile 36 did not throw";
    } catch (const std::out_of_range& e) {
        // This is the wording of libstdc++ for std::array::at, so the check depends on that
        // library and on an array of exactly 36 elements.
        EXPECT_STREQ(e.what(), "array::at: __n (which is 36) >= _Nm (which is 36)");
    }
}

// Both classes lock the file once per tile. The test holds one lock of its own, so an unlock too
// many shows as well as one too few.
TEST_F(BeatWaveformsTest, LocksArePairedWhateverLetsGoFirst) {
    struct Case {
        const char* name;
        bool waveformsFirst;
        bool decodeFirst;
    };
    for (const Case c : {Case{"waveforms go first, after decoding", true, true},
                         Case{"waveforms go first, while decoding", true, false},
                         Case{"hold goes first, after decoding", false, true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own library and its own copy of the file, so locks left by one case
        // cannot affect the next.
        TestSupport::TestDependencies caseGraph;
        const auto casePath = caseGraph.dir() / "ramp.wav";
        std::filesystem::copy_file(path, casePath);
        Core::BeatLibrary::Beat caseBeat = beat;
        for (auto& tile : caseBeat.tiles) {
            libraryValueOf<T::Sample>(tile.tileParameters).value = casePath;
        }
        Samples::SampleFile& caseFile = caseGraph.getSampleLibrary()->get(casePath);
        caseFile.lock();

        auto hold = std::make_unique<Ui::SampleHold>(caseGraph, caseBeat);
        auto waveforms = std::make_unique<Ui::BeatWaveforms>(caseGraph, caseBeat, kWidth);
        if (c.decodeFirst) {
            ASSERT_TRUE(decodeUntilReady(*waveforms));
        }
        if (c.waveformsFirst) {
            waveforms.reset();
            // The test's lock is dropped for a moment so that only the hold can keep the file
            // locked. It is taken back before the hold goes, otherwise a surplus unlock would not
            // be noticed below.
            caseFile.unlock();
            EXPECT_TRUE(caseFile.isLocked()) << "the hold keeps the file";
            caseFile.lock();
            hold.reset();
        } else {
            // The waveforms are still alive but already ready, so with the hold and the test's
            // lock gone the count must be zero.
            hold.reset();
            caseFile.unlock();
            EXPECT_FALSE(caseFile.isLocked()) << "ready waveforms hold nothing";
            caseFile.lock();
            waveforms.reset();
        }
        // The order matters: one unlock too many already fails here, while one too few shows only
        // after the test's own lock is released.
        EXPECT_TRUE(caseFile.isLocked()) << "an unlock too many took the test's own lock";
        caseFile.unlock();
        EXPECT_FALSE(caseFile.isLocked()) << "a lock was never matched";
    }
}

TEST_F(BeatWaveformsTest, LiveInputsAndEmptyTilesAreReadyAtOnce) {
    Core::BeatLibrary::Beat live;
    // Each step of three sets a guitar tile and a line-in tile and leaves the third at its
    // default. The last step uses 33, 34 and 35.
    for (unsigned long n = 0; n < 36; n += 3) {
        libraryValueOf<T::Sample>(live.tiles[n].tileParameters).value = Core::GuitarLiveInput{};
        libraryValueOf<T::Sample>(live.tiles[n + 1].tileParameters).value = Core::LineInLiveInput{};
    }
    Ui::SampleHold hold(graph, live);
    Ui::BeatWaveforms waveforms(graph, live, kWidth);
    // The loop has not run since construction, so readiness cannot have come from a later
    // callback.
    EXPECT_TRUE(waveforms.peekIsReady());
    for (unsigned long n = 0; n < 36; ++n) {
        EXPECT_TRUE(waveforms.getWaveform(n).empty()) << n;
    }
}

TEST_F(BeatWaveformsTest, ReaderOfIsReadyRunsAgainExactlyOnce) {
    Ui::BeatWaveforms waveforms(graph, beat, kWidth);
    int trackedRuns = 0;
    int peekingRuns = 0;
    {
        // The inner scope ends both readers before the waveforms and counters they refer to.
        Reactive::Computations readers;
        readers.add([&] {
            ++trackedRuns;
            waveforms.isReady();
        });
        readers.add([&] {
            ++peekingRuns;
            waveforms.peekIsReady();
        });
        ASSERT_TRUE(decodeUntilReady(waveforms));
        // Whatever the library still publishes about the file changes nothing further.
        TestSupport::runMainLoopFor(200ms);
    }
    // One run comes from adding the reader and one from the change to ready. The peeking reader
    // has only the first, as it does not subscribe.
    EXPECT_EQ(trackedRuns, 2);
    EXPECT_EQ(peekingRuns, 1);
}

// A recording is complete at once but gets its peaks from a timer afterwards: the picture waits
// for them instead of showing a flat or cut waveform for ever.
TEST_F(BeatWaveformsTest, RecordingWaitsForItsPeaks) {
    // Three seconds at 48 kHz with constant values in both channels, so every column should have
    // the same peak.
    const auto recording = graph.getSampleLibrary()->store(
        std::vector<Samples::StereoFrame>(3 * 48000, Samples::StereoFrame{0.5f, -0.5f}), graph.dir() / "rec");
    Core::BeatLibrary::Beat recorded;
    // Only tile 7 has a sample. The empty tiles must not hold back readiness.
    libraryValueOf<T::Sample>(recorded.tiles[7].tileParameters).value = recording;
    Ui::BeatWaveforms waveforms(graph, recorded, kWidth);
    ASSERT_TRUE(decodeUntilReady(waveforms));
    const auto& waveform = waveforms.getWaveform(7);
    // Must stop the test on failure, since front() and back() on an empty waveform are undefined.
    ASSERT_EQ(waveform.size(), size_t(kWidth));
    EXPECT_EQ(waveform.front(), waveform.back()) << "the whole recording is drawn at one level";
    // Equal ends alone would also fit a picture of zeros drawn before the peaks arrived.
    EXPECT_GT(waveform.back(), 0);
}

}  // namespace
