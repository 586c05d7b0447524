// Titles, value texts and the touch information (value text, ring positions, lamps) of the
// controls of the selected page. Computed on demand inside the readers' computations, never cached.
#include "Dependencies.h"
#include "core/Api.h"
#include "core/Parameters.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/Format.h"
#include "ui/controller/ParameterReads.h"

#include <array>
#include <cmath>

namespace Ui {
namespace {
using G = Core::GlobalParameterId;
using T = Core::TileParameterId;
using S = Core::StepParameterId;
using Set = Core::SettingParameterId;

// Indexed by the numeric value of the id, so the order must match the enum; a swapped entry
// mislabels a control without any compile error. Too few entries leave empty titles at the end,
// too many do not compile. An empty string means the parameter has no title.
constexpr std::array<std::string_view, Core::NumGlobalParameters> c_globalTitles{
    "",
    "BPM",
    "",
    "Main Vol",
    "",
    "",
    "Room Size",
    "Color",
    "Pre Delay",
    "Chorus",
    "Reverb\nReturn",
    "Reverb",
    "Delay\nTime",
    "Time\nMultiplier",
    "Stereo",
    "Feedback",
    "Cross\nFeedback",
    "Hi Cut",
    "Delay\nReturn",
    "Delay",
    "Source",
};

// Also in enum order. The five titled entries at the end are the gains and the prelisten levels,
// the settings that getDisplayValue has a text for.
constexpr std::array<std::string_view, Core::NumSettingParameters> c_settingTitles{
    "", "", "", "", "", "LineIn", "Guitar", "Mic", "\uF025  Vol", "\uF025  Mix",
};

// Also in enum order. Titles are not unique, as "Pre/Post" appears twice, so they cannot serve as
// keys.
constexpr std::array<std::string_view, Core::NumTileParameters> c_tileTitles{
    "",
    "",
    "Shuffle",
    "Panorama",
    "Mute",
    "Reverse",
    "Start",
    "Fade\nIn",
    "Fade\nOut",
    "End",
    "Hit\nPoint",
    "Pitch",
    "Send\nReverb",
    "Pre/Post",
    "Send\nDelay",
    "Pre/Post",
    "x BPM",
    "Prelisten",
    "Sample Gain",
    "Channel\nVolume",
    "LP Cut",
    "LP Reso",
    "Freq",
    "Width",
    "Gain",
    "HP Cut",
    "HP Reso",
    "Filter",
    "Distortion",
    "Input\nAmp",
    "Fold",
    "Asymmetry",
    "Step-Size",
    "Offset",
    "Frequency",
    "Output\nLevel",
    "Pattern\nGlobal",
    "Bar 2",
    "Bar 3",
    "Bar 4",
    "Rotation",
    "Pattern\nLength",
    "Color",
    "Detune",
};

// Also in enum order; the empty second entry is a step parameter without a title.
constexpr std::array<std::string_view, Core::NumStepParameters> c_stepTitles{
    "Length", "", "Num Hits", "Pitch", "Velocity", "Balance", "Env", "Send\nReverb", "Send\nDelay",
};

template <typename Id, std::size_t N>
std::string titleOf(const std::array<std::string_view, N>& titles, Id id) {
    const auto index = static_cast<std::size_t>(id);
    // N comes from the table itself, so an id past its end gives an empty title instead of a read
    // outside the array.
    return index < N ? std::string(titles[index]) : std::string();
}

std::string decibels(float v) {
    // Expects a value already in decibels; nothing is converted.
    return formatWithUnit("dB", v);
}

std::string percent(float v) {
    // Expects a fraction: 0.25 is shown as 25 and -1 as -100. Values stored in percent must go to
    // formatWithUnit directly.
    return formatWithUnit("%", v * 100.f);
}

std::string onOff(bool v) {
    return v ? "On" : "Off";
}

std::string decimal(int v) {
    return std::to_string(v);
}

std::string hertz(float f) {
    return formatWithUnit("Hz", f);
}

float cutoffHertz(float v) {
    // Spreads 0 to 1 evenly by ear, in equal frequency ratios: 0 gives 20 Hz, 0.5 about 664 Hz and
    // 1 gives 20 * 1102.5 = 22050 Hz.
    return 20.f * std::pow(1102.5f, v);
}

std::string barText(int v) {
    // -1: the bar follows the global pattern.
    return v == -1 ? std::string("-") : decimal(v);
}

std::string sampleText(const Core::SampleSource& source) {
    return std::visit(
        [](const auto& s) -> std::string {
            using V = std::decay_t<decltype(s)>;
            // The branches must be if constexpr, since generic_string exists only on the path. The
            // result is the whole path with forward slashes; getSampleName gives the bare name. A
            // source of another type gets an empty text.
            if constexpr (std::is_same_v<V, std::filesystem::path>)
                return s.generic_string();
            else if constexpr (std::is_same_v<V, Core::GuitarLiveInput>)
                return "Guitar In";
            else if constexpr (std::is_same_v<V, Core::MicrophoneLiveInput>)
                return "Microphone In";
            else if constexpr (std::is_same_v<V, Core::LineInLiveInput>)
                return "Line In";
            else
                return {};
        },
        source);
}

// The shared text of several values: their text while all agree, "..." once two differ.
void mergeText(std::string& merged, const std::string& text) {
    // An empty merged text counts as none yet, so the first value is taken as it is. For "3", "3",
    // "5", "3" the result goes "3", "3", "..." and stays "...", because no later number equals the
    // dots.
    if (merged.empty())
        merged = text;
    else if (merged != text)
        merged = "...";
}

// Maps a value onto the ring, with 0 at the low end and 1 at the high end. The constants repeat
// the parameter's range, so they must change along with it. Parameters without a ring give
// nullopt, and the caller then adds no position.
std::optional<float> globalPosition(G id, float v) {
    switch (id) {
        case G::Tempo:
            // From 20 to 400: a tempo of 120 sits at 100 / 380, about 0.26.
            return (v - 20.f) / 380.f;
        case G::TempoNudge:
            // From 0.8 to 1.2, so the neutral factor 1.0 sits in the middle.
            return (v - 0.8f) / (1.2f - 0.8f);
        case G::Volume:
        case G::ReverbReturn:
        case G::DelayReturn:
            // From -72 to 0 dB: -36 dB sits at 0.5.
            return (v + 72.f) / 72.f;
        case G::ReverbRoomSize:
        case G::ReverbColor:
        case G::ReverbPreDelay:
        case G::ReverbChorus:
        case G::DelayFeedback:
        case G::DelayCrossFeedback:
        case G::DelayHiCut:
            return v;
        case G::DelayTimeMultiplier:
        case G::DelayStereo:
            // From -1 to 1, with 0 in the middle of the ring.
            return (v + 1.f) * 0.5f;
        default:
            return std::nullopt;
    }
}

std::optional<float> settingPosition(Set id, float v) {
    switch (id) {
        case Set::LedBrightness:
        case Set::DisplayBrightness:
            // From 0.05 to 1, so the lowest brightness of 0.05 is drawn at 0.
            return (v - 0.05f) / 0.95f;
        case Set::FanSpeed:
            return v;
        case Set::LineInGain:
        case Set::GuitarGain:
        case Set::MicrophoneGain:
            // From -6 to 27 dB: 0 dB sits at 6 / 33, about 0.18.
            return (v + 6.f) / 33.f;
        case Set::PrelistenVolume:
        case Set::PrelistenMix:
            return (v + 72.f) / 72.f;
        default:
            return std::nullopt;
    }
}

std::optional<float> tilePosition(const Core::Api::Interface& core, Core::Address tile, T id) {
    // The reads are lambdas so that each case picks the type it needs. Reading up front would
    // throw std::bad_variant_access for parameters that hold another type, such as the switches.
    const auto f = [&] { return std::get<float>(core.getParameter(tile, id)); };
    const auto i = [&] { return std::get<int>(core.getParameter(tile, id)); };
    switch (id) {
        case T::Shuffle:
        case T::Balance:
            return (f() + 1.f) * 0.5f;
        case T::Speed:
            // From -6 to 6, where 1 is twelve semitones in the value text; 0 sits in the middle.
            return (f() + 6.f) / 12.f;
        case T::ReverbSend:
        case T::DelaySend:
            return (f() + 72.f) / 72.f;
        case T::Gain:
            return f() / 24.f;
        case T::Volume:
            // From -60 to 18 dB: 0 dB sits at 60 / 78, about 0.77.
            return (f() + 60.f) / 78.f;
        case T::FilterLowpassCutoff:
        case T::FilterLowpassResonance:
        case T::FilterPeakFrequency:
        case T::FilterPeakBandwidth:
        case T::FilterHighpassCutoff:
        case T::FilterHighpassResonance:
        case T::ShaperFold:
        case T::ShaperAsym:
            return f();
        case T::FilterPeakGain:
            // From -80 to 36 dB: 0 dB sits at 80 / 116, about 0.69.
            return (f() + 80.f) / 116.f;
        case T::Drive:
            return f() / 90.f;
        case T::BitReduction:
            return f() / 100.f;
        case T::BitReductionOffset:
            // From -0.25 to 0.25, with 0 in the middle.
            return (f() + 0.25f) * 2.f;
        case T::Downsample:
            // From 480 to 48000 Hz in a straight line: 24240 Hz sits at 0.5.
            return static_cast<float>(i() - 480) / 47520.f;
        case T::Attenuate:
            return (f() + 48.f) / 48.f;
        case T::PatternGlobal:
            return static_cast<float>(i()) / 70.f;
        case T::PatternBar2:
        case T::PatternBar3:
        case T::PatternBar4:
            // From -1 to 70. The shift by one gives -1, the bar that follows the global pattern,
            // its own place at 0, and pattern 0 sits at 1 / 71.
            return static_cast<float>(i() + 1) / 71.f;
        case T::PatternLength:
            // From 1 to 64 steps, so one step is drawn at 0 and 64 at 1.
            return static_cast<float>(i() - 1) / 63.f;
        case T::Detune:
            return (f() + 100.f) / 200.f;
        default:
            return std::nullopt;
    }
}

std::optional<float> stepPosition(const Core::Api::Interface& core, Core::Address tile, unsigned char step,
                                  S id) {
    // These ids must leave before the read and the switch, because the default branch below takes
    // a float and would throw on a note length or a switch.
    if (id == S::NoteLength || id == S::IsSet || static_cast<std::size_t>(id) >= Core::NumStepParameters)
        return std::nullopt;
    const Core::ParameterValue value = core.getParameter(tile, step, id);
    switch (id) {
        case S::NumHits:
            // From 1 to 16 hits: 4 hits sit at 3 / 15 = 0.2. The 15.0 keeps the division from
            // being done in integers.
            return static_cast<float>((std::get<int>(value) - 1) / 15.0);
        case S::Pitch:
            // From -2 to 2: a pitch of 1, twelve semitones up, sits at 0.75.
            return (std::get<float>(value) + 2.f) * 0.25f;
        case S::Velocity:
            return std::get<float>(value);
        default:
            // The remaining step parameters run from -1 to 1, with 0 in the middle.
            return (std::get<float>(value) + 1.f) * 0.5f;
    }
}

bool hasLamp(T id) {
    // paramButtonTouchInfo reads the listed parameters as bool, so only those that hold a bool may
    // be added; another type would throw there.
    return id == T::Mute || id == T::Reverse || id == T::ReverbSendPrePostMute ||
           id == T::DelaySendPrePostMute || id == T::Prelisten || id == T::FilterOnOff ||
           id == T::DistortionOnOff;
}
}  // namespace

std::string Controller::paramTitle(const ParameterId& id) {
    return std::visit(
        [](auto parameter) {
            using Id = decltype(parameter);
            // The type of the id picks the table at compile time, and titleOf then looks up the
            // number in it.
            if constexpr (std::is_same_v<Id, G>)
                return titleOf(c_globalTitles, parameter);
            else if constexpr (std::is_same_v<Id, T>)
                return titleOf(c_tileTitles, parameter);
            else if constexpr (std::is_same_v<Id, S>)
                return titleOf(c_stepTitles, parameter);
            else
                return titleOf(c_settingTitles, parameter);
        },
        id);
}

std::string Controller::entryTitle(const Entry& entry) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // A knob's own title wins over the parameter's; a toggle always takes the parameter's
            // title, and the other entries carry their own.
            if constexpr (std::is_same_v<E, ParamKnob>)
                return e.title.empty() ? paramTitle(e.parameter) : std::string(e.title);
            else if constexpr (std::is_same_v<E, ParamToggle>)
                return paramTitle(e.parameter);
            else
                return std::string(e.title);
        },
        entry);
}

std::string Controller::getDisplayValue(Core::GlobalParameterId id) const {
    const auto& core = *m_dependencies.getCoreApi();
    // Called only in the cases that hold a float, as std::get throws on another type.
    const auto f = [&] { return std::get<float>(core.getParameter(id)); };
    switch (id) {
        case G::Tempo:
            return Tools::format("%.2f", static_cast<double>(f()));
        case G::Volume:
        case G::ReverbReturn:
        case G::DelayReturn:
            return decibels(f());
        case G::ReverbRoomSize:
        case G::ReverbColor:
        case G::ReverbPreDelay:
        case G::ReverbChorus:
        case G::DelayStereo:
        case G::DelayFeedback:
        case G::DelayCrossFeedback:
        case G::DelayHiCut:
            return percent(f());
        case G::ReverbOnOff:
        case G::DelayOnOff:
            return onOff(std::get<bool>(core.getParameter(id)));
        case G::DelayNoteLength:
            return Core::toString(std::get<Core::DelayNoteLength>(core.getParameter(id)));
        case G::DelayTimeMultiplier:
            // The value is an exponent of two: -1 shows a factor of 0.5, 0 a factor of 1 and 1 a
            // factor of 2.
            return "x " + formatNumber(static_cast<float>(std::pow(2.0, static_cast<double>(f()))));
        case G::RecordingSource:
            return Core::toString(std::get<Core::RecordingSource>(core.getParameter(id)));
        default:
            return {};
    }
}

std::string Controller::getDisplayValue(Core::SettingParameterId id) const {
    // Relies on the enum order. Settings outside the span, such as the brightness ones, have no
    // text although settingPosition gives them a ring position.
    if (id < Set::LineInGain || id > Set::PrelistenMix)
        return {};
    return decibels(std::get<float>(m_dependencies.getCoreApi()->getParameter(id)));
}

std::string Controller::getDisplayValue(Core::Address tile, Core::TileParameterId id) const {
    const auto& core = *m_dependencies.getCoreApi();
    // As in tilePosition, the reads wait until the case has settled the type.
    const auto f = [&] { return std::get<float>(core.getParameter(tile, id)); };
    const auto i = [&] { return std::get<int>(core.getParameter(tile, id)); };
    switch (id) {
        case T::Sample:
            return sampleText(readSample(core, tile));
        case T::Shuffle:
        case T::Balance:
        case T::FilterLowpassResonance:
        case T::FilterHighpassResonance:
            return percent(f());
        case T::Reverse:
        case T::FilterOnOff:
        case T::DistortionOnOff:
            return onOff(std::get<bool>(core.getParameter(tile, id)));
        case T::EnvelopeFadeInPos:
        case T::EnvelopeFadedInPos:
        case T::EnvelopeFadeOutPos:
        case T::EnvelopeFadedOutPos:
        case T::HitPoint:
            // The position is optional, and the empty case is left to formatPosition.
            return formatPosition(std::get<std::optional<long>>(core.getParameter(tile, id)));
        case T::Speed:
            // Twelve semitones per unit: 0.5 shows as 6. The number is padded to three characters,
            // so the text keeps its width for one to three characters including the sign.
            return Tools::format("%3.0f semi", static_cast<double>(f() * 12.f));
        case T::ReverbSend:
        case T::DelaySend:
        case T::Gain:
        case T::Volume:
        case T::FilterPeakGain:
        case T::Drive:
        case T::Attenuate:
            return decibels(f());
        case T::TempoRatio:
            return Core::toString(std::get<Core::TempoRatios>(core.getParameter(tile, id)));
        case T::FilterLowpassCutoff:
        case T::FilterPeakFrequency:
        case T::FilterHighpassCutoff:
            return hertz(cutoffHertz(f()));
        case T::FilterPeakBandwidth:
            // Unlike the cutoffs, the width starts at 1 Hz: 0 gives 1 Hz, 0.5 about 141 Hz and 1
            // gives 19980 Hz.
            return hertz(std::pow(19980.f, f()));
        case T::ShaperFold:
        case T::ShaperAsym:
        case T::BitReductionOffset:
            return formatNumber(f());
        case T::BitReduction:
        case T::Detune:
            // These two are stored in percent already; the percent helper would multiply them by
            // 100 once more.
            return formatWithUnit("%", f());
        case T::Downsample:
            return hertz(static_cast<float>(i()));
        case T::PatternGlobal:
        case T::PatternRotation:
            return decimal(i());
        case T::PatternBar2:
        case T::PatternBar3:
        case T::PatternBar4:
            return barText(i());
        case T::PatternLength:
            return decimal(i()) + " steps";
        case T::Color:
            return Core::toString(std::get<Core::Color>(core.getParameter(tile, id)));
        // Mute, prelisten and the pre/post switches end here: they have a lamp but no text.
        default:
            return {};
    }
}

std::string Controller::getDisplayValue(Core::Address tile, unsigned char step,
                                        Core::StepParameterId id) const {
    const auto& core = *m_dependencies.getCoreApi();
    switch (id) {
        case S::NoteLength:
            return Core::toString(std::get<Core::NoteLength>(core.getParameter(tile, step, id)));
        case S::NumHits:
            return decimal(readNumHits(core, tile, step));
        case S::Pitch:
            // Twelve semitones per unit, so a pitch of -2 shows as -24.
            return formatWithUnit("semi", readPitch(core, tile, step) * 12.f);
        case S::Velocity:
        case S::Balance:
        case S::Envelope:
        case S::ReverbSend:
        case S::DelaySend:
            return percent(std::get<float>(core.getParameter(tile, step, id)));
        default:
            return {};
    }
}

std::string Controller::getLabel(Knob k) const {
    std::string label;
    // The label stays empty when the callback is not called for this knob.
    forCurrentEntryAt(k, [&](const Entry& entry) { label = entryTitle(entry); });
    return label;
}

std::string Controller::getLabel(SoftButton b) const {
    std::string label;
    forCurrentEntryAt(b, [&](const Entry& entry) {
        // Keeps the first title that is not empty, so a later entry on the same button cannot
        // replace it.
        if (label.empty())
            label = entryTitle(entry);
    });
    return label;
}

std::string Controller::toSampleName(const std::filesystem::path& path) {
    // Drops the folders and the last extension only: "kits/kick.v2.wav" becomes "kick.v2".
    return path.stem().string();
}

std::string Controller::getSampleName(Core::Address tile) const {
    // Held in a local because the path pointer below points into it.
    const Core::SampleSource source = readSample(*m_dependencies.getCoreApi(), tile);
    const auto* path = std::get_if<std::filesystem::path>(&source);
    return path ? toSampleName(*path) : std::string();
}

KnobInfo Controller::paramKnobTouchInfo(const ParameterId& id) const {
    const auto& core = *m_dependencies.getCoreApi();
    KnobInfo info;
    std::visit(
        [&](auto parameter) {
            using Id = decltype(parameter);
            if constexpr (std::is_same_v<Id, G> || std::is_same_v<Id, Set>) {
                info.text = getDisplayValue(parameter);
                const Core::ParameterValue value = core.getParameter(parameter);
                // Only float values get a ring position; a switch or a list value shows its text
                // alone.
                if (const auto* v = std::get_if<float>(&value)) {
                    std::optional<float> position;
                    if constexpr (std::is_same_v<Id, G>)
                        position = globalPosition(parameter, *v);
                    else
                        position = settingPosition(parameter, *v);
                    if (position)
                        info.values.push_back(*position);
                }
            } else if constexpr (std::is_same_v<Id, T>) {
                // Each tile adds its own position while the texts merge: tiles at -6 and 0 dB show
                // "..." and two marks on the ring. An empty selection leaves both text and
                // positions empty.
                for (const Core::Address& tile : getSelectedTiles()) {
                    mergeText(info.text, getDisplayValue(tile, parameter));
                    if (const auto position = tilePosition(core, tile, parameter))
                        info.values.push_back(*position);
                }
            } else {
                const Core::Address tile = getFirstSelectedTile();
                const std::bitset<64> selected = core.getSelectedSteps(tile);
                for (unsigned s = 0; s < Core::NumSteps; ++s) {
                    const auto step = static_cast<unsigned char>(s);
                    // The same filter as in incStep, so the ring shows just the steps that a turn
                    // is meant for.
                    if (!selected.test(s) || !readIsSet(core, tile, step))
                        continue;
                    mergeText(info.text, getDisplayValue(tile, step, parameter));
                    if (const auto position = stepPosition(core, tile, step, parameter))
                        info.values.push_back(*position);
                }
            }
        },
        id);
    return info;
}

ButtonInfo Controller::paramButtonTouchInfo(const ParameterId& id) const {
    const auto& core = *m_dependencies.getCoreApi();
    ButtonInfo info;
    if (const auto* g = std::get_if<G>(&id)) {
        info.text = getDisplayValue(*g);
        // The two globals read as bool here; the others give a text at most.
        if (*g == G::ReverbOnOff || *g == G::DelayOnOff)
            info.lit.push_back(std::get<bool>(core.getParameter(*g)));
    } else if (const auto* t = std::get_if<T>(&id)) {
        // One lamp state per selected tile, in the order of the selection. Step and setting ids
        // reach neither branch and give an empty info.
        for (const Core::Address& tile : getSelectedTiles()) {
            mergeText(info.text, getDisplayValue(tile, *t));
            if (hasLamp(*t))
                info.lit.push_back(std::get<bool>(core.getParameter(tile, *t)));
        }
    }
    return info;
}

KnobInfo Controller::knobTouchInfo(const Entry& entry) const {
    if (const auto* e = std::get_if<ParamKnob>(&entry)) {
        KnobInfo info = paramKnobTouchInfo(e->parameter);
        // Replaces the text alone; the ring positions still come from the parameter.
        if (e->valueText)
            info.text = e->valueText(*this);
        return info;
    }
    if (const auto* e = std::get_if<InvokeKnobRotate>(&entry)) {
        // A parameter takes precedence over the entry's own info callback, which is used only when
        // there is none.
        if (e->parameter)
            return paramKnobTouchInfo(*e->parameter);
        if (e->info)
            return e->info(*this);
    }
    // An entry that is no knob, or has neither parameter nor callback, shows no text and no
    // positions.
    return {};
}

ButtonInfo Controller::buttonTouchInfo(const Entry& entry) const {
    if (const auto* e = std::get_if<ParamToggle>(&entry))
        return paramButtonTouchInfo(e->parameter);
    // The callback is optional, so it is tested together with the type before the call.
    if (const auto* e = std::get_if<InvokeButton>(&entry); e && e->info)
        return e->info(*this);
    return {};
}

std::string Controller::getDisplayValue(Knob k) const {
    std::string text;
    // Text and ring positions both come from knobTouchInfo, so the two readers follow the same
    // rules for an entry.
    forCurrentEntryAt(k, [&](const Entry& entry) { text = knobTouchInfo(entry).text; });
    return text;
}

std::string Controller::getDisplayValue(SoftButton b) const {
    std::string text;
    forCurrentEntryAt(b, [&](const Entry& entry) { text = buttonTouchInfo(entry).text; });
    return text;
}

std::vector<float> Controller::getControlPositionValues(Knob k) const {
    std::vector<float> values;
    forCurrentEntryAt(k, [&](const Entry& entry) { values = knobTouchInfo(entry).values; });
    return values;
}

std::vector<bool> Controller::getControlPositionValues(SoftButton b) const {
    std::vector<bool> lit;
    // One state per selected tile for a tile toggle; empty when the button has no entry or its
    // parameter has no lamp.
    forCurrentEntryAt(b, [&](const Entry& entry) { lit = buttonTouchInfo(entry).lit; });
    return lit;
}

std::vector<float> Controller::getControlPositionValues(Core::SettingParameterId id) const {
    // Goes by the setting itself and not by the entries of the selected page, so it works
    // whichever page is shown. The result holds one position, or none for a setting without a
    // ring.
    return paramKnobTouchInfo(id).values;
}
}  // namespace Ui
