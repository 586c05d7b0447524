#pragma once

#include "core/Address.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

// The identifiers and values that every call of the core API carries and every stored document
// holds. Enumerations are stored as their underlying integer; a value read from a file may lie
// outside its enumerators, so every consumer that indexes by one checks the range first.
namespace Core {
enum class SettingParameterId {
    ClockSyncMode,
    ClockSyncDevice,
    LedBrightness,
    DisplayBrightness,
    FanSpeed,
    LineInGain,
    GuitarGain,
    MicrophoneGain,
    PrelistenVolume,
    PrelistenMix,
};

enum class GlobalParameterId {
    Transport,
    Tempo,
    TempoNudge,
    Volume,
    PrelistenRequest,
    FirstTap,
    ReverbRoomSize,
    ReverbColor,
    ReverbPreDelay,
    ReverbChorus,
    ReverbReturn,
    ReverbOnOff,
    DelayNoteLength,
    DelayTimeMultiplier,
    DelayStereo,
    DelayFeedback,
    DelayCrossFeedback,
    DelayHiCut,
    DelayReturn,
    DelayOnOff,
    RecordingSource,
};

enum class TileParameterId {
    Selected,
    Sample,
    Shuffle,
    Balance,
    Mute,
    Reverse,
    EnvelopeFadeInPos,
    EnvelopeFadedInPos,
    EnvelopeFadeOutPos,
    EnvelopeFadedOutPos,
    HitPoint,
    Speed,
    ReverbSend,
    ReverbSendPrePostMute,
    DelaySend,
    DelaySendPrePostMute,
    TempoRatio,
    Prelisten,
    Gain,
    Volume,
    FilterLowpassCutoff,
    FilterLowpassResonance,
    FilterPeakFrequency,
    FilterPeakBandwidth,
    FilterPeakGain,
    FilterHighpassCutoff,
    FilterHighpassResonance,
    FilterOnOff,
    DistortionOnOff,
    Drive,
    ShaperFold,
    ShaperAsym,
    BitReduction,
    BitReductionOffset,
    Downsample,
    Attenuate,
    PatternGlobal,
    PatternBar2,
    PatternBar3,
    PatternBar4,
    PatternRotation,
    PatternLength,
    Color,
    Detune,
};

enum class StepParameterId {
    NoteLength,
    IsSet,
    NumHits,
    Pitch,
    Velocity,
    Balance,
    Envelope,
    ReverbSend,
    DelaySend,
};

inline constexpr size_t NumSettingParameters = 10;
inline constexpr size_t NumGlobalParameters = 21;
inline constexpr size_t NumTileParameters = 44;
inline constexpr size_t NumStepParameters = 9;
inline constexpr size_t NumSteps = 64;

enum class TransportState {
    Stopped,
    Running,
};

enum class ClockSync {
    Off,     // no MIDI clock
    Follow,  // follow incoming MIDI clock
    Send,    // send MIDI clock
};

// Ordered by duration; N plain, T triplet "(3)", D dotted "(.)".
enum class NoteLength {
    Zero,
    N1_64,
    T1_32,
    D1_64,
    N1_32,
    T1_16,
    D1_32,
    N1_16,
    T1_8,
    D1_16,
    N1_8,
    T1_4,
    D1_8,
    N1_4,
    T1_2,
    D1_4,
    N1_2,
    T1,
    D1_2,
    N1,
    T2,
    D1,
};

// The note lengths without the zero length: value k has the text of NoteLength k + 1.
enum class DelayNoteLength {
    N1_64,
    T1_32,
    D1_64,
    N1_32,
    T1_16,
    D1_32,
    N1_16,
    T1_8,
    D1_16,
    N1_8,
    T1_4,
    D1_8,
    N1_4,
    T1_2,
    D1_4,
    N1_2,
    T1,
    D1_2,
    N1,
    T2,
    D1,
};

// A tile's tempo relative to the global tempo, ascending; R1_1 plays unchanged.
enum class TempoRatios {
    R1_2,
    R4_7,
    R3_5,
    R2_3,
    R5_7,
    R3_4,
    R4_5,
    R5_6,
    R6_7,
    R1_1,
    R7_6,
    R6_5,
    R5_4,
    R4_3,
    R7_5,
    R3_2,
    R5_3,
    R7_4,
    R2_1,
};

enum class LfoWaveform {
    Sine,
    Triangle,
    SawRising,
    SawFalling,
    Square,
    Random,
};

enum class Color {
    White,
    Yellow,
    Orange,
    Red,
    Blue,
    LightBlue,
    Green,
    Magenta,
};

enum class RecordingSource {
    Main,
    Line,
    Pre,
    Mic,
    Selection,
    Guitar,
};

struct GuitarLiveInput {
    bool operator==(const GuitarLiveInput&) const = default;
};

struct MicrophoneLiveInput {
    bool operator==(const MicrophoneLiveInput&) const = default;
};

struct LineInLiveInput {
    bool operator==(const LineInLiveInput&) const = default;
};

// What a tile plays. Only the path alternative names a file.
using SampleSource = std::variant<std::monostate, std::filesystem::path, GuitarLiveInput, MicrophoneLiveInput,
                                  LineInLiveInput>;

using TimePoint = std::chrono::system_clock::time_point;

// When a prelisten was asked for, and what to play: a file, a tile or nothing.
using PrelistenRequest = std::pair<TimePoint, std::variant<std::filesystem::path, Address, std::monostate>>;

// The chosen MIDI clock port: its name and the two numbers that identify it.
using MidiClockPort = std::optional<std::tuple<std::string, int, int>>;

// An envelope point of a tile in frames of its sample; empty follows the sample.
using FramePosition = std::optional<long>;

// The one value type of every parameter call. The order of the alternatives is fixed: code
// tests the index to learn a value's type.
using ParameterValue = std::variant<bool,                                              // 0
                                    int,                                               // 1
                                    float,                                             // 2
                                    SampleSource,                                      // 3
                                    long,                                              // 4
                                    std::optional<long>,                               // 5
                                    unsigned char,                                     // 6
                                    TransportState,                                    // 7
                                    NoteLength,                                        // 8
                                    DelayNoteLength,                                   // 9
                                    TempoRatios,                                       // 10
                                    PrelistenRequest,                                  // 11
                                    std::optional<TimePoint>,                          // 12
                                    LfoWaveform,                                       // 13
                                    std::optional<std::tuple<std::string, int, int>>,  // 14
                                    ClockSync,                                         // 15
                                    Color,                                             // 16
                                    unsigned long,                                     // 17
                                    RecordingSource>;                                  // 18

// Display texts. A value outside its enumeration gives the empty string, except for colours,
// where every unknown value reads "White".
std::string toString(TempoRatios value);
std::string toString(LfoWaveform value);
std::string toString(Color value);
std::string toString(RecordingSource value);
std::string toString(NoteLength value);
std::string toString(DelayNoteLength value);

// The colour whose text matches exactly (case and blanks count); any other text is White.
Color colorFromString(const std::string& text);
}  // namespace Core
