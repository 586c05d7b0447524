#pragma once

#include "core/Types.h"

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

// The catalogue of every parameter: value type, JSON key, initial and reset values, read range and
// increment rule, one specialisation of `ParameterInfo` per id. Everything that must agree on these
// (the core's operations, the file readers and writers, the stored beats) reads them from here.
//
// Members of every `ParameterInfo<Id>`:
//   Type                      the value type, one alternative of ParameterValue
//   key                       the JSON key, nullptr for the run-time globals that are never stored
//   initial()                 the value `init` loads (tile Selected: 0, as the whole-state init loads)
//   keepsOnReset              true when a reset leaves the stored value unchanged; else reset()
//   clamped, lo, hi           whether and into which range a read clamps
//   increment                 the increment rule; for Linear also step, coarse (1 = none) and free
namespace Core {
enum class IncrementRule {
    None,                  // an increment changes nothing
    Linear,                // value + delta × coarse factor × step (ranged floats and ints)
    EnvelopePoint,         // moves a tile's envelope point by frames within its neighbours
    TempoLadder,           // walks the tempo ratios, coarse over the seven coarse ratios
    Rotation,              // modulo 64
    ColorLimit,            // limited to the eight colours
    NoteLengthLimit,       // limited to the 22 note lengths
    DelayNoteLengthLimit,  // limited to the 21 delay note lengths
};

template <auto Id>
struct ParameterInfo;

template <auto Id>
using ParameterType = typename ParameterInfo<Id>::Type;

namespace Detail {
// A number stored raw and read clamped into [Lo, Hi].
template <typename V, V Init, V Reset, V Lo, V Hi, float Step, int Coarse, bool Free>
struct Ranged {
    using Type = V;
    static constexpr bool clamped = true;
    static constexpr bool keepsOnReset = false;
    static constexpr IncrementRule increment = IncrementRule::Linear;
    static constexpr V lo = Lo;
    static constexpr V hi = Hi;
    static constexpr float step = Step;
    static constexpr int coarse = Coarse;
    static constexpr bool free = Free;
    static constexpr V initial() { return Init; }
    static constexpr V reset() { return Reset; }
};

// A value returned unchanged by reads.
template <typename V, IncrementRule Rule = IncrementRule::None>
struct Raw {
    using Type = V;
    static constexpr bool clamped = false;
    static constexpr IncrementRule increment = Rule;
    static constexpr int coarse = 1;
    static constexpr bool free = false;
};

template <typename V, V Init, V Reset, IncrementRule Rule = IncrementRule::None>
struct RawValue : Raw<V, Rule> {
    static constexpr bool keepsOnReset = false;
    static constexpr V initial() { return Init; }
    static constexpr V reset() { return Reset; }
};

template <typename V, V Init, IncrementRule Rule = IncrementRule::None>
struct RawKept : Raw<V, Rule> {
    static constexpr bool keepsOnReset = true;
    static constexpr V initial() { return Init; }
};

// An envelope point of a tile: empty by default, moved by frames, ten frames when coarse.
struct EnvelopePoint : Raw<std::optional<long>, IncrementRule::EnvelopePoint> {
    static constexpr int coarse = 10;
    static constexpr bool keepsOnReset = false;
    static constexpr std::optional<long> initial() { return std::nullopt; }
    static constexpr std::optional<long> reset() { return std::nullopt; }
};
}  // namespace Detail

#define TAVREL_PARAMETER(ID, KEY, ...)          \
    template <>                                 \
    struct ParameterInfo<ID> : __VA_ARGS__ {    \
        static constexpr const char* key = KEY; \
    };

// Settings.
TAVREL_PARAMETER(SettingParameterId::ClockSyncMode, "clock-sync-mode",
                 Detail::RawValue<ClockSync, ClockSync::Off, ClockSync::Off>)
template <>
struct ParameterInfo<SettingParameterId::ClockSyncDevice> : Detail::Raw<MidiClockPort> {
    static constexpr const char* key = "clock-sync-device";
    static constexpr bool keepsOnReset = false;
    static MidiClockPort initial() { return std::nullopt; }
    static MidiClockPort reset() { return std::nullopt; }
};
TAVREL_PARAMETER(SettingParameterId::LedBrightness, "led-brightness",
                 Detail::Ranged<float, 1.f, 1.f, 0.05f, 1.f, 0.0095f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::DisplayBrightness, "display-brightness",
                 Detail::Ranged<float, 1.f, 1.f, 0.05f, 1.f, 0.0095f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::FanSpeed, "fan-speed",
                 Detail::Ranged<float, 0.5f, 0.5f, 0.f, 1.f, 0.01f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::LineInGain, "line-in-gain",
                 Detail::Ranged<float, 0.f, 0.f, -6.f, 27.f, 3.f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::GuitarGain, "guitar-gain",
                 Detail::Ranged<float, 0.f, 0.f, -6.f, 27.f, 3.f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::MicrophoneGain, "microphone-gain",
                 Detail::Ranged<float, 0.f, 0.f, -6.f, 27.f, 3.f, 1, false>)
TAVREL_PARAMETER(SettingParameterId::PrelistenVolume, "prelisten-volume",
                 Detail::Ranged<float, -20.f, -20.f, -72.f, 0.f, 0.5f, 5, false>)
TAVREL_PARAMETER(SettingParameterId::PrelistenMix, "prelisten-mix",
                 Detail::Ranged<float, -72.f, -72.f, -72.f, 0.f, 0.5f, 5, false>)

// Globals. The transport, tempo nudge, prelisten request and first tap are run-time state
// without a key: no document holds them.
TAVREL_PARAMETER(GlobalParameterId::Transport, nullptr,
                 Detail::RawKept<TransportState, TransportState::Running>)
TAVREL_PARAMETER(GlobalParameterId::Tempo, "tempo",
                 Detail::Ranged<float, 110.f, 110.f, 20.f, 400.f, 1.f, 10, false>)
// One unit in the last place above the float nearest to 0.01.
TAVREL_PARAMETER(GlobalParameterId::TempoNudge, nullptr,
                 Detail::Ranged<float, 1.f, 1.f, 0.8f, 1.2f, 0.0100000007f, 1, false>)
TAVREL_PARAMETER(GlobalParameterId::Volume, "volume",
                 Detail::Ranged<float, 0.f, 0.f, -72.f, 0.f, 0.5f, 5, false>)
template <>
struct ParameterInfo<GlobalParameterId::PrelistenRequest> : Detail::Raw<PrelistenRequest> {
    static constexpr const char* key = nullptr;
    static constexpr bool keepsOnReset = true;
    static PrelistenRequest initial() { return PrelistenRequest{TimePoint::min(), std::monostate{}}; }
};
template <>
struct ParameterInfo<GlobalParameterId::FirstTap> : Detail::Raw<std::optional<TimePoint>> {
    static constexpr const char* key = nullptr;
    static constexpr bool keepsOnReset = true;
    static constexpr std::optional<TimePoint> initial() { return std::nullopt; }
};
TAVREL_PARAMETER(GlobalParameterId::ReverbRoomSize, "reverb-room-size",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::ReverbColor, "reverb-color",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::ReverbPreDelay, "reverb-pre-delay",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::ReverbChorus, "reverb-chorus",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::ReverbReturn, "reverb-return",
                 Detail::Ranged<float, 0.f, 0.f, -72.f, 0.f, 0.5f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::ReverbOnOff, "reverb-on-off", Detail::RawValue<bool, true, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayNoteLength, "delay-note-length",
                 Detail::RawKept<DelayNoteLength, DelayNoteLength::T1_8, IncrementRule::DelayNoteLengthLimit>)
TAVREL_PARAMETER(GlobalParameterId::DelayTimeMultiplier, "delay-time-multiplier",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayStereo, "delay-stereo",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayFeedback, "delay-feedback",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayCrossFeedback, "delay-cross-feedback",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayHiCut, "delay-hi-cut",
                 Detail::Ranged<float, 1.f, 1.f, 0.f, 1.f, 0.01f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayReturn, "delay-return",
                 Detail::Ranged<float, 0.f, 0.f, -72.f, 0.f, 0.5f, 5, false>)
TAVREL_PARAMETER(GlobalParameterId::DelayOnOff, "delay-on-off", Detail::RawValue<bool, true, false>)
TAVREL_PARAMETER(GlobalParameterId::RecordingSource, "recording-source",
                 Detail::RawKept<RecordingSource, RecordingSource::Line>)

// Tiles. The selection order is kept by resets and by `init` of a tile; `init` of the whole
// state loads its initial 0 into every tile and then selects tile 0.
TAVREL_PARAMETER(TileParameterId::Selected, "selected", Detail::RawKept<unsigned long, 0UL>)
template <>
struct ParameterInfo<TileParameterId::Sample> : Detail::Raw<SampleSource> {
    static constexpr const char* key = "sample";
    static constexpr bool keepsOnReset = false;
    static SampleSource initial() { return std::monostate{}; }
    static SampleSource reset() { return std::monostate{}; }
};
TAVREL_PARAMETER(TileParameterId::Shuffle, "shuffle",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)
TAVREL_PARAMETER(TileParameterId::Balance, "balance",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)
TAVREL_PARAMETER(TileParameterId::Mute, "mute", Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(TileParameterId::Reverse, "reverse", Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(TileParameterId::EnvelopeFadeInPos, "envelopeFadeInPos", Detail::EnvelopePoint)
TAVREL_PARAMETER(TileParameterId::EnvelopeFadedInPos, "envelopeFadedInPos", Detail::EnvelopePoint)
TAVREL_PARAMETER(TileParameterId::EnvelopeFadeOutPos, "envelopeFadeOutPos", Detail::EnvelopePoint)
TAVREL_PARAMETER(TileParameterId::EnvelopeFadedOutPos, "envelopeFadedOutPos", Detail::EnvelopePoint)
TAVREL_PARAMETER(TileParameterId::HitPoint, "hitPoint", Detail::EnvelopePoint)
TAVREL_PARAMETER(TileParameterId::Speed, "speed",
                 Detail::Ranged<float, 0.f, 0.f, -6.f, 6.f, 1.f / 12.f, 12, true>)
TAVREL_PARAMETER(TileParameterId::ReverbSend, "reverb-send",
                 Detail::Ranged<float, -72.f, -72.f, -72.f, 0.f, 0.5f, 10, true>)
TAVREL_PARAMETER(TileParameterId::ReverbSendPrePostMute, "reverb-send-pre-post-mute",
                 Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(TileParameterId::DelaySend, "delay-send",
                 Detail::Ranged<float, -72.f, -72.f, -72.f, 0.f, 0.5f, 10, true>)
TAVREL_PARAMETER(TileParameterId::DelaySendPrePostMute, "delay-send-pre-post-mute",
                 Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(
    TileParameterId::TempoRatio, "tempo-ratio",
    Detail::RawValue<TempoRatios, TempoRatios::R1_1, TempoRatios::R1_1, IncrementRule::TempoLadder>)
TAVREL_PARAMETER(TileParameterId::Prelisten, "prelisten", Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(TileParameterId::Gain, "gain", Detail::Ranged<float, 0.f, 0.f, 0.f, 24.f, 0.5f, 5, true>)
TAVREL_PARAMETER(TileParameterId::Volume, "volume",
                 Detail::Ranged<float, 0.f, 0.f, -60.f, 18.f, 0.5f, 10, true>)
TAVREL_PARAMETER(TileParameterId::FilterLowpassCutoff, "filter-lowpass-cutoff",
                 Detail::Ranged<float, 1.f, 1.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterLowpassResonance, "filter-lowpass-resonance",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterPeakFrequency, "filter-peak-frequency",
                 Detail::Ranged<float, 1.f, 1.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterPeakBandwidth, "filter-peak-bandwidth",
                 Detail::Ranged<float, 1.f, 1.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterPeakGain, "filter-peak-gain",
                 Detail::Ranged<float, 0.f, 0.f, -80.f, 36.f, 1.f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterHighpassCutoff, "filter-highpass-cutoff",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterHighpassResonance, "filter-highpass-resonance",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::FilterOnOff, "filter-on-off", Detail::RawValue<bool, true, false>)
TAVREL_PARAMETER(TileParameterId::DistortionOnOff, "distortion-on-off", Detail::RawValue<bool, true, false>)
TAVREL_PARAMETER(TileParameterId::Drive, "drive", Detail::Ranged<float, 0.f, 0.f, 0.f, 90.f, 0.5f, 10, true>)
TAVREL_PARAMETER(TileParameterId::ShaperFold, "shaper-fold",
                 Detail::Ranged<float, 0.5f, 0.5f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::ShaperAsym, "shaper-asym",
                 Detail::Ranged<float, 0.f, 0.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(TileParameterId::BitReduction, "bit-reduction",
                 Detail::Ranged<float, 100.f, 100.f, 0.f, 100.f, 1.f, 10, true>)
TAVREL_PARAMETER(TileParameterId::BitReductionOffset, "bit-reduction-offset",
                 Detail::Ranged<float, 0.f, 0.f, -0.25f, 0.25f, 0.005f, 5, true>)
TAVREL_PARAMETER(TileParameterId::Downsample, "downsample",
                 Detail::Ranged<int, 48000, 48000, 480, 48000, 237.f, 10, true>)
TAVREL_PARAMETER(TileParameterId::Attenuate, "attenuate",
                 Detail::Ranged<float, 0.f, 0.f, -48.f, 0.f, 0.5f, 10, true>)
TAVREL_PARAMETER(TileParameterId::PatternGlobal, "pattern-global",
                 Detail::Ranged<int, 0, 0, 0, 70, 1.f, 1, true>)
TAVREL_PARAMETER(TileParameterId::PatternBar2, "pattern-bar-2",
                 Detail::Ranged<int, -1, -1, -1, 70, 1.f, 1, true>)
TAVREL_PARAMETER(TileParameterId::PatternBar3, "pattern-bar-3",
                 Detail::Ranged<int, -1, -1, -1, 70, 1.f, 1, true>)
TAVREL_PARAMETER(TileParameterId::PatternBar4, "pattern-bar-4",
                 Detail::Ranged<int, -1, -1, -1, 70, 1.f, 1, true>)
TAVREL_PARAMETER(TileParameterId::PatternRotation, "pattern-rotation",
                 Detail::RawValue<int, 0, 0, IncrementRule::Rotation>)
TAVREL_PARAMETER(TileParameterId::PatternLength, "pattern-length",
                 Detail::Ranged<int, 64, 64, 1, 64, 1.f, 1, true>)
TAVREL_PARAMETER(TileParameterId::Color, "color",
                 Detail::RawKept<Color, Color::Blue, IncrementRule::ColorLimit>)
TAVREL_PARAMETER(TileParameterId::Detune, "detune",
                 Detail::Ranged<float, 0.f, 0.f, -100.f, 100.f, 1.f, 10, true>)

// Steps.
TAVREL_PARAMETER(
    StepParameterId::NoteLength, "note-length",
    Detail::RawValue<NoteLength, NoteLength::N1_16, NoteLength::N1_16, IncrementRule::NoteLengthLimit>)
TAVREL_PARAMETER(StepParameterId::IsSet, "is-set", Detail::RawValue<bool, false, false>)
TAVREL_PARAMETER(StepParameterId::NumHits, "num-hits", Detail::Ranged<int, 1, 1, 1, 16, 1.f, 1, true>)
TAVREL_PARAMETER(StepParameterId::Pitch, "pitch",
                 Detail::Ranged<float, 0.f, 0.f, -2.f, 2.f, 1.f / 12.f, 5, true>)
TAVREL_PARAMETER(StepParameterId::Velocity, "velocity",
                 Detail::Ranged<float, 1.f, 1.f, 0.f, 1.f, 0.01f, 5, true>)
TAVREL_PARAMETER(StepParameterId::Balance, "balance",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)
TAVREL_PARAMETER(StepParameterId::Envelope, "envelope",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)
TAVREL_PARAMETER(StepParameterId::ReverbSend, "reverb-send",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)
TAVREL_PARAMETER(StepParameterId::DelaySend, "delay-send",
                 Detail::Ranged<float, 0.f, 0.f, -1.f, 1.f, 0.02f, 5, true>)

#undef TAVREL_PARAMETER

// The number of ids of an id enumeration.
template <typename Id>
inline constexpr size_t NumParameters = 0;
template <>
inline constexpr size_t NumParameters<SettingParameterId> = NumSettingParameters;
template <>
inline constexpr size_t NumParameters<GlobalParameterId> = NumGlobalParameters;
template <>
inline constexpr size_t NumParameters<TileParameterId> = NumTileParameters;
template <>
inline constexpr size_t NumParameters<StepParameterId> = NumStepParameters;

// Calls `f` with std::integral_constant<Id, id> for an id inside its enumeration and returns
// true; returns false and calls nothing for an id outside it.
template <typename Id, typename F>
constexpr bool withParameterId(Id id, F&& f) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return ((static_cast<size_t>(id) == I ? (f(std::integral_constant<Id, static_cast<Id>(I)>{}), true)
                                              : false) ||
                ...);
    }
    (std::make_index_sequence<NumParameters<Id>>{});
}

// Calls `f` with std::integral_constant<Id, id> for every id of the enumeration, in order.
template <typename Id, typename F>
constexpr void forEachParameterId(F&& f) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<Id, static_cast<Id>(I)>{}), ...);
    }
    (std::make_index_sequence<NumParameters<Id>>{});
}

// The compile-time key of one parameter for the document readers and writers: its JSON `name`
// and, where its default is not a plain number, its `defaultValue`. The four run-time globals
// have no name.
namespace Detail {
template <auto Id>
struct DescriptorDefault {};

template <auto Id>
requires(std::is_same_v<decltype(Id), TileParameterId>&& static_cast<int>(Id) >=
             static_cast<int>(TileParameterId::EnvelopeFadeInPos) &&
         static_cast<int>(Id) <= static_cast<int>(TileParameterId::HitPoint)) struct DescriptorDefault<Id> {
    static constexpr std::optional<long> defaultValue{};
};

template <>
struct DescriptorDefault<GlobalParameterId::PrelistenRequest> {
    static inline const PrelistenRequest defaultValue{TimePoint::min(), std::monostate{}};
};
}  // namespace Detail

template <auto Id>
struct ParameterDescriptor : Detail::DescriptorDefault<Id> {
    static constexpr auto id = Id;
    using Type = ParameterType<Id>;
};

template <auto Id>
requires(ParameterInfo<Id>::key != nullptr) struct ParameterDescriptor<Id> : Detail::DescriptorDefault<Id> {
    static constexpr auto id = Id;
    using Type = ParameterType<Id>;
    static constexpr const char* name = ParameterInfo<Id>::key;
};
}  // namespace Core
