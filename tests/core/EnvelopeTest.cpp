/*
 * Checks how a tile's envelope points are turned into ordered frame positions and how those select
 * the frames of a waveform. The first test feeds raw points straight to sanitizeEnvelope. The tile
 * tests go through getSanitized, which adds the tile's source, its reverse flag and the length
 * decoded so far. The last one compares renderEnvelopedWaveform with a direct render of the same
 * frame range.
 */
#include "CoreFixture.h"

#include "core/Envelope.h"
#include "samples/SampleDisplayData.h"
#include "support/MainLoop.h"
#include "support/WavFile.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace CoreTest {
using Core::SanitizedEnvelope;
using std::nullopt;
using P = std::optional<long>;

// The points s0 to s4 are fade-in start, faded-in, fade-out start, faded-out and hit point, and
// expected lists its results in that order. An empty optional stands for a point that was not set.
struct SanitizeCase {
    const char* name;
    long length;
    P s0, s1, s2, s3, s4;
    bool reverse;
    SanitizedEnvelope expected;
};

TEST(Envelope, SanitizingOrdersThePointsWithinTheLength) {
    // Unset fade-in points fall to the start and unset fade-out points to the end. When points
    // cross, the fade-in start wins over faded-in (100 and 50 give 100, 100), faded-out wins over
    // the fade-out start (900 and 800 give 800, 800), and faded-in wins over the fade-out start.
    // An unset hit point takes the fade-in start, or the last frame, length - 1, when reversed. A
    // length of 0 forces everything to 0.
    const SanitizeCase cases[] = {
        {"empty", 48000, nullopt, nullopt, nullopt, nullopt, nullopt, false, {0, 0, 48000, 48000, 0}},
        {"empty reversed",
         48000,
         nullopt,
         nullopt,
         nullopt,
         nullopt,
         nullopt,
         true,
         {0, 0, 48000, 48000, 47999}},
        {"faded-in before its start",
         1000,
         100,
         50,
         nullopt,
         nullopt,
         nullopt,
         false,
         {100, 100, 1000, 1000, 100}},
        {"faded-out beyond the end",
         1000,
         nullopt,
         nullopt,
         nullopt,
         2000,
         nullopt,
         false,
         {0, 0, 1000, 1000, 0}},
        {"fade-out start after faded-out",
         1000,
         nullopt,
         nullopt,
         900,
         800,
         nullopt,
         false,
         {0, 0, 800, 800, 0}},
        {"fade-out start before faded-in",
         1000,
         nullopt,
         200,
         10,
         nullopt,
         nullopt,
         false,
         {0, 200, 200, 1000, 0}},
        {"negative start and hit point",
         1000,
         -7,
         nullopt,
         nullopt,
         nullopt,
         -5,
         false,
         {0, 0, 1000, 1000, 0}},
        {"hit point beyond the end",
         1000,
         nullopt,
         nullopt,
         nullopt,
         nullopt,
         5000,
         false,
         {0, 0, 1000, 1000, 999}},
        {"nothing decoded", 0, 10, 20, 30, 40, 50, true, {0, 0, 0, 0, 0}},
        {"worked example",
         48000,
         1000,
         5000,
         20000,
         nullopt,
         nullopt,
         false,
         {1000, 5000, 20000, 48000, 1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Core::sanitizeEnvelope(c.length, c.s0, c.s1, c.s2, c.s3, c.s4, c.reverse), c.expected)
            << c.name;
}

using EnvelopeOfTile = CoreFixture;

TEST_F(EnvelopeOfTile, LiveInputsAndNoSourceGiveZeros) {
    // A stored point that would show up in the result if a live input were treated like a sample.
    core.loadParameter(Address(2), TileParameterId::EnvelopeFadedOutPos, ParameterValue{P(400)});
    core.loadParameter(Address(2), TileParameterId::Sample,
                       ParameterValue{Core::SampleSource{Core::MicrophoneLiveInput{}}});
    EXPECT_EQ(Core::getSanitized(deps, Address(2)), SanitizedEnvelope(0, 0, 0, 0, 0));
    core.loadParameter(Address(2), TileParameterId::Sample, ParameterValue{Core::SampleSource{}});
    EXPECT_EQ(Core::getSanitized(deps, Address(2)), SanitizedEnvelope(0, 0, 0, 0, 0));
    // A default address names no tile, so there is nothing to look up and the call throws.
    EXPECT_THROW(Core::getSanitized(deps, Address()), std::bad_optional_access);
}

TEST_F(EnvelopeOfTile, FollowsTheDecodedLengthOfTheSample) {
    const auto path = deps.makeSample(48000);
    core.setParameter(Address(1), TileParameterId::Sample, ParameterValue{Core::SampleSource{path}});
    core.setParameter(Address(1), TileParameterId::Reverse, ParameterValue{true});
    // No point is set, so the fades span the whole sample, and reversing puts the hit point on the
    // last frame, 48000 - 1.
    EXPECT_EQ(Core::getSanitized(deps, Address(1)), SanitizedEnvelope(0, 0, 48000, 48000, 47999));
}

TEST_F(EnvelopeOfTile, GrowsWhileTheSampleDecodes) {
    // A one-second WAV: 16-bit mono at 48 kHz.
    const auto path = deps.dir() / "tone.wav";
    TestSupport::writeWav(path, 48000, 1, std::vector<int16_t>(48000, 1000));
    core.setParameter(Address(4), TileParameterId::Sample, ParameterValue{Core::SampleSource{path}});

    std::vector<long> fadedOut;
    Reactive::Computations watch;
    // Element 3 is the faded-out position. It is not set on this tile, so it equals the decoded
    // length and grows with it.
    watch.add([&] { fadedOut.push_back(std::get<3>(Core::getSanitized(deps, Address(4)))); });
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !fadedOut.empty() && fadedOut.back() == 48000; },
                                              std::chrono::seconds(20)));
    // The length may arrive in any number of pieces but must never shrink.
    EXPECT_TRUE(std::is_sorted(fadedOut.begin(), fadedOut.end()));
    EXPECT_GE(fadedOut.size(), 2u) << "the computation re-ran while the file decoded";
}

TEST_F(EnvelopeOfTile, RendersTheFramesBetweenFadeInStartAndFadedOut) {
    std::atomic<unsigned long> bytes{0};
    Samples::SampleDisplayData display(bytes);
    std::vector<Samples::StereoFrame> frames(1000);
    // Silence in the first half and full level in the second make a render of the wrong frames
    // look different.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = {i < 500 ? 0.0f : 1.0f, i < 500 ? 0.0f : 1.0f};
    display.addSnippet(frames);

    const SanitizedEnvelope secondHalf{500, 600, 700, 1000, 0};
    EXPECT_EQ(Core::renderEnvelopedWaveform(display, 10, secondHalf, false),
              display.renderEnveloped(10, 500, 1000, false));
    EXPECT_EQ(Core::renderEnvelopedWaveform(display, 10, secondHalf, true),
              display.renderEnveloped(10, 500, 1000, true));
    // Fade positions and hit point all move to 999 while the outer positions stay at 500 and 1000,
    // so the result must not change.
    EXPECT_EQ(Core::renderEnvelopedWaveform(display, 10, SanitizedEnvelope{500, 999, 999, 1000, 999}, false),
              display.renderEnveloped(10, 500, 1000, false))
        << "only the fade-in start and the faded-out position select the frames";
}
}  // namespace CoreTest
