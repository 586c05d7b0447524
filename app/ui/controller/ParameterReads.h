/*
 * Gives the UI one named function per parameter, so that a caller needs to know neither the id nor
 * the variant alternative behind it. The read() overloads, told apart by the kind of id and by the
 * tile and step arguments, fetch the variant with getParameter() and unpack it as the type that
 * Core::ParameterType gives for that id. The macros stamp out the named wrappers around them and
 * are undefined at the end, so they do not leak into including files. Nothing is cached here: each
 * call asks the core again.
 */
#pragma once

// Typed reads: each fetches one parameter through the core API and returns it as the one value
// type the core always reports for that id (a wrong alternative raises std::bad_variant_access).

#include "core/Api.h"
#include "core/Parameters.h"

namespace Ui {
// An auto parameter would take a constant of many types, so the constraint admits only the two
// enums whose parameters need no address. A tile or step id passed with the core alone fails to
// compile.
template <auto Id>
requires(std::is_same_v<decltype(Id), Core::GlobalParameterId> ||
         std::is_same_v<decltype(Id), Core::SettingParameterId>)
    Core::ParameterType<Id> read(const Core::Api::Interface& core) {
    // The type and the lookup both come from the same Id, so a caller cannot pair an id with
    // another parameter's type.
    return std::get<Core::ParameterType<Id>>(core.getParameter(Id));
}

template <Core::TileParameterId Id>
Core::ParameterType<Id> read(const Core::Api::Interface& core, Core::Address tile) {
    return std::get<Core::ParameterType<Id>>(core.getParameter(tile, Id));
}

// The step is an unsigned char, so an int argument is converted modulo 256: 256 would read step 0.
// The core takes the step before the id.
template <Core::StepParameterId Id>
Core::ParameterType<Id> read(const Core::Api::Interface& core, Core::Address tile, unsigned char step) {
    return std::get<Core::ParameterType<Id>>(core.getParameter(tile, step, Id));
}

// TAVREL_GLOBAL_READ(readTempo, Tempo) becomes an inline readTempo(core) that returns
// read<Core::GlobalParameterId::Tempo>(core). The auto return type takes over the parameter's own
// type, and inline lets several source files include the definitions.
#define TAVREL_GLOBAL_READ(NAME, ID)                     \
    inline auto NAME(const Core::Api::Interface& core) { \
        return read<Core::GlobalParameterId::ID>(core);  \
    }
#define TAVREL_SETTING_READ(NAME, ID)                    \
    inline auto NAME(const Core::Api::Interface& core) { \
        return read<Core::SettingParameterId::ID>(core); \
    }
// The macro puts its enum's name before the id, so one id name can serve two enums: Volume gives
// the tile's value here and the global one through TAVREL_GLOBAL_READ.
#define TAVREL_TILE_READ(NAME, ID)                                           \
    inline auto NAME(const Core::Api::Interface& core, Core::Address tile) { \
        return read<Core::TileParameterId::ID>(core, tile);                  \
    }
#define TAVREL_STEP_READ(NAME, ID)                                                               \
    inline auto NAME(const Core::Api::Interface& core, Core::Address tile, unsigned char step) { \
        return read<Core::StepParameterId::ID>(core, tile, step);                                \
    }

// A further parameter needs one line here, with the macro that matches its enum. The wrong macro
// fails to compile unless its enum has an id of the same name, as with Volume, where it would read
// the other parameter.
TAVREL_STEP_READ(readIsSet, IsSet)
TAVREL_STEP_READ(readNumHits, NumHits)
TAVREL_STEP_READ(readPitch, Pitch)
TAVREL_TILE_READ(readSample, Sample)
TAVREL_TILE_READ(readShuffle, Shuffle)
TAVREL_TILE_READ(readBalance, Balance)
TAVREL_TILE_READ(readSpeed, Speed)
TAVREL_TILE_READ(readReverbSend, ReverbSend)
TAVREL_TILE_READ(readDelaySend, DelaySend)
TAVREL_TILE_READ(readGain, Gain)
TAVREL_TILE_READ(readTileVolume, Volume)
TAVREL_TILE_READ(readFilterLowpassCutoff, FilterLowpassCutoff)
TAVREL_TILE_READ(readFilterLowpassResonance, FilterLowpassResonance)
TAVREL_TILE_READ(readFilterPeakFrequency, FilterPeakFrequency)
TAVREL_TILE_READ(readFilterPeakBandwidth, FilterPeakBandwidth)
TAVREL_TILE_READ(readFilterPeakGain, FilterPeakGain)
TAVREL_TILE_READ(readFilterHighpassCutoff, FilterHighpassCutoff)
TAVREL_TILE_READ(readFilterHighpassResonance, FilterHighpassResonance)
TAVREL_TILE_READ(readDrive, Drive)
TAVREL_TILE_READ(readShaperFold, ShaperFold)
TAVREL_TILE_READ(readShaperAsym, ShaperAsym)
TAVREL_TILE_READ(readBitReduction, BitReduction)
TAVREL_TILE_READ(readBitReductionOffset, BitReductionOffset)
TAVREL_TILE_READ(readDownsample, Downsample)
TAVREL_TILE_READ(readAttenuate, Attenuate)
TAVREL_TILE_READ(readPatternGlobal, PatternGlobal)
TAVREL_TILE_READ(readPatternBar2, PatternBar2)
TAVREL_TILE_READ(readPatternBar3, PatternBar3)
TAVREL_TILE_READ(readPatternBar4, PatternBar4)
TAVREL_TILE_READ(readPatternLength, PatternLength)
TAVREL_TILE_READ(readDetune, Detune)
TAVREL_GLOBAL_READ(readTempo, Tempo)
TAVREL_GLOBAL_READ(readGlobalVolume, Volume)
TAVREL_GLOBAL_READ(readReverbRoomSize, ReverbRoomSize)
TAVREL_GLOBAL_READ(readReverbColor, ReverbColor)
TAVREL_GLOBAL_READ(readReverbPreDelay, ReverbPreDelay)
TAVREL_GLOBAL_READ(readReverbChorus, ReverbChorus)
TAVREL_GLOBAL_READ(readReverbReturn, ReverbReturn)
TAVREL_GLOBAL_READ(readDelayTimeMultiplier, DelayTimeMultiplier)
TAVREL_GLOBAL_READ(readDelayStereo, DelayStereo)
TAVREL_GLOBAL_READ(readDelayFeedback, DelayFeedback)
TAVREL_GLOBAL_READ(readDelayCrossFeedback, DelayCrossFeedback)
TAVREL_GLOBAL_READ(readDelayHiCut, DelayHiCut)
TAVREL_GLOBAL_READ(readDelayReturn, DelayReturn)
TAVREL_SETTING_READ(readClockSyncMode, ClockSyncMode)
TAVREL_SETTING_READ(readLineInGain, LineInGain)
TAVREL_SETTING_READ(readGuitarGain, GuitarGain)
TAVREL_SETTING_READ(readMicrophoneGain, MicrophoneGain)
TAVREL_SETTING_READ(readPrelistenVolume, PrelistenVolume)
TAVREL_SETTING_READ(readPrelistenMix, PrelistenMix)

#undef TAVREL_GLOBAL_READ
#undef TAVREL_SETTING_READ
#undef TAVREL_TILE_READ
#undef TAVREL_STEP_READ
}  // namespace Ui
