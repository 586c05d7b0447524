#include "KernelFixture.h"

#include "dsp/processor/Tile.h"
#include "dsp/processor/TileBank.h"
#include "tools/Decibel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Dsp::SmoothedPerTile;
using DspTest::setTile;

// One player driven frame by frame against a hand-made kernel tile, with the transparent settings.
class TileTest : public ::testing::Test {
protected:
    TileTest() {
        DspTest::setTransparentTile(smoothed.data());
        kernelTile.loopLength = 24000;
        kernelTile.envelope[0] = {0, 0.0f, 0.0f};  // 0 dB from the start
    }

    // The player is handed `kernelTile` as it stands. A kernel never changes while the player
    // uses it: a test's change to it is a new kernel, at another address, as it would be after a
    // hand-over, so that nothing the player kept of the last one points into changed memory.
    std::int64_t frame(std::int64_t position, bool running = true, bool sequenced = true) {
        buses = {};
        if (!(handedOver[current] == kernelTile)) {
            current ^= 1;
            handedOver[current] = kernelTile;
        }
        const auto result = tile.doAudio(
            {*processor, buses, smoothed.data(), handedOver[current], position, sequenced, running, &ui});
        return result;
    }

    // A sample whose frame i holds (i + 1, −(i + 1)) / 1000, so the output tells which frame played.
    void useCountingSample(std::size_t frames) {
        auto sample = std::make_shared<Dsp::AudioKernel::Frames>(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            (*sample)[i] = {float(i + 1) / 1000.0f, -float(i + 1) / 1000.0f};
        }
        kernelTile.source = sample;
    }

    int playedFrame() const { return static_cast<int>(std::lround(buses.main.left * 1000.0f)) - 1; }

    // The player only asks the processor for its live-input recorder, so all tests share one.
    static void SetUpTestSuite() {
        s_dependencies = new DspTest::FakeDependencies;
        s_processor = new Dsp::Processor(*s_dependencies);
    }
    static void TearDownTestSuite() {
        delete s_processor;
        delete s_dependencies;
    }
    static inline DspTest::FakeDependencies* s_dependencies = nullptr;
    static inline Dsp::Processor* s_processor = nullptr;

    Dsp::Processor* processor = s_processor;
    std::array<float, 31> smoothed{};
    Dsp::AudioKernel::Tile kernelTile;
    std::array<Dsp::AudioKernel::Tile, 2> handedOver;
    std::size_t current = 0;
    Dsp::MixBuses buses;
    Dsp::TileUiInfo ui;
    Dsp::Tile tile{false};
};

TEST_F(TileTest, TriggerLookupGivesTheFramesUntilTheNextStart) {
    kernelTile.triggers = {{0, {}}, {12000, {}}};
    struct Case {
        std::int64_t position;
        std::int64_t expected;
        bool triggers;
    };
    // In order, so the player walks through the loop; also one whole pass later.
    const Case cases[] = {{0, 0, true},
                          {1, 11999, false},
                          {2, 11998, false},
                          {11999, 1, false},
                          {12000, 0, true},
                          {12001, 11999, false},
                          {18000, 6000, false},
                          {23999, 1, false},
                          {24000, 0, true},
                          {24001 + 18000 - 1, 6000, false},
                          {24001 + 18000, 5999, false}};
    for (const auto& c : cases) {
        ui.triggered = false;
        EXPECT_EQ(frame(c.position), c.expected) << c.position;
        EXPECT_EQ(ui.triggered.load(), c.triggers) << c.position;
    }
    // Stepping one frame at a time through the same loop agrees with the direct lookups.
    Dsp::Tile walker;
    for (std::int64_t p = 0; p < 48000; ++p) {
        buses = {};
        const auto stepped =
            walker.doAudio({*processor, buses, smoothed.data(), kernelTile, p, true, true, nullptr});
        const std::int64_t phase = p % 24000;
        const std::int64_t expected =
            phase == 0 || phase == 12000 ? 0 : (phase < 12000 ? 12000 - phase : 24000 - phase);
        ASSERT_EQ(stepped, expected) << p;
    }
}

TEST_F(TileTest, EmptyMapOrStoppedTransport) {
    EXPECT_EQ(frame(5), 24000);
    EXPECT_EQ(frame(6), 24000);
    kernelTile.triggers = {{0, {}}};
    EXPECT_EQ(frame(7, false), 0);
    EXPECT_EQ(frame(8, true, false), 0);
}

TEST_F(TileTest, HalfRatePlaysEveryFrameTwice) {
    useCountingSample(10);
    Dsp::AudioKernel::Trigger trigger;
    trigger.rate = 0.5f;
    kernelTile.triggers = {{0, trigger}};
    std::vector<int> played;
    for (std::int64_t p = 0; p < 6; ++p) {
        frame(p);
        played.push_back(playedFrame());
    }
    EXPECT_EQ(played, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(ui.position.load(), 3);
}

TEST_F(TileTest, ReversePlaysBackwardsAndStopsAfterTheFirstFrame) {
    useCountingSample(100);
    kernelTile.reverse = true;
    kernelTile.triggers = {{0, {}}};
    for (std::int64_t p = 0; p < 100; ++p) {
        frame(p);
        ASSERT_EQ(playedFrame(), 99 - p);
    }
    frame(100);
    EXPECT_EQ(buses.main.left, 0.0f);
    EXPECT_FALSE(tile.isPlaying());
    EXPECT_EQ(ui.position.load(), 100);  // not playing: the sample length
}

TEST_F(TileTest, StartOutsideTheSamplePlaysNothing) {
    useCountingSample(10);
    for (std::int64_t start :
         {std::int64_t{-5}, std::int64_t{10}, std::numeric_limits<std::int64_t>::max()}) {
        Dsp::AudioKernel::Trigger trigger;
        trigger.start = start;
        kernelTile.triggers = {{0, trigger}};
        frame(0);
        EXPECT_EQ(buses.main.left, 0.0f) << start;
        EXPECT_FALSE(tile.isPlaying()) << start;
    }
}

TEST_F(TileTest, EnvelopeAndGainsShapeTheOutput) {
    auto sample = std::make_shared<Dsp::AudioKernel::Frames>(100, Samples::StereoFrame{0.5f, 0.5f});
    kernelTile.source = sample;
    // Segments by falling start: from 50 −6 dB, before that −60 + 1 dB per frame.
    kernelTile.envelope = {{{50, 0.0f, -6.0f}, {0, 1.0f, -60.0f}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    Dsp::AudioKernel::Trigger trigger;
    trigger.gainLeft = 0.5f;
    kernelTile.triggers = {{0, trigger}};
    frame(0);
    EXPECT_EQ(buses.main.left, 0.0f);  // −60 dB is silence
    for (std::int64_t p = 1; p < 60; ++p) {
        frame(p);
    }
    EXPECT_FLOAT_EQ(buses.main.right, 0.5f * Tools::dBToFactor(-6.0f));
    EXPECT_FLOAT_EQ(buses.main.left, 0.25f * Tools::dBToFactor(-6.0f));

    setTile(smoothed.data(), SmoothedPerTile::balance, 0.5f);
    frame(60);
    EXPECT_FLOAT_EQ(buses.main.left, 0.125f * Tools::dBToFactor(-6.0f));
    setTile(smoothed.data(), SmoothedPerTile::unmuted, 0.0f);
    kernelTile.prelisten = true;
    frame(61);
    EXPECT_EQ(buses.main.left, 0.0f);
    EXPECT_FLOAT_EQ(buses.prelisten.right, 0.5f * Tools::dBToFactor(-6.0f));  // pre-mute
}

// The shaper's polynomial at t = 1/4, a close fit of sin(π/4) ≈ 0.70711.
constexpr float kFitted = 0.25f * (3.14159f + 0.0625f * (-5.13274f + 0.0625f * 2.26548f));

TEST(Shaper, FittedSineFoldAndAsymmetry) {
    EXPECT_NEAR(kFitted, 0.70711f, 5e-4f);
    struct Case {
        float d, fold, asym, expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, kFitted},                              // the fitted sin(π/4)
        {2.0f, 0.0f, 0.0f, 1.0f},                                 // the top of the curve
        {-1.0f, 0.0f, 0.0f, -kFitted}, {3.0f, 0.0f, 0.0f, 1.0f},  // fold 0 clips hard
        {3.0f, 1.0f, 0.0f, kFitted},                              // fold 1 folds back: sin(3π/4)
        {-3.0f, 1.0f, 0.0f, -kFitted}, {4.0f, 1.0f, 0.0f, 0.0f},  // folded down to zero
        {0.0f, 0.0f, 1.0f, -1.0f},                                // asymmetry turns 0 into −1
        {2.0f, 0.0f, 1.0f, 1.0f},      {100.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Dsp::shape(c.d, c.fold, c.asym), c.expected, 2e-4f)
            << c.d << " " << c.fold << " " << c.asym;
    }
}

TEST_F(TileTest, DriveOfOneGivesTheFittedSine) {
    kernelTile.source = std::make_shared<Dsp::AudioKernel::Frames>(10, Samples::StereoFrame{1.0f, 1.0f});
    kernelTile.triggers = {{0, {}}};
    setTile(smoothed.data(), SmoothedPerTile::distortionOn, 1.0f);
    kernelTile.bitReduction = 0.0f;  // crusher off
    frame(0);
    Samples::StereoFrame level = ui.distortionInputLevel.load();
    EXPECT_FLOAT_EQ(level.left, 1.0f);
    // Each of the two DC filters passes the first frame at c_hp20A, less its tiny offset.
    EXPECT_NEAR(buses.main.left, 0.99738544f * 0.99738544f * kFitted, 1e-5f);
}

TEST_F(TileTest, CrusherChangeWaitsForAZeroCrossing) {
    // A constant positive input: the shaped and DC-filtered sum stays positive (falling towards 0)
    // for a long while, so a new bit reduction must not take effect until it crosses zero.
    kernelTile.source = std::make_shared<Dsp::AudioKernel::Frames>(48000, Samples::StereoFrame{0.3f, 0.3f});
    kernelTile.triggers = {{0, {}}};
    setTile(smoothed.data(), SmoothedPerTile::distortionOn, 1.0f);
    kernelTile.bitReduction = 0.0f;  // below the threshold: bypassed
    frame(0);
    const float bypassed = buses.main.left;
    kernelTile.bitReduction = 1.0f;  // three output levels
    frame(1);
    EXPECT_NEAR(buses.main.left, bypassed, 0.01f);  // still uncrushed: no crossing yet
    frame(2);
    EXPECT_NEAR(buses.main.left, bypassed, 0.01f);

    // A silent source: the DC filter's alternating offsets flip the sign every frame, so a change takes
    // effect in the next frame.
    Dsp::AudioKernel::Tile silent;
    silent.loopLength = 24000;
    silent.bitReduction = 0.0f;
    Dsp::Tile fresh;
    Dsp::MixBuses b;
    setTile(smoothed.data(), SmoothedPerTile::distortionOn, 1.0f);
    fresh.doAudio({*processor, b, smoothed.data(), silent, 0, true, true, &ui});
    const float before = b.main.left;
    silent.bitReduction = 1.0f;
    silent.bitReductionOffset = 0.5f;
    b = {};
    fresh.doAudio({*processor, b, smoothed.data(), silent, 1, true, true, &ui});
    EXPECT_GT(std::fabs(b.main.left - before), 0.1f);  // quantised to a coarse level
}

TEST_F(TileTest, DownsamplingHoldsValues) {
    // With a downsample of 0.5 the held value is renewed every second frame.
    // Input signs + + − − …: renewals in frames 1, 3, 5 pick +, −, +, so the output changes sign between
    // the pairs (1, 2), (3, 4), (5, 6) and never within one.
    auto sample = std::make_shared<Dsp::AudioKernel::Frames>(100);
    for (int i = 0; i < 100; ++i) {
        (*sample)[i] = {(i / 2) % 2 == 0 ? 0.2f : -0.2f, 0.0f};
    }
    kernelTile.source = sample;
    kernelTile.triggers = {{0, {}}};
    kernelTile.bitReduction = 1e-6f;  // on, but too fine to change the values
    kernelTile.downsample = 0.5f;
    setTile(smoothed.data(), SmoothedPerTile::distortionOn, 1.0f);
    std::vector<float> out;
    for (int p = 0; p < 8; ++p) {
        frame(p);
        out.push_back(buses.main.left);
    }
    for (int i = 1; i + 2 < 8; i += 2) {
        EXPECT_GT(out[i] * out[i + 1], 0.0f) << i;
        EXPECT_LT(out[i + 1] * out[i + 2], 0.0f) << i;
    }
}

TEST_F(TileTest, ManualTriggerWaitsForTheRunningTransport) {
    useCountingSample(100);
    Dsp::AudioKernel::Trigger manual;
    manual.start = 10;
    kernelTile.manualTrigger = manual;
    tile.setManualTrigger(0.5f);
    frame(0, false);
    EXPECT_EQ(buses.main.left, 0.0f);
    frame(0, false);
    EXPECT_FALSE(tile.isPlaying());
    ui.triggered = false;
    frame(1, true);
    EXPECT_TRUE(ui.triggered.load());
    EXPECT_FLOAT_EQ(buses.main.left, 0.5f * 11.0f / 1000.0f);
    frame(2, true);
    EXPECT_FLOAT_EQ(buses.main.left, 0.5f * 12.0f / 1000.0f);  // fired once, plays on
}

TEST_F(TileTest, LiveInputPositionShowsTheLastTrigger) {
    kernelTile.source = Dsp::AudioKernel::LiveInput::Guitar;
    frame(5, true);
    EXPECT_EQ(ui.position.load(), std::numeric_limits<std::int64_t>::max());
    Dsp::AudioKernel::Trigger trigger;
    trigger.rate = 2.0f;
    kernelTile.triggers = {{6, trigger}};
    frame(6);
    frame(7);
    EXPECT_EQ(ui.position.load(), 4);

    kernelTile.source = static_cast<Dsp::AudioKernel::LiveInput>(7);  // unknown: silence
    frame(8);
    EXPECT_EQ(buses.main.left, 0.0f);
}

TEST_F(TileTest, NonFiniteSampleValuesAreSilenced) {
    const float inf = std::numeric_limits<float>::infinity();
    kernelTile.source = std::make_shared<Dsp::AudioKernel::Frames>(
        std::vector<Samples::StereoFrame>{{inf, std::nanf("")}, {0.25f, 0.25f}});
    kernelTile.triggers = {{0, {}}};
    setTile(smoothed.data(), SmoothedPerTile::filterOn, 1.0f);
    frame(0);
    EXPECT_EQ(buses.main.left, 0.0f);
    EXPECT_EQ(buses.main.right, 0.0f);
    frame(1);
    EXPECT_FLOAT_EQ(buses.main.left, 0.25f);
}

}  // namespace

namespace {

// The remainder both ways the engine takes it: with the range checked per operand (as a single tile
// player does), and with the range bound of the step (as the tile bank does).
std::array<float, 2> remainders(float r, float step) {
    const Dsp::D2 inverse = Dsp::D2{} + 1.0 / static_cast<double>(step);
    const Dsp::D2 bound = Dsp::remainderBound(Dsp::D2{} + static_cast<double>(step));
    const float bounded =
        Dsp::exactRemainderLanes(Dsp::splat(r), Dsp::splat(step), &inverse, Dsp::I2{} - 1, &bound)[0];
    return {Dsp::fmodExact(r, step), bounded};
}

TEST(BitReducer, RemainderMatchesTheLibrary) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-4.0f, 6.0f);
    std::uniform_real_distribution<float> exponent(-23.0f, 1.0f);
    for (int i = 0; i < 200000; ++i) {
        const float r = value(random);
        const float step = std::exp2(exponent(random));
        const float expected = std::fmod(r, step);
        for (float got : remainders(r, step)) {
            ASSERT_EQ(got, expected) << r << " " << step;
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << r << " " << step;
        }
    }
    // Quotients on the edge of an integer, whole multiples and the unusual operands.
    const float steps[] = {1.0f, 0.5f, 0.1f, 0.3f, 1e-7f, 1.1920929e-07f, 3.0f};
    for (float step : steps) {
        for (int k = -40; k <= 40; ++k) {
            for (float r : {k * step, std::nextafter(k * step, 1e9f), std::nextafter(k * step, -1e9f)}) {
                for (float got : remainders(r, step)) {
                    ASSERT_EQ(got, std::fmod(r, step)) << r << " " << step;
                }
            }
        }
    }
    for (const auto& [r, step] : {std::pair{std::nanf(""), 0.5f}, std::pair{1.0f, 0.0f}}) {
        for (float got : remainders(r, step)) {
            EXPECT_TRUE(std::isnan(got)) << r << " " << step;
        }
    }
    for (float got : remainders(1e30f, 0.3f)) {
        EXPECT_EQ(got, std::fmod(1e30f, 0.3f));
    }
}

}  // namespace

namespace {

// A silent kernel whose tiles 4 and 5 play a short hit, at the start and at frame 12000, and tile 4
// again for a note at frame 15000: every group comes to rest, each later hit wakes one, and all rest
// again afterwards. Tile 4 has no trigger map: between its notes it sits idle.
std::unique_ptr<Dsp::AudioKernel> silenceWithOneHit() {
    auto kernel = DspTest::silentKernel();
    kernel->tiles[5].source = DspTest::noiseSample(2000, 11);
    kernel->tiles[4].source = kernel->tiles[5].source;  // for the note played at the start
    kernel->tiles[5].triggers[12000] = {0, 0.9f, 0.8f, 1.0f, 0.5f, 0.5f};
    float* s = kernel->tileSmoothed(5);
    DspTest::setTile(s, SmoothedPerTile::reverbSend, -6.0f);
    DspTest::setTile(s, SmoothedPerTile::delaySend, -6.0f);
    kernel->tiles[5].selected = true;
    kernel->tiles[6].prelisten = true;
    // The distortion's DC blockers leave a tiny output that flips its sign every frame: the buses of
    // the two frames of a rest cycle differ.
    for (std::size_t t = 0; t < 36; t += 3) {
        DspTest::setTile(kernel->tileSmoothed(t), SmoothedPerTile::distortionOn, 1.0f);
    }
    // The hit that wakes its group goes through the crusher, whose downsampling phase moved on while
    // the group rested.
    kernel->tiles[5].bitReduction = 0.05f;
    kernel->tiles[5].downsample = 0.3f;
    DspTest::setTile(s, SmoothedPerTile::distortionOn, 1.0f);
    return kernel;
}

std::unique_ptr<Dsp::AudioKernel> fullLoadWithEveryKindOfSource() {
    auto kernel = DspTest::fullLoadKernel(3);
    kernel->tiles[7].source = Dsp::AudioKernel::LiveInput::Microphone;
    kernel->tiles[8].source = std::monostate{};
    kernel->tiles[9].reverse = true;
    return kernel;
}

// Loops of a few hundred frames, each tile's its own, with triggers on their first and last frames and
// sounds that outlast a pass, end early or play fast and backwards: tiles pass the loop's end and
// triggers while between them they move on frame by frame.
std::unique_ptr<Dsp::AudioKernel> shortLoops() {
    auto kernel = DspTest::fullLoadKernel(1);
    for (std::size_t t = 0; t < kernel->tiles.size(); ++t) {
        auto& tile = kernel->tiles[t];
        tile.loopLength = 300 + 37 * static_cast<std::int64_t>(t);
        tile.triggers.clear();
        const float rate = t % 3 == 0 ? 1.5f : 1.0f;
        const std::int64_t start = t % 4 == 1 ? 47900 : 100;  // near the end of the sample: it ends
        tile.triggers[0] = {start, 0.9f, 0.8f, rate, 0.1f, 0.05f};
        if (t % 2 == 0) {
            tile.triggers[static_cast<long>(tile.loopLength - 1)] = {0, 0.5f, 0.6f, 1.0f, 0.0f, 0.2f};
        }
        tile.reverse = t % 5 == 2;
    }
    kernel->tiles[4].triggers.clear();  // plays only the notes
    return kernel;
}

// A kit whose four tiles of a group hit a quarter of a loop apart, so each group always has a tile
// that sounds or still decays; without the distortion, the exact tails settle at last (after some ten
// thousand frames). The tiles at rest then share groups, the others move together.
std::unique_ptr<Dsp::AudioKernel> settlingKit() {
    auto kernel = DspTest::kitKernel();
    for (std::size_t t = 0; t < kernel->tiles.size(); ++t) {
        auto& tile = kernel->tiles[t];
        const Dsp::AudioKernel::Trigger hit = tile.triggers.begin()->second;
        tile.loopLength = 24000;
        tile.triggers = {{static_cast<long>((t % 4) * 6000 + t * 10), hit}};
        DspTest::setTile(kernel->tileSmoothed(t), SmoothedPerTile::distortionOn, 0.0f);
    }
    return kernel;
}

TEST(TileBank, AllTilesAtOncePlayExactlyLikeOneAfterAnother) {
    struct Case {
        const char* name;
        std::unique_ptr<Dsp::AudioKernel> (*make)();
        bool restsEverywhere;  // some frames find every group resting
        bool restsApart;  // some frames find tiles resting, each group always holding a tile that sounds
        std::int64_t jumpEvery;  // frames after which the position jumps back, as a followed clock makes it
        std::int64_t frames;
    };
    for (const Case& c : {Case{"full load", fullLoadWithEveryKindOfSource, false, false, 0, 20000},
                          Case{"silence with one hit", silenceWithOneHit, true, false, 0, 20000},
                          Case{"short loops", shortLoops, false, false, 2500, 20000},
                          Case{"kit that settles", settlingKit, false, true, 0, 60000}}) {
        SCOPED_TRACE(c.name);
        DspTest::FakeDependencies dependencies;
        auto processor = std::make_unique<Dsp::Processor>(dependencies);
        auto kernel = c.make();
        std::vector<Dsp::Tile> together(36), alone(36);
        Dsp::UiInfo uiTogether(36), uiAlone(36);
        std::array<std::int64_t, 36> results{};
        auto bank = std::make_unique<Dsp::TileBank>();
        bank->setTails(Dsp::Tails::exact);
        bank->startSmoothing(36);
        bank->jumpTo(kernel->tileSmoothed(0));
        together[4].setManualTrigger(0.5f);
        alone[4].setManualTrigger(0.5f);
        int allResting = 0;
        int someResting = 0;
        for (std::int64_t frame = 0; frame < c.frames; ++frame) {
            const std::int64_t position = c.jumpEvery > 0 ? frame - 333 * (frame / c.jumpEvery) : frame;
            if (frame == 15000) {
                together[4].setManualTrigger(0.7f);
                alone[4].setManualTrigger(0.7f);
            }
            // The inputs move every frame, as live input does; the tiles must leave them as they are.
            Dsp::MixBuses a, b;
            const float x = std::sin(0.01f * static_cast<float>(position));
            a.inputs = b.inputs = {x, -x, 0.5f * x, 0.25f};
            const std::int64_t least = bank->play(
                together.data(), 36, {*processor, a, kernel->tiles.data(), position, true, uiTogether.tiles.data()},
                results.data());
            std::int64_t leastAlone = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i = 0; i < 36; ++i) {
                const auto result =
                    alone[i].doAudio({*processor, b, kernel->tileSmoothed(i), kernel->tiles[i], position,
                                      true, true, &uiAlone.tiles[i]});
                ASSERT_EQ(results[i], result) << position << " " << i;
                leastAlone = std::min(leastAlone, result);
            }
            ASSERT_EQ(least, leastAlone) << position;
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << position;
            int resting = 0;
            for (std::size_t i = 0; i < 36; ++i) {
                resting += bank->isResting(i) ? 1 : 0;
            }
            allResting += resting == 36 ? 1 : 0;
            someResting += resting > 0 && resting < 36 ? 1 : 0;
        }
        EXPECT_EQ(allResting > 1000, c.restsEverywhere) << allResting;
        if (c.restsApart) {
            EXPECT_GT(someResting, 5000);
        }
        bank->publishMeters(uiTogether.tiles.data());
        for (std::size_t i = 0; i < 36; ++i) {
            EXPECT_EQ(uiTogether.tiles[i].level.load(), uiAlone.tiles[i].level.load());
            EXPECT_EQ(uiTogether.tiles[i].distortionInputLevel.load(),
                      uiAlone.tiles[i].distortionInputLevel.load());
            EXPECT_EQ(uiTogether.tiles[i].distortionOutputLevel.load(),
                      uiAlone.tiles[i].distortionOutputLevel.load());
            EXPECT_EQ(uiTogether.tiles[i].position.load(), uiAlone.tiles[i].position.load());
            EXPECT_EQ(uiTogether.tiles[i].triggered.load(), uiAlone.tiles[i].triggered.load());
        }
    }
}

// The values of every tile moved one frame toward their targets, one value at a time.
void smoothOneByOne(std::vector<float>& current, const std::vector<float>& target,
                    const std::vector<float>& increment) {
    for (std::size_t i = 0; i < current.size(); ++i) {
        const float d = target[i] - current[i];
        if (d <= increment[i] && d >= -increment[i]) {
            current[i] = target[i];
        } else {
            current[i] += d > increment[i] ? increment[i] : (d < -increment[i] ? -increment[i] : d);
        }
    }
}

TEST(TileBank, GlidingSettingsPlayAsTheTilesWouldWithTheSameValues) {
    // Levels in decibels cross whole decibels, the ends of the table and zero, or are not numbers; the
    // switches and the balance glide from one side to the other. A bank that plays fewer tiles than it
    // has lanes must keep the lanes beyond them out of the buses.
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float levels[] = {-0.5f, 0.0f,   -0.0f, 0.7f,  -1.0f,   -59.5f, -60.0f, -61.0f, 89.5f,
                            90.0f, 1e30f, -inf,  inf,   std::nanf(""), 3.2f, -3.2f, 12.0f, -7.9f};
    const SmoothedPerTile decibels[] = {SmoothedPerTile::gain,      SmoothedPerTile::volume,
                                        SmoothedPerTile::reverbSend, SmoothedPerTile::delaySend,
                                        SmoothedPerTile::drive,     SmoothedPerTile::attenuate};
    for (const std::size_t tiles : {std::size_t{36}, std::size_t{10}}) {
        SCOPED_TRACE(tiles);
        DspTest::FakeDependencies dependencies;
        auto processor = std::make_unique<Dsp::Processor>(dependencies);
        auto kernel = DspTest::fullLoadKernel(3);
        constexpr std::size_t n = Dsp::kMaxKernelTiles * Dsp::kNumSmoothedPerTile;
        const float* start = kernel->tileSmoothed(0);
        std::vector<float> current(start, start + n), target = current, increment(n, 0.01f);
        for (std::size_t t = 0; t < Dsp::kMaxKernelTiles; ++t) {
            float* s = target.data() + t * Dsp::kNumSmoothedPerTile;
            float* inc = increment.data() + t * Dsp::kNumSmoothedPerTile;
            for (std::size_t k = 0; k < std::size(decibels); ++k) {
                const std::size_t e = Dsp::index(decibels[k]);
                s[e] = levels[(t + 5 * k) % std::size(levels)];
                inc[e] = 0.05f + 0.1f * static_cast<float>(t % 4);  // whole decibels every few frames
            }
            s[Dsp::index(SmoothedPerTile::balance)] = t % 2 == 0 ? -1.0f : 1.0f;
            s[Dsp::index(SmoothedPerTile::unmuted)] = t % 3 == 0 ? 0.0f : 1.0f;
            s[Dsp::index(SmoothedPerTile::reverbSendPreMute)] = 1.0f;
            s[Dsp::index(SmoothedPerTile::filterOn)] = t % 5 == 0 ? 0.0f : 1.0f;
            s[Dsp::index(SmoothedPerTile::distortionOn)] = t % 4 == 0 ? 1.0f : 0.0f;
            s[Dsp::index(SmoothedPerTile::shaperAsym)] = 0.5f;
            // Values that sit at their targets: infinite ones turn into not a number at the first step,
            // a zero takes the target's sign.
            float* c = current.data() + t * Dsp::kNumSmoothedPerTile;
            const std::size_t e = Dsp::index(SmoothedPerTile::attenuate);
            const float still[] = {inf, -inf, std::nanf(""), -0.0f};
            if (t % 6 < std::size(still)) {
                c[e] = still[t % 6];
                s[e] = t % 6 == 3 ? 0.0f : c[e];
            }
        }
        const std::vector<float> held = current;
        std::vector<Dsp::Tile> together(tiles), alone(tiles);
        Dsp::UiInfo uiTogether(tiles), uiAlone(tiles);
        std::array<std::int64_t, 36> results{};
        auto bank = std::make_unique<Dsp::TileBank>();
        bank->setTails(Dsp::Tails::exact);
        bank->startSmoothing(tiles);
        bank->jumpTo(current.data());
        bank->setIncrements(increment.data());
        // A while at the values it started with, then gliding to the targets.
        for (std::int64_t position = 0; position < 3000; ++position) {
            if (position == 50) {
                bank->setTargets(target.data());
            }
            bank->smooth();
            smoothOneByOne(current, position < 50 ? held : target, increment);
            Dsp::MixBuses a, b;
            bank->play(together.data(), tiles,
                       {*processor, a, kernel->tiles.data(), position, true, uiTogether.tiles.data()},
                       results.data());
            for (std::size_t i = 0; i < Dsp::kMaxKernelTiles; ++i) {
                float values[Dsp::kNumSmoothedPerTile];
                bank->getSmoothed(i, values);
                const float* expected = current.data() + i * Dsp::kNumSmoothedPerTile;
                ASSERT_EQ(std::memcmp(values, expected, sizeof values), 0) << position << " " << i;
                if (i < tiles) {
                    const auto result = alone[i].doAudio(
                        {*processor, b, expected, kernel->tiles[i], position, true, true, &uiAlone.tiles[i]});
                    ASSERT_EQ(results[i], result) << position << " " << i;
                }
            }
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << position;
        }
    }
}

}  // namespace
