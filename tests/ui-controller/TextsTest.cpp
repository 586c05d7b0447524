// Number, unit, duration and position texts; titles, value texts, labels and touch information.
#include "ControllerFixture.h"

#include "ui/controller/Format.h"

#include <limits>

namespace ControllerTest {
namespace {
// Numbers keep about three significant digits: two decimals for 5.25, one for 12.34 and none for
// 123.4. The rows near 99.5 and 999.5 pin where the form changes, since the choice goes by the
// rounded value there.
TEST(FormatTest, NumbersAndUnits) {
    // Both members are finished strings: the formatter runs while the table is built, and the loop
    // merely compares.
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Ui::formatNumber(0.5f), "0.50"},
        {Ui::formatNumber(5.25f), "5.25"},
        {Ui::formatNumber(12.34f), "12.3"},
        {Ui::formatNumber(123.4f), "123"},
        {Ui::formatNumber(5.f), "5.00"},
        {Ui::formatWithUnit("%", 0.994f * 100.f), "99.4 %"},
        {Ui::formatWithUnit("%", 0.995f * 100.f), "100 %"},  // 99.5 rounds to 100: the "%3.0f" form
        {Ui::formatWithUnit("%", 0.004f * 100.f), "0.40 %"},
        {Ui::formatWithUnit("%", -100.f), "-100 %"},
        {Ui::formatWithUnit("dB", 0.f), "0.00 dB"},
        {Ui::formatWithUnit("dB", -72.f), "-72.0 dB"},
        {Ui::formatWithUnit("Hz", 999.4f), "999 Hz"},
        {Ui::formatWithUnit("Hz", 999.5f), "1.00 kHz"},  // the kilo form starts at a rounded 1000
        {Ui::formatWithUnit("Hz", 1234.f), "1.23 kHz"},
        {Ui::formatWithUnit("Hz", 48000.f), "48.0 kHz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// A value that rounds to zero reads as zero, whatever its sign: a volume brought back to 0 dB in
// steps may land on -0.0 or a hair below.
TEST(FormatTest, ZeroHasNoSign) {
    // The sign depends on the rounded text and not on the value. -0.0049 rounds to 0.00 and loses
    // its sign, while -0.006 rounds to -0.01 and keeps it. The unit rows check that the same rule
    // survives scaling, such as -0.0001 times 12 for semitones.
    struct Case {
        const char* why;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"negative zero", Ui::formatNumber(-0.f), "0.00"},
        {"rounds to zero from below", Ui::formatNumber(-0.001f), "0.00"},
        {"just under the half", Ui::formatNumber(-0.0049f), "0.00"},
        {"rounds away from zero", Ui::formatNumber(-0.006f), "-0.01"},
        {"positive side", Ui::formatNumber(0.001f), "0.00"},
        {"negative zero dB", Ui::formatWithUnit("dB", -0.f), "0.00 dB"},
        {"a hair below 0 dB", Ui::formatWithUnit("dB", -0.004f), "0.00 dB"},
        {"-6 dB keeps its sign", Ui::formatWithUnit("dB", -6.f), "-6.00 dB"},
        {"negative zero percent", Ui::formatWithUnit("%", -0.f * 100.f), "0.00 %"},
        {"negative zero semitones", Ui::formatWithUnit("semi", -0.0001f * 12.f), "0.00 semi"},
        {"a negative kilo value keeps its sign", Ui::formatWithUnit("Hz", -1000.f), "-1.00 kHz"},
    };
    for (const Case& c : cases) {
        // Many rows expect the same text, so the reason string is what identifies a failing one.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Durations are nanosecond counts, and the unit is picked by magnitude, with two decimals from
// microseconds upwards. Positions are frame counts at 48000 frames per second: one frame is
// 1,000,000,000 / 48000, about 20,833 ns, and reads as 20.83 µs. A missing position reads as a
// dash.
TEST(FormatTest, DurationsAndPositions) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The smallest 64-bit value is included because its magnitude does not fit the signed type, so
    // a formatter that simply negates its input would overflow on it.
    const std::vector<Case> cases{
        {Ui::formatDuration(0), "0 ns"},
        {Ui::formatDuration(999), "999 ns"},
        {Ui::formatDuration(1000), "1.00 \xC2\xB5s"},
        {Ui::formatDuration(999'999), "1000.00 \xC2\xB5s"},  // the unit is chosen before rounding
        {Ui::formatDuration(1'500'000), "1.50 ms"},
        {Ui::formatDuration(2'000'000'000), "2.00 s"},
        {Ui::formatDuration(-1500), "-1.50 \xC2\xB5s"},
        {Ui::formatDuration(std::numeric_limits<std::int64_t>::min()), "-9223372036.85 s"},
        {Ui::formatPosition(std::nullopt), "-"},
        {Ui::formatPosition(1), "20.83 \xC2\xB5s"},
        {Ui::formatPosition(24000), "500.00 ms"},
        {Ui::formatPosition(48000), "1.00 s"},
        {Ui::formatPosition(-48000), "-1.00 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // frames × 10^9 would overflow 64 bits here (192,153,584,101,141.17 s).
    EXPECT_EQ(Ui::formatPosition(std::numeric_limits<long>::max()).substr(0, 17), "192153584101141.1");
    // The cut is one character longer than above because of the minus sign. In both checks the
    // second decimal and the unit stay uncompared.
    EXPECT_EQ(Ui::formatPosition(std::numeric_limits<long>::min()).substr(0, 18), "-192153584101141.1");
}

using Texts = ControllerFixture;

// Minutes and seconds wrap at 60 but hours just keep growing, with two digits as the minimum
// width. 3723 s is 3600 + 2 × 60 + 3 and reads 01:02:03; 90000 s passes a full day and reads
// 25:00:00 instead of starting over.
TEST(FormatTest, ElapsedTimeHasNoUpperLimitOnHours) {
    using std::chrono::seconds;
    struct Case {
        long long s;
        std::string expected;
    };
    for (const Case& c :
         {Case{0, "00:00:00"}, Case{59, "00:00:59"}, Case{3600, "01:00:00"}, Case{3723, "01:02:03"},
          Case{86399, "23:59:59"}, Case{90000, "25:00:00"}, Case{360000, "100:00:00"}})
        EXPECT_EQ(Ui::formatElapsed(seconds(c.s)), c.expected);
}

// Covers one or more parameters of each kind of text: scaled frequencies, semitones, counts,
// switches and dashes for unset values. The values set first feed the table; the rows for the
// reverb switch, the prelisten volume and the hit count rely on the values the fixture starts
// with.
TEST_F(Texts, ValueTextsOfTheParameterKinds) {
    set(0, T::FilterLowpassCutoff, 1.f);
    set(0, T::FilterPeakBandwidth, 0.f);
    set(0, T::Speed, 0.5f);
    set(0, T::PatternBar2, -1);
    set(0, T::PatternLength, 16);
    set(0, T::Downsample, 480);
    set(G::Tempo, 120.f);
    set(G::DelayTimeMultiplier, -1.f);
    // Pitch and speed both count 12 semitones per 1.0, so 0.5 is 6 semitones in each. Their texts
    // still differ: speed is padded to a whole number and step pitch has two decimals.
    setStep(0, 2, S::Pitch, 0.5f);
    struct Case {
        std::string text;
        std::string expected;
    };
    // The texts are taken while this list is built, so all parameters must be set before it. The
    // sample texts are checked separately below because tile 0 changes its sample between them.
    const std::vector<Case> cases{
        {controller->getDisplayValue(tile(0), T::FilterLowpassCutoff), "22.0 kHz"},
        {controller->getDisplayValue(tile(0), T::FilterPeakBandwidth), "1.00 Hz"},
        {controller->getDisplayValue(tile(0), T::Speed), "  6 semi"},
        {controller->getDisplayValue(tile(0), T::PatternBar2), "-"},
        {controller->getDisplayValue(tile(0), T::PatternLength), "16 steps"},
        {controller->getDisplayValue(tile(0), T::Downsample), "480 Hz"},
        {controller->getDisplayValue(tile(0), T::HitPoint), "-"},
        {controller->getDisplayValue(tile(0), T::Mute), ""},
        {controller->getDisplayValue(G::Tempo), "120.00"},
        {controller->getDisplayValue(G::DelayTimeMultiplier), "x 0.50"},
        {controller->getDisplayValue(G::ReverbOnOff), "On"},
        {controller->getDisplayValue(Set::PrelistenVolume), "-20.0 dB"},
        {controller->getDisplayValue(Set::FanSpeed), ""},
        {controller->getDisplayValue(tile(0), 2, S::Pitch), "6.00 semi"},
        {controller->getDisplayValue(tile(0), 2, S::NumHits), "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
    set(0, T::Sample, Core::SampleSource{Core::MicrophoneLiveInput{}});
    EXPECT_EQ(controller->getDisplayValue(tile(0), T::Sample), "Microphone In");
    // A live input has a display text but no sample name, since there is no file to take one from.
    EXPECT_EQ(controller->getSampleName(tile(0)), "");
    set(0, T::Sample, Core::SampleSource{std::filesystem::path("Drums/Kick 01.wav")});
    EXPECT_EQ(controller->getDisplayValue(tile(0), T::Sample), "Drums/Kick 01.wav");
    EXPECT_EQ(controller->getSampleName(tile(0)), "Kick 01");
    // Just the last extension is removed, so a dot inside the name survives.
    EXPECT_EQ(Ui::Controller::toSampleName("loop.take2.flac"), "loop.take2");
    // A path that ends in a slash has no file part, which gives an empty name instead of "dir".
    EXPECT_EQ(Ui::Controller::toSampleName("dir/"), "");
}

// The main volume's value and knob texts go through the shared helper: a level stored as -0.0 (as a
// file may hold it) or a hair below 0 dB reads as 0.
TEST_F(Texts, MainVolumeAtZeroReadsWithoutSign) {
    // Knob 6 stands for the main volume on this page, so the page must be selected before the
    // knob's text is read.
    selectPage(Page::Global);
    for (float volume : {-0.f, -0.001f}) {
        // Both volumes expect the same text, so the trace shows which of them failed.
        SCOPED_TRACE(volume);
        set(G::Volume, volume);
        EXPECT_EQ(controller->getDisplayValue(G::Volume), "0.00 dB");
        EXPECT_EQ(controller->getDisplayValue(knob(6)), "0.00 dB");
    }
}

// Titles belong to the parameter and need no controller state, while labels belong to a control
// and change with the page. Button 87 shows this: it is "+" at the start and "Reverb" once that
// page is selected.
TEST_F(Texts, TitlesAndLabels) {
    // These parameters have no title and must give an empty string. Wrapping each in ParameterId
    // lets one loop cover values of different enum types.
    for (const Ui::ParameterId id :
         {Ui::ParameterId{T::Selected}, Ui::ParameterId{T::Sample}, Ui::ParameterId{S::IsSet},
          Ui::ParameterId{G::Transport}, Ui::ParameterId{G::TempoNudge}, Ui::ParameterId{Set::FanSpeed}})
        EXPECT_EQ(Ui::Controller::paramTitle(id), "");
    EXPECT_EQ(Ui::Controller::paramTitle(T::Volume), "Channel\nVolume");
    EXPECT_EQ(Ui::Controller::paramTitle(Set::PrelistenMix), "\uF025  Mix");
    EXPECT_EQ(controller->getLabel(knob(2)), "BPM coarse");
    EXPECT_EQ(controller->getLabel(knob(4)), "BPM fine");
    EXPECT_EQ(controller->getLabel(button(87)), "+");
    EXPECT_EQ(controller->getLabel(knob(0)), "");
    selectPage(Page::Reverb);
    EXPECT_EQ(controller->getLabel(button(87)), "Reverb");
    EXPECT_EQ(controller->getDisplayValue(button(87)), "On");
    // A switch reports its positions as bools, where a knob reports floats.
    EXPECT_EQ(controller->getControlPositionValues(button(87)), std::vector<bool>{true});
}

// Several selected tiles share one control. Their texts merge into one, or into "..." as soon as
// they differ, but the positions stay separate, one for each tile, even when the values are equal.
TEST_F(Texts, TileTouchInfoMergesTextsAndKeepsOnePositionPerTile) {
    selectPage(Page::Channel);
    selectTiles({7, 8, 9});
    set(7, T::Volume, -6.f);
    set(8, T::Volume, -6.f);
    set(9, T::Volume, -12.f);
    EXPECT_EQ(controller->getDisplayValue(knob(3)), "...");
    // The position is (volume + 60) / 78, so -6 dB gives 54 / 78 and -12 dB gives 48 / 78.
    const std::vector<float> expected{54.f / 78.f, 54.f / 78.f, 48.f / 78.f};
    EXPECT_EQ(controller->getControlPositionValues(knob(3)), expected);
    set(9, T::Volume, -6.f);
    EXPECT_EQ(controller->getDisplayValue(knob(3)), "-6.00 dB");
    set(8, T::Mute, true);
    // Tile 8 alone is muted, so the middle entry shows that the positions follow the order of the
    // selected tiles.
    EXPECT_EQ(controller->getControlPositionValues(button(80)), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(controller->getDisplayValue(button(80)), "");
    EXPECT_EQ(controller->getDisplayValue(knob(6)), "< Browse >");
}

// A step can hold parameter values and be selected without being set. Such a step must add neither
// a text nor a position to the touch information.
TEST_F(Texts, StepTouchInfoSkipsSelectedStepsThatAreNotSet) {
    selectPage(Page::Steps);
    setSteps(0, {0});
    setStep(0, 0, S::Pitch, 0.5f);
    // Step 5 gets a different pitch while it is not set. If it were counted, the text below would
    // turn into "..." and a second position would appear.
    setStep(0, 5, S::Pitch, -1.f);
    selectSteps(0, {0, 5});
    EXPECT_EQ(controller->getDisplayValue(knob(4)), "6.00 semi");
    EXPECT_EQ(controller->getControlPositionValues(knob(4)), std::vector<float>{0.625f});
    selectSteps(0, {5});
    // With no set step left in the selection there is nothing to show: the text is empty and the
    // ring has no positions, not a position of 0.
    EXPECT_EQ(controller->getDisplayValue(knob(4)), "");
    EXPECT_TRUE(controller->getControlPositionValues(knob(4)).empty());
}

// The limits of a range must map to exactly 0 and 1, here for a tempo of 20 and 400 BPM. The tile
// parameters are read without naming a tile, so they come from tile 0, which is selected at the
// start.
TEST_F(Texts, RingPositionsAtTheEndsOfTheRanges) {
    set(G::Tempo, 20.f);
    EXPECT_EQ(controller->paramKnobTouchInfo(G::Tempo).values, std::vector<float>{0.f});
    set(G::Tempo, 400.f);
    EXPECT_EQ(controller->paramKnobTouchInfo(G::Tempo).values, std::vector<float>{1.f});
    set(Set::LineInGain, 27.f);
    EXPECT_EQ(controller->getControlPositionValues(Set::LineInGain), std::vector<float>{1.f});
    set(0, T::Downsample, 48000);
    EXPECT_EQ(controller->paramKnobTouchInfo(T::Downsample).values, std::vector<float>{1.f});
    set(0, T::PatternBar2, -1);
    // An unset second bar still has a place at the low end of its range, so it gives a dash and a
    // position of 0. The hit point below gives no position at all.
    EXPECT_EQ(controller->paramKnobTouchInfo(T::PatternBar2), (Ui::KnobInfo{"-", {0.f}}));
    EXPECT_TRUE(controller->paramKnobTouchInfo(T::HitPoint).values.empty());
}
}  // namespace
}  // namespace ControllerTest
