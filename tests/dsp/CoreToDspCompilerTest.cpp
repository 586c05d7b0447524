/*
 * Drives the path from a parameter to the audio kernel: a test sets values through the core API,
 * the compiler re-runs the sections that depend on them, and the test reads the live kernel or
 * takes a copy. A parameter change shows in the kernel as soon as the call returns, while a
 * decoded sample arrives only after the main loop has run. The tempo is 120 unless a test changes
 * it, and the rate is 48000 frames per second, so a sixteenth step lasts 6000 frames and a quarter
 * 24000. The expected frame positions are worked out from these numbers.
 */
#include "KernelGraph.h"

#include "dsp/KernelFormulas.h"
#include "dsp/PrelistenPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Core::Address;
using Core::GlobalParameterId;
using Core::SettingParameterId;
using Core::StepParameterId;
using Core::TileParameterId;
using Dsp::AudioKernel;
using Dsp::SmoothedGlobal;
using Dsp::SmoothedPerTile;

// Gives each test its own graph. The helpers kernel() and tile() return references into the live
// kernel, whose contents move with the next parameter change, so a test that compares before and
// after has to take a copy() first.
class CompilerTest : public testing::Test {
protected:
    // The tempo is fixed before the compiler is first asked for, so each test starts from a kernel
    // in which a sixteenth lasts 6000 frames.
    CompilerTest() {
        api().setParameter(GlobalParameterId::Tempo, 120.0f);
        compiler();
    }

    Core::Api::Interface& api() { return *graph.getCoreApi(); }
    Core::CoreToDspCompiler& compiler() { return *graph.getCoreToDspCompiler(); }
    const AudioKernel& kernel() { return compiler().getKernel(); }
    const AudioKernel::Tile& tile(int t) { return kernel().tiles.at(static_cast<std::size_t>(t)); }
    float tileEntry(int t, SmoothedPerTile entry) {
        return kernel().smoothed[Dsp::tileSmoothedIndex(static_cast<std::size_t>(t), entry)];
    }

    // buildDspKernel() returns a raw pointer that the caller owns. Wrapping it here frees the
    // copy, and with it its share in the frames, when the test drops it.
    std::unique_ptr<AudioKernel> copy() { return std::unique_ptr<AudioKernel>(compiler().buildDspKernel()); }

    void setStep(int t, int step, StepParameterId id, const Core::ParameterValue& value) {
        api().setParameter(Address(t), static_cast<unsigned char>(step), id, value);
    }

    // Loads a decoded sample of `frames` frames into the tile and waits until the kernel holds it.
    void loadSample(int t, std::uint32_t frames) {
        // Tile and length are part of the name, so loads that differ in either use different
        // files.
        auto path = graph.dir() / ("sample" + std::to_string(t) + "-" + std::to_string(frames) + ".wav");
        KernelTest::writeStereoWav(path, frames);
        api().setParameter(Address(t), TileParameterId::Sample, Core::SampleSource{path});
        // A failed ASSERT leaves only this helper, not the calling test. The size is checked
        // because the tile holds an empty frame vector while decoding is still under way.
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] {
                auto* data = std::get_if<std::shared_ptr<AudioKernel::Frames>>(&tile(t).source);
                return data && *data && (*data)->size() == frames;
            },
            std::chrono::seconds(10)));
    }

    KernelTest::Graph graph;
};

// ---- frame, change counter, copies ----

TEST_F(CompilerTest, EverySectionRunsOnceAtConstruction) {
    // Seven sections serve the kernel as a whole and twelve serve each of the 36 tiles, 439 in
    // all. Adding or removing a section moves this number.
    KernelTest::Graph fresh;
    auto* c = fresh.getCoreToDspCompiler();
    EXPECT_EQ(c->getKernelChangeCount(), 7 + 12 * 36);
    EXPECT_EQ(c->getKernel().tiles.size(), 36u);
}

TEST_F(CompilerTest, OneCutoffChangeReRunsOneSectionAndChangesFiveEntries) {
    auto before = copy();
    const int changes = compiler().getKernelChangeCount();
    int observed = 0;
    Reactive::Computations observer;
    // The observer runs once when it is added, which makes observed 1, and again after the change,
    // which makes it 2. The call to observeKernelChanges() inside it is what ties it to the
    // compiler.
    observer.add([&] {
        compiler().observeKernelChanges();
        ++observed;
    });

    api().setParameter(Address(7), TileParameterId::FilterLowpassCutoff, 0.4f);
    EXPECT_EQ(compiler().getKernelChangeCount(), changes + 1);
    EXPECT_EQ(observed, 2);

    auto after = copy();
    for (std::size_t i = 0; i < Dsp::kNumSmoothed; ++i) {
        // The five lowpass coefficients lie side by side from A1 to B2, so a range check picks
        // them out. Tile 7 starts at 16 + 7 * 31 = 233, which puts them at 243 to 247.
        const bool lowpassOfTile7 = i >= Dsp::tileSmoothedIndex(7, SmoothedPerTile::lowpassA1) &&
                                    i <= Dsp::tileSmoothedIndex(7, SmoothedPerTile::lowpassB2);
        if (lowpassOfTile7) {
            EXPECT_NE(after->smoothed[i], before->smoothed[i]) << i;
        } else {
            EXPECT_EQ(after->smoothed[i], before->smoothed[i]) << i;
        }
    }
    // Putting the old smoothed array back must give the old kernel, which shows that nothing
    // outside the array has moved.
    auto restored = *after;
    restored.smoothed = before->smoothed;
    EXPECT_EQ(restored, *before);

    const auto expected = Dsp::Formulas::lowpass(0.4f, 0.0f);
    EXPECT_EQ(after->smoothed[Dsp::tileSmoothedIndex(7, SmoothedPerTile::lowpassA1)], expected.a1);
    EXPECT_EQ(after->smoothed[Dsp::tileSmoothedIndex(7, SmoothedPerTile::lowpassB2)], expected.b2);

    // The same value again changes nothing at all.
    api().setParameter(Address(7), TileParameterId::FilterLowpassCutoff, 0.4f);
    EXPECT_EQ(compiler().getKernelChangeCount(), changes + 1);
    EXPECT_EQ(observed, 2);
}

TEST_F(CompilerTest, CopiesWithoutAChangeAreEqualAndShareFrames) {
    auto a = copy();
    auto b = copy();
    EXPECT_EQ(*a, *b);
    const auto& fa = std::get<std::shared_ptr<AudioKernel::Frames>>(a->tiles[0].source);
    const auto& fb = std::get<std::shared_ptr<AudioKernel::Frames>>(b->tiles[0].source);
    // Comparing addresses shows that both copies refer to the same frames and not to equal
    // duplicates.
    EXPECT_EQ(fa.get(), fb.get());
    // These four entries lie behind the block of the last tile, so no tile section writes them and
    // they stay zero.
    for (std::size_t i = 1132; i < 1136; ++i) {
        EXPECT_EQ(a->smoothed[i], 0.0f);
    }
}

// A kernel made over a spare is the compiler's kernel, whatever the spare held: nothing of the spare
// stays but its memory.
TEST_F(CompilerTest, AKernelMadeOverASpareIsTheCompilersKernel) {
    struct Case {
        const char* name;
        std::function<void(AudioKernel& spare)> before;  // what the spare differs in
    };
    // Each case changes the spare in its own way. Keys 17 and 12345 fall between the 6000-frame
    // steps, so the compiler's kernel lacks them and they must go, while the cleared tile 0 and
    // the spare with four tiles need entries put back.
    const Case cases[] = {
        {"the same kernel", [](AudioKernel&) {}},
        {"other triggers", [](AudioKernel& spare) { spare.tiles[3].triggers[17].gainLeft = 0.25f; }},
        {"more triggers", [](AudioKernel& spare) { spare.tiles[5].triggers[12345] = {}; }},
        {"no triggers", [](AudioKernel& spare) { spare.tiles[0].triggers.clear(); }},
        {"other values",
         [](AudioKernel& spare) {
             spare.loopLength = 1;
             spare.tiles[2].reverse = !spare.tiles[2].reverse;
             spare.smoothed.fill(-1.0f);
         }},
        {"other tile count", [](AudioKernel& spare) { spare.tiles.resize(4); }},
    };
    for (int step : {0, 4, 8, 12})
        setStep(0, step, StepParameterId::IsSet, true);
    setStep(3, 2, StepParameterId::IsSet, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spare starts as an exact copy, so the case's change is the only difference. The move
        // below gives it away, and it must not be used afterwards.
        auto spare = copy();
        c.before(*spare);
        std::unique_ptr<AudioKernel> made(compiler().buildDspKernel(std::move(spare)));
        EXPECT_TRUE(*made == kernel());
        // Four steps were set on tile 0. The count rules out that the two kernels are equal only
        // because both are empty.
        EXPECT_EQ(made->tiles[0].triggers.size(), 4u);
    }
}

TEST_F(CompilerTest, AKernelCopyKeepsItsFramesAfterTheTileMovesOn) {
    loadSample(2, 2000);
    auto handedOut = copy();
    // A weak pointer is enough to watch the frames and does not prolong their life.
    std::weak_ptr<AudioKernel::Frames> frames =
        std::get<std::shared_ptr<AudioKernel::Frames>>(tile(2).source);

    api().setParameter(Address(2), TileParameterId::Sample, Core::SampleSource{Core::GuitarLiveInput{}});
    EXPECT_EQ(std::get<AudioKernel::LiveInput>(tile(2).source), AudioKernel::LiveInput::Guitar);
    // The tile has already moved on and the library lets go of its unused samples here, which
    // leaves the copy as the last owner. Without this step the library could keep the frames alive
    // after the copy is gone.
    graph.getSampleLibrary()->clean({});
    ASSERT_FALSE(frames.expired());
    EXPECT_EQ(std::get<std::shared_ptr<AudioKernel::Frames>>(handedOut->tiles[2].source)->size(), 2000u);
    handedOut.reset();
    EXPECT_TRUE(frames.expired());

    api().setParameter(Address(2), TileParameterId::Sample, Core::SampleSource{Core::MicrophoneLiveInput{}});
    EXPECT_EQ(std::get<AudioKernel::LiveInput>(tile(2).source), AudioKernel::LiveInput::Microphone);
    api().setParameter(Address(2), TileParameterId::Sample, Core::SampleSource{Core::LineInLiveInput{}});
    EXPECT_EQ(std::get<AudioKernel::LiveInput>(tile(2).source), AudioKernel::LiveInput::LineIn);
}

TEST_F(CompilerTest, ADecodingSamplePlaysEmptyUntilItIsComplete) {
    auto path = graph.dir() / "long.wav";
    KernelTest::writeStereoWav(path, 96000);
    api().setParameter(Address(4), TileParameterId::Sample, Core::SampleSource{path});
    // The main loop has not run since the parameter was set, so no decoded frames have been
    // delivered. The tile then holds an empty vector and not a null pointer.
    auto first = std::get<std::shared_ptr<AudioKernel::Frames>>(tile(4).source);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->empty());
    EXPECT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return std::get<std::shared_ptr<AudioKernel::Frames>>(tile(4).source)->size() == 96000u; },
        std::chrono::seconds(10)));
    const auto& frames = *std::get<std::shared_ptr<AudioKernel::Frames>>(tile(4).source);
    // The written file is a ramp of 16 sample units per frame with the right channel negated, so
    // frame 999 is 15984 / 32768, about 0.488. The tolerance is roughly three 16-bit steps.
    EXPECT_NEAR(frames[999].left, 999 * 16 / 32768.0f, 1e-4f);
    EXPECT_NEAR(frames[999].right, -999 * 16 / 32768.0f, 1e-4f);
}

// ---- tile sections ----

TEST_F(CompilerTest, TileValuesReachTheirEntries) {
    const Address a(5);
    api().setParameter(a, TileParameterId::Mute, true);
    api().setParameter(a, TileParameterId::Balance, -0.5f);
    api().setParameter(a, TileParameterId::Gain, 6.0f);
    api().setParameter(a, TileParameterId::Volume, -12.0f);
    api().setParameter(a, TileParameterId::Drive, 30.0f);
    api().setParameter(a, TileParameterId::Attenuate, -6.0f);
    api().setParameter(a, TileParameterId::ReverbSend, -20.0f);
    api().setParameter(a, TileParameterId::DelaySend, -30.0f);
    api().setParameter(a, TileParameterId::ReverbSendPrePostMute, true);
    api().setParameter(a, TileParameterId::FilterOnOff, false);
    api().setParameter(a, TileParameterId::ShaperFold, 0.25f);
    api().setParameter(a, TileParameterId::ShaperAsym, 0.75f);
    api().setParameter(a, TileParameterId::BitReduction, 0.0f);
    api().setParameter(a, TileParameterId::BitReductionOffset, 0.125f);
    api().setParameter(a, TileParameterId::Downsample, 24000);
    api().setParameter(a, TileParameterId::Reverse, true);
    api().setParameter(a, TileParameterId::Prelisten, true);

    // These values enter the array without conversion, so exact comparison works. Switches become
    // 0 or 1: Mute is stored inverted as unmuted, and the mute switch of a send fills a pair of
    // entries of which one is 1 and the other 0. The delay's switch is left at its default, which
    // selects post mute.
    const struct {
        SmoothedPerTile entry;
        float value;
    } expected[] = {
        {SmoothedPerTile::unmuted, 0.0f},
        {SmoothedPerTile::balance, -0.5f},
        {SmoothedPerTile::gain, 6.0f},
        {SmoothedPerTile::volume, -12.0f},
        {SmoothedPerTile::drive, 30.0f},
        {SmoothedPerTile::attenuate, -6.0f},
        {SmoothedPerTile::reverbSend, -20.0f},
        {SmoothedPerTile::delaySend, -30.0f},
        {SmoothedPerTile::reverbSendPreMute, 1.0f},
        {SmoothedPerTile::reverbSendPostMute, 0.0f},
        {SmoothedPerTile::delaySendPreMute, 0.0f},
        {SmoothedPerTile::delaySendPostMute, 1.0f},
        {SmoothedPerTile::filterOn, 0.0f},
        {SmoothedPerTile::distortionOn, 1.0f},
        {SmoothedPerTile::shaperFold, 0.25f},
        {SmoothedPerTile::shaperAsym, 0.75f},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(tileEntry(5, e.entry), e.value) << Dsp::index(e.entry);
    }
    // Bit reduction is converted: 0 is stored as 1.0, and the default, checked on tile 6 below, as
    // 1/529. Its offset goes through unchanged.
    EXPECT_EQ(tile(5).bitReduction, 1.0f);
    EXPECT_EQ(tile(5).bitReductionOffset, 0.125f);
    // 24000 out of 48000 frames per second is stored as the ratio 0.5.
    EXPECT_EQ(tile(5).downsample, 0.5f);
    EXPECT_TRUE(tile(5).reverse);
    EXPECT_TRUE(tile(5).prelisten);
    // Tile 0 is the one selected at start.
    EXPECT_TRUE(tile(0).selected);
    EXPECT_FALSE(tile(5).selected);
    // Defaults of an untouched tile: full bit reduction, full rate, filters open.
    EXPECT_EQ(tile(6).bitReduction, 1.0f / 529.0f);
    EXPECT_EQ(tile(6).downsample, 1.0f);
    EXPECT_EQ(tileEntry(6, SmoothedPerTile::unmuted), 1.0f);
}

TEST_F(CompilerTest, FilterSectionsStoreTheFormulasOfTheirParameters) {
    const Address a(9);
    api().setParameter(a, TileParameterId::FilterHighpassCutoff, 0.2f);
    api().setParameter(a, TileParameterId::FilterHighpassResonance, 1.0f);
    api().setParameter(a, TileParameterId::FilterPeakFrequency, 0.6f);
    api().setParameter(a, TileParameterId::FilterPeakBandwidth, 0.4f);
    api().setParameter(a, TileParameterId::FilterPeakGain, -12.0f);
    const auto hp = Dsp::Formulas::highpass(0.2f, 1.0f);
    const auto pk = Dsp::Formulas::peak(0.6f, 0.4f, -12.0f);
    // The order a1, a2, b0, b1, b2 has to match the order of the enum entries, since the loop
    // reaches them by counting up from highpassA1 and peakA1.
    const float hpEntries[] = {hp.a1, hp.a2, hp.b0, hp.b1, hp.b2};
    const float pkEntries[] = {pk.a1, pk.a2, pk.b0, pk.b1, pk.b2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tileEntry(9, static_cast<SmoothedPerTile>(Dsp::index(SmoothedPerTile::highpassA1) + i)),
                  hpEntries[i]);
        EXPECT_EQ(tileEntry(9, static_cast<SmoothedPerTile>(Dsp::index(SmoothedPerTile::peakA1) + i)),
                  pkEntries[i]);
    }
}

TEST_F(CompilerTest, EnvelopeFollowsTheSanitisedPositions) {
    // The sample length bounds the envelope: the end of the fade-out is given as 20000 below and
    // is cut to 10000.
    loadSample(1, 10000);
    api().loadParameter(Address(1), TileParameterId::EnvelopeFadeInPos, std::optional<long>(1000));
    api().loadParameter(Address(1), TileParameterId::EnvelopeFadedInPos, std::optional<long>(2000));
    api().loadParameter(Address(1), TileParameterId::EnvelopeFadeOutPos, std::optional<long>(6000));
    api().loadParameter(Address(1), TileParameterId::EnvelopeFadedOutPos,
                        std::optional<long>(20000));  // beyond the sample
    EXPECT_EQ(tile(1).envelope, Dsp::Formulas::envelope(1000, 2000, 6000, 10000));
    // 8000 is halfway between the start of the fade-out at 6000 and its end at 10000, so the level
    // is halfway between 0 and -60.
    EXPECT_NEAR(Dsp::envelopeLevel(tile(1).envelope, 8000), -30.0f, 1e-3f);
    // A manual trigger starts where the fade-in starts, not at frame 0 of the sample.
    EXPECT_EQ(tile(1).manualTrigger.start, 1000);
}

// ---- sequencer ----

TEST_F(CompilerTest, SixtyFourSixteenthsAtOneHundredTwenty) {
    for (int i : {0, 1, 17, 63}) {
        setStep(3, i, StepParameterId::IsSet, true);
    }
    // The loop is 64 steps of 6000 frames. Triggers are keyed by their frame in the loop, so step
    // 17 lies at 102000 and step 63 at 378000.
    EXPECT_EQ(tile(3).loopLength, 384000);
    EXPECT_EQ(tile(3).patternLength, 64);
    ASSERT_EQ(tile(3).triggers.size(), 4u);
    for (int i : {0, 1, 17, 63}) {
        ASSERT_TRUE(tile(3).triggers.count(6000L * i)) << i;
        const auto& trigger = tile(3).triggers.at(6000L * i);
        EXPECT_EQ(trigger.start, 0);
        EXPECT_EQ(trigger.rate, 1.0f);
        EXPECT_EQ(trigger.gainLeft, 1.0f);
        EXPECT_EQ(trigger.gainRight, 1.0f);
    }

    api().setParameter(Address(3), TileParameterId::PatternLength, 16);
    EXPECT_EQ(tile(3).loopLength, 96000);
    // Steps 17 and 63 lie beyond a pattern of 16, which leaves the triggers of steps 0 and 1.
    EXPECT_EQ(tile(3).triggers.size(), 2u);

    // A tile at 2/1 runs through its 16 steps twice as fast.
    api().setParameter(Address(3), TileParameterId::TempoRatio, Core::TempoRatios::R2_1);
    // A step now takes 3000 frames, so the loop is 16 * 3000 = 48000 and step 1 falls on 3000.
    EXPECT_EQ(tile(3).loopLength, 48000);
    EXPECT_TRUE(tile(3).triggers.count(3000));
}

TEST_F(CompilerTest, HitsShuffleAndVelocityRamp) {
    setStep(0, 2, StepParameterId::IsSet, true);
    setStep(0, 2, StepParameterId::NumHits, 2);
    setStep(0, 5, StepParameterId::IsSet, true);
    // Hits divide their step evenly: step 2 starts at 12000 and its second hit follows 6000 / 2
    // frames later. Step 5 at 30000 is the third trigger.
    ASSERT_EQ(tile(0).triggers.size(), 3u);
    EXPECT_TRUE(tile(0).triggers.count(12000));
    EXPECT_TRUE(tile(0).triggers.count(15000));
    EXPECT_TRUE(tile(0).triggers.count(30000));

    // Shuffle moves odd steps by a quarter step and leaves even ones.
    api().setParameter(Address(0), TileParameterId::Shuffle, 0.5f);
    EXPECT_TRUE(tile(0).triggers.count(12000));
    EXPECT_TRUE(tile(0).triggers.count(15000));
    // Odd and even go by the zero-based index, so step 5 moves: 30000 + 6000 / 4 = 31500.
    EXPECT_TRUE(tile(0).triggers.count(31500));
    api().setParameter(Address(0), TileParameterId::Shuffle, 0.0f);

    // Four hits falling to a quarter of the velocity, on the right channel only.
    setStep(0, 5, StepParameterId::NumHits, 4);
    setStep(0, 5, StepParameterId::Envelope, 1.0f);
    setStep(0, 5, StepParameterId::Velocity, 0.8f);
    setStep(0, 5, StepParameterId::Balance, 1.0f);
    setStep(0, 5, StepParameterId::ReverbSend, 0.5f);
    setStep(0, 5, StepParameterId::DelaySend, -0.5f);
    // At envelope 1 the gain falls linearly over the four hits. With velocity 0.8 the right
    // channel gets 0.8, 0.6, 0.4 and 0.2, and the hits are 6000 / 4 = 1500 frames apart.
    const float falling[] = {1.0f, 0.75f, 0.5f, 0.25f};
    for (int j = 0; j < 4; ++j) {
        const auto& trigger = tile(0).triggers.at(30000 + 1500L * j);
        EXPECT_FLOAT_EQ(trigger.gainRight, 0.8f * falling[j]) << j;
        EXPECT_EQ(trigger.gainLeft, 0.0f);
        EXPECT_EQ(trigger.reverbSend, 0.5f);
        EXPECT_EQ(trigger.delaySend, -0.5f);
    }
    // A negative envelope mirrors the ramp, hence falling[3 - j] below. Balance only turns down
    // the far side: at -0.5 the left keeps its gain and the right gets half, so the first hit has
    // 0.2 on the left and 0.1 on the right.
    setStep(0, 5, StepParameterId::Envelope, -1.0f);
    setStep(0, 5, StepParameterId::Balance, -0.5f);
    for (int j = 0; j < 4; ++j) {
        const auto& trigger = tile(0).triggers.at(30000 + 1500L * j);
        EXPECT_FLOAT_EQ(trigger.gainLeft, 0.8f * falling[3 - j]) << j;
        EXPECT_FLOAT_EQ(trigger.gainRight, 0.5f * 0.8f * falling[3 - j]) << j;
    }
}

TEST_F(CompilerTest, PitchAndDetuneSetTheRate) {
    // Speed and pitch are octaves that add up in the exponent. Speed 1 gives 2^1 = 2, and a step
    // pitch of -1 on top gives 2^0 = 1.
    api().setParameter(Address(0), TileParameterId::Speed, 1.0f);
    EXPECT_EQ(tile(0).manualTrigger.rate, 2.0f);
    setStep(0, 0, StepParameterId::IsSet, true);
    setStep(0, 0, StepParameterId::Pitch, -1.0f);
    EXPECT_EQ(tile(0).triggers.at(0).rate, 1.0f);
    api().setParameter(Address(0), TileParameterId::Detune, 100.0f);
    EXPECT_FLOAT_EQ(tile(0).triggers.at(0).rate, std::exp2(1.0f / 12.0f));
    // Detune counts in hundredths of a semitone, so 100 adds 1/12 of an octave. The pitch of a
    // step does not reach the manual trigger, which therefore keeps the full octave from the
    // speed.
    EXPECT_FLOAT_EQ(tile(0).manualTrigger.rate, std::exp2(1.0f + 1.0f / 12.0f));
}

TEST_F(CompilerTest, PreRollIsLimitedByTheFreeStepsToTheLeft) {
    loadSample(0, 20000);
    // Steps 0 and 63 are neighbours across the loop end, so step 0 has one step of room for its
    // pre-roll.
    setStep(0, 0, StepParameterId::IsSet, true);
    setStep(0, 63, StepParameterId::IsSet, true);

    struct Case {
        long hitPoint;
        float speed;
        long key;
        long start;
    };
    // The trigger comes before the beat so that the hit point lands on it, and for step 0 this
    // wraps to the end of the 384000-frame loop. The pre-roll is the hit point divided by the
    // rate. When 7200 frames are wanted and 6000 are free, the other 1200 are skipped in the
    // sample.
    const Case cases[] = {
        {4800, 0.0f, 384000 - 4800, 0},     // fits into the one free step
        {7200, 0.0f, 384000 - 6000, 1200},  // does not: starts one step early, 1200 frames into the sample
        {4800, 1.0f, 384000 - 2400, 0},     // twice the rate, half the pre-roll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit point " << c.hitPoint << " speed " << c.speed);
        api().loadParameter(Address(0), TileParameterId::HitPoint, std::optional<long>(c.hitPoint));
        api().setParameter(Address(0), TileParameterId::Speed, c.speed);
        ASSERT_TRUE(tile(0).triggers.count(c.key));
        EXPECT_EQ(tile(0).triggers.at(c.key).start, c.start);
    }
    // The result is a distance in which the set step that ends the walk is counted too: step 0
    // gets 1 because of step 63, and step 10 below gets 10 because of step 0.
    EXPECT_EQ(compiler().getFreeStepsLeftTo(Address(0), 0, 64), 1.0);
    EXPECT_EQ(compiler().getFreeStepsLeftTo(Address(0), 63, 64), 62.0);  // the walk stops after length − 2
    EXPECT_EQ(compiler().getFreeStepsLeftTo(Address(0), 10, 64), 10.0);
    // For length 2 the limit of length - 2 is 0, so the walk finds no room at all.
    EXPECT_EQ(compiler().getFreeStepsLeftTo(Address(0), 10, 2), 0.0);

    // Length 2 leaves no room: the trigger sits on the hit and the sample starts at its hit point.
    api().setParameter(Address(0), TileParameterId::Speed, 0.0f);
    api().loadParameter(Address(0), TileParameterId::HitPoint, std::optional<long>(4800));
    api().setParameter(Address(0), TileParameterId::PatternLength, 2);
    setStep(0, 1, StepParameterId::IsSet, true);
    EXPECT_EQ(tile(0).loopLength, 12000);
    ASSERT_EQ(tile(0).triggers.size(), 2u);
    for (long key : {0L, 6000L}) {
        ASSERT_TRUE(tile(0).triggers.count(key)) << key;
        // With no free step the whole 4800 frames are skipped in the sample. One frame of rounding
        // is allowed.
        EXPECT_NEAR(tile(0).triggers.at(key).start, 4800, 1);
    }
}

TEST_F(CompilerTest, NoteLengthZeroTakesNoTimeAndPlaysNothing) {
    setStep(8, 0, StepParameterId::IsSet, true);
    setStep(8, 0, StepParameterId::NoteLength, Core::NoteLength::Zero);
    setStep(8, 1, StepParameterId::IsSet, true);
    // Step 0 takes its 6000 frames out of the loop: 63 * 6000 = 378000.
    EXPECT_EQ(tile(8).loopLength, 378000);
    ASSERT_EQ(tile(8).triggers.size(), 1u);
    EXPECT_TRUE(tile(8).triggers.count(0));  // step 1 now starts the loop

    // Nothing but zero lengths: a one-frame loop and no triggers.
    api().setParameter(Address(8), TileParameterId::PatternLength, 2);
    setStep(8, 1, StepParameterId::NoteLength, Core::NoteLength::Zero);
    // The floor of one frame keeps the length usable as a divisor when positions are wrapped to
    // the loop.
    EXPECT_EQ(tile(8).loopLength, 1);
    EXPECT_TRUE(tile(8).triggers.empty());
}

// ---- global sections ----

TEST_F(CompilerTest, DelayTimesAreSynchronisedToTheTempo) {
    api().setParameter(GlobalParameterId::DelayNoteLength, Core::DelayNoteLength::N1_4);
    // A quarter at tempo 120 is half a second, which is 24000 frames.
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeLeft], 24000.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeRight], 24000.0f);
    api().setParameter(GlobalParameterId::DelayStereo, 1.0f);
    // Full stereo stretches the left time to 4/3 and shortens the right to 2/3. The right value
    // comes out one float step below 16000, and the inequality confirms that the literal itself
    // does not round to 16000.
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeLeft], 32000.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeRight], 15999.999f);
    EXPECT_NE(kernel()[SmoothedGlobal::delayTimeRight], 16000.0f);
    api().setParameter(GlobalParameterId::DelayStereo, 0.0f);

    api().setParameter(GlobalParameterId::DelayTimeMultiplier, -1.0f);
    // The multiplier is an exponent of two: -1 halves the time, 0 leaves it and 1 doubles it.
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeLeft], 12000.0f);
    api().setParameter(GlobalParameterId::DelayTimeMultiplier, 1.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeRight], 48000.0f);
    api().setParameter(GlobalParameterId::DelayTimeMultiplier, 0.0f);

    api().setParameter(GlobalParameterId::DelayNoteLength, Core::DelayNoteLength::T1_32);
    // A thirty-second is 3000 frames and its triplet takes two thirds of that.
    EXPECT_EQ(kernel()[SmoothedGlobal::delayTimeLeft], 2000.0f);

    // The longest time of all, a dotted whole at the slowest tempo and double length, still fits.
    api().setParameter(GlobalParameterId::Tempo, 20.0f);
    api().setParameter(GlobalParameterId::TempoNudge, 0.8f);
    api().setParameter(GlobalParameterId::DelayNoteLength, Core::DelayNoteLength::D1);
    api().setParameter(GlobalParameterId::DelayTimeMultiplier, 1.0f);
    api().setParameter(GlobalParameterId::DelayStereo, 1.0f);
    // At tempo 20 a whole note is 576000 frames. Dotted it is 864000, doubled 1728000, and the
    // stereo stretch of 4/3 makes it 2304000 even before the nudge is counted. maxDelayFrames()
    // has to cover this case.
    EXPECT_GT(kernel()[SmoothedGlobal::delayTimeLeft], 2000000.0f);
    EXPECT_LE(kernel()[SmoothedGlobal::delayTimeLeft], Core::CoreToDspCompiler::maxDelayFrames());

    api().setParameter(GlobalParameterId::DelayHiCut, 0.5f);
    api().setParameter(GlobalParameterId::DelayFeedback, 0.8f);
    api().setParameter(GlobalParameterId::DelayCrossFeedback, 0.25f);
    api().setParameter(GlobalParameterId::DelayReturn, -6.0f);
    api().setParameter(GlobalParameterId::DelayOnOff, false);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayHiCut], 12000.0f);
    // Cross feedback is a share of the total: 0.8 * 0.25 = 0.2 crosses over and 0.8 * 0.75 = 0.6
    // stays, so the two still add up to 0.8.
    EXPECT_FLOAT_EQ(kernel()[SmoothedGlobal::delayFeedback], 0.6f);
    EXPECT_FLOAT_EQ(kernel()[SmoothedGlobal::delayCrossFeedback], 0.2f);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayReturn], -6.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::delayOn], 0.0f);
}

TEST_F(CompilerTest, VolumesReverbAndTransport) {
    api().setParameter(GlobalParameterId::Volume, -3.0f);
    api().setParameter(SettingParameterId::PrelistenVolume, -10.0f);
    api().setParameter(SettingParameterId::PrelistenMix, -20.0f);
    api().setParameter(GlobalParameterId::ReverbRoomSize, 0.7f);
    api().setParameter(GlobalParameterId::ReverbReturn, -9.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::mainVolume], -3.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::prelistenVolume], -10.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::prelistenMix], -20.0f);
    EXPECT_EQ(kernel()[SmoothedGlobal::reverbOn], 1.0f);
    api().setParameter(GlobalParameterId::ReverbOnOff, false);
    EXPECT_EQ(kernel()[SmoothedGlobal::reverbOn], 0.0f);
    // Switching the reverb off clears only its on entry. Room size and return keep the values set
    // before.
    EXPECT_EQ(kernel()[SmoothedGlobal::reverbRoomSize], 0.7f);
    EXPECT_EQ(kernel()[SmoothedGlobal::reverbReturn], -9.0f);

    EXPECT_TRUE(kernel().running);
    api().setParameter(GlobalParameterId::Transport, Core::TransportState::Stopped);
    EXPECT_FALSE(kernel().running);
}

TEST_F(CompilerTest, ClockOutPositionsOnlyWhenSendingToADevice) {
    EXPECT_EQ(kernel().loopLength, 384000);
    const Core::MidiClockPort port = std::make_tuple(std::string("card"), 0, 0);

    // Mode and device are both needed: sending without a device gives no positions, and following
    // without one does not make the kernel a sync client.
    api().setParameter(SettingParameterId::ClockSyncMode, Core::ClockSync::Send);
    EXPECT_TRUE(kernel().clockOutPositions.empty());
    EXPECT_FALSE(kernel().clockSyncClient);

    api().setParameter(SettingParameterId::ClockSyncDevice, port);
    // MIDI clock has 24 ticks per quarter, so a tick comes every 24000 / 24 = 1000 frames, and the
    // 16 quarters of the loop hold 384 of them.
    ASSERT_EQ(kernel().clockOutPositions.size(), 384u);
    long expected = 0;
    for (long position : kernel().clockOutPositions) {
        EXPECT_EQ(position, expected);
        expected += 1000;
    }
    EXPECT_FALSE(kernel().clockSyncClient);

    api().setParameter(SettingParameterId::ClockSyncMode, Core::ClockSync::Follow);
    EXPECT_TRUE(kernel().clockSyncClient);
    EXPECT_TRUE(kernel().clockOutPositions.empty());
    // A default-constructed port stands for no device, so the kernel stops being a client although
    // the mode is still Follow.
    api().setParameter(SettingParameterId::ClockSyncDevice, Core::MidiClockPort{});
    EXPECT_FALSE(kernel().clockSyncClient);

    api().setParameter(GlobalParameterId::Tempo, 121.0f);
    // The step length is made whole before it is multiplied. A sixteenth at 121 is about 5950.4
    // frames, so the loop is 64 * 5950 = 380800, not the 380826 that the exact length would give.
    EXPECT_EQ(kernel().loopLength, 380800);
}

TEST_F(CompilerTest, FirstTapIsCarriedOver) {
    EXPECT_FALSE(kernel().firstTap.has_value());
    const auto tap = std::chrono::system_clock::now();
    api().loadParameter(GlobalParameterId::FirstTap, std::optional<Core::TimePoint>(tap));
    ASSERT_TRUE(kernel().firstTap.has_value());
    // The time point passes through unrounded, so exact comparison holds.
    EXPECT_EQ(*kernel().firstTap, tap);
}

TEST_F(CompilerTest, RecordingStateIsSharedIntoTheKernel) {
    auto* recorder = graph.getRecorder();
    api().setParameter(GlobalParameterId::RecordingSource, Core::RecordingSource::Mic);
    EXPECT_EQ(kernel().recordingSource, Core::RecordingSource::Mic);

    recorder->monitorWhileWatching(true);
    EXPECT_TRUE(kernel().monitoring);
    recorder->startNow(1000, true);
    // This copy has to be taken while recording runs, since it is the owner that keeps the buffer
    // after stop() below.
    auto handedOut = copy();
    EXPECT_EQ(Recorder::bufferPointerOf(handedOut->recordingTarget),
              Recorder::bufferOf(recorder->getTargetDspState()).get());
    EXPECT_TRUE(std::get<Recorder::RecordNow>(handedOut->recordingTarget).snapToGrid);

    recorder->stop();
    // Stopping clears the target of the live kernel only. The copy still owns the buffer with its
    // 1000 frames, so a holder of an older kernel does not lose the memory under it.
    EXPECT_TRUE(std::holds_alternative<Recorder::Nothing>(kernel().recordingTarget));
    ASSERT_NE(Recorder::bufferPointerOf(handedOut->recordingTarget), nullptr);
    EXPECT_EQ(Recorder::bufferPointerOf(handedOut->recordingTarget)->frames.size(), 1000u);
}

TEST_F(CompilerTest, EveryPrelistenRequestGetsItsOwnPipeline) {
    auto path = graph.dir() / "listen.wav";
    KernelTest::writeStereoWav(path, 4800);
    const auto stamp1 = std::chrono::system_clock::now();
    // The path stays the same in both requests, so the stamp alone makes the second one new.
    const auto stamp2 = stamp1 + std::chrono::milliseconds(5);

    api().setParameter(GlobalParameterId::PrelistenRequest, Core::PrelistenRequest{stamp1, path});
    auto first = copy();
    api().setParameter(GlobalParameterId::PrelistenRequest, Core::PrelistenRequest{stamp2, path});
    auto second = copy();
    EXPECT_EQ(first->prelistenRequestedAt, stamp1);
    EXPECT_EQ(second->prelistenRequestedAt, stamp2);
    // These are references into the copies. Copying the shared pointers instead would raise the
    // use count checked below.
    const auto& p1 = std::get<std::shared_ptr<Dsp::PrelistenPipeline>>(first->prelisten);
    const auto& p2 = std::get<std::shared_ptr<Dsp::PrelistenPipeline>>(second->prelisten);
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_NE(p1.get(), p2.get());
    EXPECT_TRUE(p1->hasPipeline());

    // The compiler let go of the first; the kernel copy keeps it alive.
    EXPECT_EQ(p1.use_count(), 1);

    api().setParameter(GlobalParameterId::PrelistenRequest,
                       Core::PrelistenRequest{stamp2 + std::chrono::seconds(1), Address(3)});
    // A request can also name a tile. The kernel then holds the tile's address and no pipeline,
    // and the std::monostate request after it leaves nothing to listen to.
    EXPECT_EQ(std::get<Address>(kernel().prelisten), Address(3));
    api().setParameter(GlobalParameterId::PrelistenRequest,
                       Core::PrelistenRequest{stamp2 + std::chrono::seconds(2), std::monostate{}});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(kernel().prelisten));
}

}  // namespace

namespace {

// Feeds NaN and infinities into global, tile and step parameters. NaN needs care of its own
// because it fails every ordered comparison, so a plain std::clamp hands it back unchanged. The
// checks ask for finite values within range and not for particular replacements.
TEST_F(CompilerTest, BrokenStoredValuesNeverReachTheKernel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    api().loadParameter(GlobalParameterId::Tempo, nan);
    api().loadParameter(GlobalParameterId::DelayTimeMultiplier, inf);
    api().loadParameter(GlobalParameterId::DelayStereo, nan);
    api().loadParameter(Address(2), TileParameterId::FilterLowpassCutoff, nan);
    api().loadParameter(Address(2), TileParameterId::FilterPeakGain, -inf);
    api().loadParameter(Address(2), TileParameterId::Speed, inf);
    // Triggers come from set steps, so the step is switched on to give the last loop something to
    // check.
    setStep(2, 0, StepParameterId::IsSet, true);
    api().loadParameter(Address(2), 0, StepParameterId::Pitch, nan);
    api().loadParameter(Address(2), 0, StepParameterId::Velocity, nan);

    for (float value : kernel().smoothed) {
        EXPECT_TRUE(std::isfinite(value));
    }
    EXPECT_GE(kernel().loopLength, 1);
    // This fails for NaN as well as for a time that is too long, since an ordered comparison with
    // NaN is false.
    EXPECT_LE(kernel()[SmoothedGlobal::delayTimeLeft], Core::CoreToDspCompiler::maxDelayFrames());
    EXPECT_GE(tile(2).loopLength, 1);
    for (const auto& [key, trigger] : tile(2).triggers) {
        // A key is a frame within the loop, so it runs from 0 to loopLength - 1. A pre-roll that
        // reaches back past 0 has to be wrapped to the end.
        EXPECT_GE(key, 0);
        EXPECT_LT(key, tile(2).loopLength);
        EXPECT_TRUE(std::isfinite(trigger.rate));
        EXPECT_TRUE(std::isfinite(trigger.gainLeft));
    }
}

}  // namespace
