// Parameter editing: which tiles and steps a turn touches, the guards at the edges of the ranges,
// acceleration, pixels to frames, and when an edit of several values is free.
//
// The guards take their bounds from the core's parameter catalogue, so they always agree with the
// ranges the core clamps its reads into: a turn is passed on only while some value can still move
// in its direction.
#include "Dependencies.h"
#include "core/Api.h"
#include "core/Parameters.h"
#include "ui/controller/Controller.h"
#include "ui/controller/ParameterReads.h"
#include "ui/controller/StepController.h"
#include "ui/controller/WaveformController.h"

#include <cmath>

namespace Ui {
namespace {
// True only for parameters whose reads are clamped and whose increment is linear. The callers test
// it with if constexpr, so canMove is never instantiated for the other parameters.
template <auto Id>
constexpr bool isGuarded() {
    using Info = Core::ParameterInfo<Id>;
    return Info::clamped && Info::increment == Core::IncrementRule::Linear;
}

// Whether a value read (already clamped) can still move in the direction of the delta.
template <auto Id, typename V>
bool canMove(V value, int delta) {
    using Info = Core::ParameterInfo<Id>;
    // A value at hi rejects every positive delta and a value at lo every negative one; a delta of
    // zero gives false.
    return delta > 0 ? value < Info::hi : delta < 0 && value > Info::lo;
}

template <typename Id>
bool isValid(Id id) {
    // The cast turns a negative id into a huge number, so the one comparison rejects ids on both
    // sides of the range.
    return static_cast<std::size_t>(id) < Core::NumParameters<Id>;
}

// A global or a setting: one core call, while the value can still move.
template <typename Id>
void incSingle(Core::Api::Interface& core, Id id, int delta, bool accelerated) {
    // Zero can also come from a small pixel move that framesOfPixels rounded away.
    if (delta == 0)
        return;
    // Turns the runtime id into a compile-time constant carried by the type of c, which the traits
    // and the typed reads need as a template argument.
    Core::withParameterId(id, [&](auto c) {
        constexpr auto Parameter = decltype(c)::value;
        if constexpr (isGuarded<Parameter>()) {
            // The return leaves only the lambda, but nothing follows it, so the whole turn is
            // dropped at the edge.
            if (!canMove<Parameter>(read<Parameter>(core), delta))
                return;
        }
        core.incParameter(Parameter, delta, accelerated);
    });
}
}  // namespace

int Controller::framesOfPixels(int delta) const {
    // The cast cuts towards zero: at 2.5 frames per pixel, 3 pixels give 7 frames and -3 give -7,
    // while at 0.25 both give 0 and the turn has no effect.
    return static_cast<int>(static_cast<double>(delta) * m_waveformController.getNumFramesPerPixel());
}

void Controller::incParam(const ParameterId& id, int delta, bool accelerated, bool inPixels) {
    // The tile branch converts pixels itself, so the delta is converted exactly once.
    if (const auto* tile = std::get_if<Core::TileParameterId>(&id)) {
        // Must stay ahead of the conversion below. At 10 frames per pixel, 5 pixels are 50 frames;
        // converting here and again in incTile would make them 500.
        incTile(*tile, delta, accelerated, inPixels);
        return;
    }
    if (inPixels)
        delta = framesOfPixels(delta);
    if (const auto* step = std::get_if<Core::StepParameterId>(&id)) {
        if (!isValid(*step))
            return;
        // Set before the edit, so the parameter is displayed even when the turn is zero or stopped
        // at the edge of its range.
        m_stepController->setDisplayedParam(*step);
        incStep(*step, delta, accelerated);
    } else if (const auto* setting = std::get_if<Core::SettingParameterId>(&id)) {
        incSingle(*m_dependencies.getCoreApi(), *setting, delta, accelerated);
    } else {
        // The three other alternatives are ruled out by now, so std::get cannot throw.
        incSingle(*m_dependencies.getCoreApi(), std::get<Core::GlobalParameterId>(id), delta, accelerated);
    }
}

void Controller::incStep(Core::StepParameterId id, int delta, bool accelerated) {
    auto& core = *m_dependencies.getCoreApi();
    // Step edits reach only the first selected tile, whatever the size of the selection. The list
    // must hold at least one tile, since front() is undefined on an empty one.
    const Core::Address tile = getSelectedTiles().front();
    const std::bitset<64> mask = core.getSelectedSteps(tile);
    if (delta == 0)
        return;
    Core::withParameterId(id, [&](auto c) {
        constexpr auto Id = decltype(c)::value;
        // One selected and set step that can still move opens the gate for all of them. With no
        // such step the gate stays shut and the core gets no call.
        bool gateOpen = false;
        for (unsigned s = 0; s < Core::NumSteps && !gateOpen; ++s) {
            const auto step = static_cast<unsigned char>(s);
            if (!mask.test(s) || !readIsSet(core, tile, step))
                continue;
            if constexpr (isGuarded<Id>())
                gateOpen = canMove<Id>(read<Id>(core, tile, step), delta);
            else
                gateOpen = true;
        }
        if (!gateOpen)
            return;
        // Counts selected steps whether or not they are set: with two selected and one of them
        // set, a single increment goes out, yet as a free one.
        const bool free = mask.count() > 1;
        for (unsigned s = 0; s < Core::NumSteps; ++s) {
            const auto step = static_cast<unsigned char>(s);
            // Steps already at the edge get the increment too: with one step at hi and one below
            // it, a delta of +1 is sent to both.
            if (mask.test(s) && readIsSet(core, tile, step))
                core.incParameter(tile, step, Id, delta, accelerated, free);
        }
    });
}

void Controller::incTile(Core::TileParameterId id, int delta, bool accelerated, bool inPixels) {
    auto& core = *m_dependencies.getCoreApi();
    if (inPixels)
        delta = framesOfPixels(delta);
    Core::withParameterId(id, [&](auto c) {
        constexpr auto Id = decltype(c)::value;
        // Taken once, so the gate, the count and the edit all work on the same tiles.
        const std::vector<Core::Address> tiles = core.getSelectedTiles();
        if (delta == 0)
            return;
        // Unguarded parameters skip the gate and always pass the turn on. For guarded ones a
        // single movable tile is enough, and an empty selection stops here.
        if constexpr (isGuarded<Id>()) {
            bool gateOpen = false;
            for (const Core::Address& tile : tiles) {
                if (canMove<Id>(read<Id>(core, tile), delta)) {
                    gateOpen = true;
                    break;
                }
            }
            if (!gateOpen)
                return;
        }
        const bool free = tiles.size() > 1;
        for (const Core::Address& tile : tiles)
            core.incParameter(tile, Id, delta, accelerated, free);
    });
}

void Controller::resetParam(const ParameterId& id) {
    auto& core = *m_dependencies.getCoreApi();
    std::visit(
        [&](auto parameter) {
            using Id = decltype(parameter);
            // The one check serves all four id types and keeps out-of-range ids away from the
            // core.
            if (!isValid(parameter))
                return;
            if constexpr (std::is_same_v<Id, Core::GlobalParameterId> ||
                          std::is_same_v<Id, Core::SettingParameterId>) {
                core.resetParameter(parameter);
            } else if constexpr (std::is_same_v<Id, Core::TileParameterId>) {
                const std::vector<Core::Address> tiles = getSelectedTiles();
                for (const Core::Address& tile : tiles)
                    core.resetParameter(tile, parameter, tiles.size() > 1);
            } else {
                const Core::Address tile = getFirstSelectedTile();
                const std::bitset<64> mask = core.getSelectedSteps(tile);
                // Unlike incStep, this does not ask whether a step is set: every selected step is
                // reset.
                for (unsigned s = 0; s < Core::NumSteps; ++s)
                    if (mask.test(s))
                        core.resetParameter(tile, static_cast<unsigned char>(s), parameter, mask.count() > 1);
            }
        },
        id);
}

void Controller::toggleParam(const ParameterId& id) {
    auto& core = *m_dependencies.getCoreApi();
    // Only tile and global ids toggle, both through the same core call; step and setting ids are
    // ignored.
    if (const auto* tile = std::get_if<Core::TileParameterId>(&id))
        core.toggleSelectedTilesParameter(*tile);
    else if (const auto* global = std::get_if<Core::GlobalParameterId>(&id))
        core.toggleSelectedTilesParameter(*global);
}

bool Controller::paramHasDefault(const ParameterId& id) {
    // The same test resetParam makes, so a reset is accepted exactly for the ids that give true
    // here.
    return std::visit([](auto parameter) { return isValid(parameter); }, id);
}

bool Controller::paramHasAcceleration(const ParameterId& id) {
    using G = Core::GlobalParameterId;
    using T = Core::TileParameterId;
    using S = Core::StepParameterId;
    using Set = Core::SettingParameterId;
    if (const auto* g = std::get_if<G>(&id)) {
        switch (*g) {
            case G::Tempo:
            case G::Volume:
            case G::ReverbRoomSize:
            case G::ReverbColor:
            case G::ReverbPreDelay:
            case G::ReverbChorus:
            case G::ReverbReturn:
            case G::DelayTimeMultiplier:
            case G::DelayStereo:
            case G::DelayFeedback:
            case G::DelayCrossFeedback:
            case G::DelayHiCut:
            case G::DelayReturn:
                return true;
            // Globals accelerate only when listed above, so a new one turns without acceleration
            // until it is added.
            default:
                return false;
        }
    }
    if (const auto* t = std::get_if<T>(&id)) {
        switch (*t) {
            case T::Selected:
            case T::Sample:
            case T::Mute:
            case T::Reverse:
            case T::ReverbSendPrePostMute:
            case T::DelaySendPrePostMute:
            case T::Prelisten:
            case T::FilterOnOff:
            case T::DistortionOnOff:
            case T::PatternGlobal:
            case T::PatternBar2:
            case T::PatternBar3:
            case T::PatternBar4:
            case T::PatternRotation:
            case T::PatternLength:
            case T::Color:
                // Tiles work the other way round: the list names the exceptions, and a new tile
                // parameter accelerates by default.
                return false;
            default:
                // Out-of-range ids land in the default branch as well, and this check turns them
                // down.
                return isValid(*t);
        }
    }
    if (const auto* s = std::get_if<S>(&id))
        return *s >= S::Pitch && *s <= S::DelaySend;
    const auto setting = std::get<Set>(id);
    return setting >= Set::LineInGain && setting <= Set::PrelistenMix;
}
}  // namespace Ui
