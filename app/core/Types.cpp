/*
 * Converts the core enumerations to display texts and colour texts back to values. Each
 * enumeration value, cast to an integer, indexes a constant table, so the order of a table must
 * match its enumerators in Types.h. The range check shared through textOf keeps unknown stored
 * values from reading past a table.
 */
#include "core/Types.h"

#include <array>

namespace Core {
namespace {
template <size_t N>
std::string textOf(const std::array<const char*, N>& texts, int value) {
    // The negative test comes first, because the cast would turn -1 into a huge index.
    if (value < 0 || static_cast<size_t>(value) >= N)
        return {};
    return texts[static_cast<size_t>(value)];
}

// Also serves DelayNoteLength, shifted by one entry, so a change here affects both enumerations.
constexpr std::array<const char*, 22> c_noteLengthTexts = {
    "0",       "1/64",     "1/32 (3)", "1/64 (.)", "1/32",    "1/16 (3)", "1/32 (.)", "1/16",
    "1/8 (3)", "1/16 (.)", "1/8",      "1/4 (3)",  "1/8 (.)", "1/4",      "1/2 (3)",  "1/4 (.)",
    "1/2",     "1 (3)",    "1/2 (.)",  "1",        "2 (3)",   "1 (.)"};

constexpr std::array<const char*, 19> c_tempoRatioTexts = {"1/2", "4/7", "3/5", "2/3", "5/7", "3/4", "4/5",
                                                           "5/6", "6/7", "1/1", "7/6", "6/5", "5/4", "4/3",
                                                           "7/5", "3/2", "5/3", "7/4", "2/1"};

constexpr std::array<const char*, 6> c_lfoTexts = {"Sine",        "Triangle", "Saw Rising",
                                                   "Saw Falling", "Square",   "Random"};

constexpr std::array<const char*, 8> c_colorTexts = {"White", "Yellow",     "Orange", "Red",
                                                     "Blue",  "Light Blue", "Green",  "Magenta"};

constexpr std::array<const char*, 6> c_recordingSourceTexts = {"Main", "Line",      "Pre",
                                                               "Mic",  "Selection", "Guitar"};
}  // namespace

std::string toString(TempoRatios value) {
    return textOf(c_tempoRatioTexts, static_cast<int>(value));
}

std::string toString(LfoWaveform value) {
    return textOf(c_lfoTexts, static_cast<int>(value));
}

std::string toString(Color value) {
    auto text = textOf(c_colorTexts, static_cast<int>(value));
    // No colour has an empty text, so an empty result can only mean an unknown value.
    return text.empty() ? std::string(c_colorTexts[0]) : text;
}

std::string toString(RecordingSource value) {
    return textOf(c_recordingSourceTexts, static_cast<int>(value));
}

std::string toString(NoteLength value) {
    return textOf(c_noteLengthTexts, static_cast<int>(value));
}

std::string toString(DelayNoteLength value) {
    const int v = static_cast<int>(value);
    // The last valid value is 20, which reads entry 21, "1 (.)"; value 0 reads "1/64", skipping
    // the zero length.
    if (v < 0 || v >= static_cast<int>(c_noteLengthTexts.size()) - 1)
        return {};
    return c_noteLengthTexts[static_cast<size_t>(v) + 1];
}

Color colorFromString(const std::string& text) {
    for (size_t i = 0; i < c_colorTexts.size(); ++i)
        if (text == c_colorTexts[i])
            return static_cast<Color>(i);
    return Color::White;
}
}  // namespace Core
