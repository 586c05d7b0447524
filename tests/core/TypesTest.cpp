/*
 * Checks the value types of Core through their texts, comparisons and variant positions. Numeric
 * casts step just past the ends of the enumerations, where most texts become empty but a colour
 * becomes White. The later tests fix how addresses sort, which place each alternative has in
 * ParameterValue and when two sample sources are equal. The tests share no state and can run in
 * any order.
 */
#include "core/Types.h"

#include <gtest/gtest.h>

#include <map>

namespace CoreTest {
using namespace Core;

TEST(CoreTypes, TextsOfEveryEnumerationAndTheirEnds) {
    EXPECT_EQ(toString(NoteLength::Zero), "0");
    EXPECT_EQ(toString(NoteLength::T1_32), "1/32 (3)");
    EXPECT_EQ(toString(NoteLength::D1_8), "1/8 (.)");
    EXPECT_EQ(toString(NoteLength::N1), "1");
    EXPECT_EQ(toString(NoteLength::D1), "1 (.)");
    // The loop below reads note lengths up to 21, so 22 is the first value past the end. Both it
    // and a negative value must give an empty text.
    EXPECT_EQ(toString(static_cast<NoteLength>(22)), "");
    EXPECT_EQ(toString(static_cast<NoteLength>(-1)), "");

    // Delay value k reads as note length k + 1.
    for (int k = 0; k <= 20; ++k)
        EXPECT_EQ(toString(static_cast<DelayNoteLength>(k)), toString(static_cast<NoteLength>(k + 1)));
    // Value 20 is the last delay length and reads as note length 21.
    EXPECT_EQ(toString(static_cast<DelayNoteLength>(21)), "");

    EXPECT_EQ(toString(TempoRatios::R1_2), "1/2");
    EXPECT_EQ(toString(TempoRatios::R1_1), "1/1");
    EXPECT_EQ(toString(TempoRatios::R7_4), "7/4");
    EXPECT_EQ(toString(TempoRatios::R2_1), "2/1");
    EXPECT_EQ(toString(static_cast<TempoRatios>(19)), "");

    EXPECT_EQ(toString(LfoWaveform::SawFalling), "Saw Falling");
    EXPECT_EQ(toString(static_cast<LfoWaveform>(6)), "");

    EXPECT_EQ(toString(RecordingSource::Selection), "Selection");
    EXPECT_EQ(toString(RecordingSource::Guitar), "Guitar");
    EXPECT_EQ(toString(static_cast<RecordingSource>(6)), "");

    EXPECT_EQ(toString(Color::LightBlue), "Light Blue");
    EXPECT_EQ(toString(Color::Magenta), "Magenta");
    // Colours have no empty text: a value outside the range reads as White, above the range or
    // below it.
    EXPECT_EQ(toString(static_cast<Color>(8)), "White");
    EXPECT_EQ(toString(static_cast<Color>(-3)), "White");
}

TEST(CoreTypes, ColourTextsRoundTripAndUnknownTextsAreWhite) {
    // An unknown text also turns into White, so a wrong text for one of the other colours shows up
    // as a mismatch here.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(colorFromString(toString(static_cast<Color>(c))), static_cast<Color>(c));
    EXPECT_EQ(colorFromString("Light Blue"), Color::LightBlue);
    // The match is exact: another case or a trailing space makes the text unknown.
    EXPECT_EQ(colorFromString("light blue"), Color::White);
    EXPECT_EQ(colorFromString("Light Blue "), Color::White);
    EXPECT_EQ(colorFromString(""), Color::White);
}

// This is the reverse of std::optional, whose own comparison puts an empty value first.
TEST(CoreTypes, AddressesWithoutTileOrderAfterEveryTile) {
    EXPECT_EQ(Address(), Address());
    EXPECT_FALSE(Address() < Address());
    EXPECT_LT(Address(35), Address());
    EXPECT_LT(Address(3), Address(35));
    EXPECT_NE(Address(0), Address());
    EXPECT_THROW(Address().index(), std::bad_optional_access);

    // The map sorts with the same less-than, so the keys run 2, 7, no tile, whatever the order of
    // insertion.
    std::map<Address, int> byAddress{{Address(), 1}, {Address(7), 2}, {Address(2), 3}};
    EXPECT_EQ(byAddress.begin()->first, Address(2));
    EXPECT_EQ(byAddress.rbegin()->first, Address());
}

// Code that relies on index() depends on these numbers; an alternative inserted before the end
// shifts those after it.
TEST(CoreTypes, ParameterValueAlternativesKeepTheirFixedOrder) {
    EXPECT_EQ(ParameterValue{true}.index(), 0u);
    EXPECT_EQ(ParameterValue{1}.index(), 1u);
    EXPECT_EQ(ParameterValue{1.f}.index(), 2u);
    EXPECT_EQ(ParameterValue{SampleSource{}}.index(), 3u);
    EXPECT_EQ(ParameterValue{1L}.index(), 4u);
    // An empty optional still selects its own alternative, so it stays distinct from the empty
    // time point at 12.
    EXPECT_EQ(ParameterValue{std::optional<long>()}.index(), 5u);
    EXPECT_EQ(ParameterValue{static_cast<unsigned char>(1)}.index(), 6u);
    EXPECT_EQ(ParameterValue{TransportState::Running}.index(), 7u);
    EXPECT_EQ(ParameterValue{NoteLength::N1_16}.index(), 8u);
    EXPECT_EQ(ParameterValue{DelayNoteLength::T1_8}.index(), 9u);
    EXPECT_EQ(ParameterValue{TempoRatios::R1_1}.index(), 10u);
    EXPECT_EQ(ParameterValue{PrelistenRequest{}}.index(), 11u);
    EXPECT_EQ(ParameterValue{std::optional<TimePoint>()}.index(), 12u);
    EXPECT_EQ(ParameterValue{LfoWaveform::Sine}.index(), 13u);
    EXPECT_EQ(ParameterValue{MidiClockPort()}.index(), 14u);
    EXPECT_EQ(ParameterValue{ClockSync::Send}.index(), 15u);
    EXPECT_EQ(ParameterValue{Color::Blue}.index(), 16u);
    EXPECT_EQ(ParameterValue{1UL}.index(), 17u);
    EXPECT_EQ(ParameterValue{RecordingSource::Line}.index(), 18u);

    // std::get does not convert: a float held in the variant cannot be read as a bool.
    EXPECT_THROW((void)std::get<bool>(ParameterValue{1.f}), std::bad_variant_access);
}

TEST(CoreTypes, FileSourcesCompareAsPaths) {
    // Paths compare element by element, so a doubled separator makes no difference.
    EXPECT_EQ(SampleSource{std::filesystem::path("a//b.wav")},
              SampleSource{std::filesystem::path("a/b.wav")});
    EXPECT_NE(SampleSource{std::filesystem::path("a.wav")}, SampleSource{GuitarLiveInput{}});
    EXPECT_EQ(SampleSource{MicrophoneLiveInput{}}, SampleSource{MicrophoneLiveInput{}});
}
}  // namespace CoreTest
