/*
 * Reads, loads, sets, resets and increments the per-tile and per-step values held in m_dataModel.
 * A runtime id becomes a compile-time constant in withParameterId, so one generic callback picks
 * the field, its type and its increment rule. Reads are clamped while sets and loads of ordinary
 * values store what they are given, so a stored value may lie outside the range a caller sees.
 * Selection, sample, reverse and envelope changes have their own setters because they depend on or
 * alter other fields. Envelope edits start from the positions of sanitizedEnvelopeOf, some also
 * needing the frame count from getSamples. freeRunStart remembers where a free run began until a
 * set, load, reset or ordinary linear increment ends it.
 */
#include "core/Tavrel.h"

#include "Dependencies.h"
#include "core/LoopPositionToStep.h"
#include "core/detail/ParameterOps.h"
#include "samples/Interface.h"
#include "samples/SampleFile.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Core {
namespace {
using Detail::clampedRead;
using Detail::linearIncrement;

// Must equal the number of TempoRatios enumerators, whose values 0 to 18 serve as positions on the
// ladder.
constexpr int c_numTempoRatios = 19;

// Coarse steps stop at these seven ratios and pass over the rest. An integer outside the
// enumeration falls to the default and counts as not coarse.
bool isCoarseTempoRatio(int ratio) {
    switch (static_cast<TempoRatios>(ratio)) {
        case TempoRatios::R1_2:
        case TempoRatios::R2_3:
        case TempoRatios::R3_4:
        case TempoRatios::R1_1:
        case TempoRatios::R4_3:
        case TempoRatios::R3_2:
        case TempoRatios::R2_1:
            return true;
        default:
            return false;
    }
}

// The ratio reached by walking `delta` values (coarse: `delta` coarse ratios) from `current`;
// empty when the walk would leave the ladder before it is complete.
std::optional<TempoRatios> walkTempoLadder(TempoRatios current, int delta, bool coarse) {
    const long long direction = delta > 0 ? 1 : -1;
    // Widened before the negation, because the most negative int has no positive counterpart in
    // int.
    const long long count = delta > 0 ? static_cast<long long>(delta) : -static_cast<long long>(delta);
    long long position = static_cast<long long>(current);
    if (!coarse) {
        position += direction * count;
        if (position < 0 || position >= c_numTempoRatios)
            return std::nullopt;
        return static_cast<TempoRatios>(position);
    }
    // Counts coarse ratios, not positions. From 1/1 (position 9) with delta 2, the walk passes 10
    // to 12, reaches 4/3 at 13, passes 14 and ends at 3/2, position 15. With delta 4 it reaches
    // 2/1 at 18 as its third and then leaves the ladder, so the result is empty. Leaving ends the
    // loop, so a huge delta costs no more than the length of the ladder.
    for (long long reached = 0; reached < count;) {
        position += direction;
        if (position < 0 || position >= c_numTempoRatios)
            return std::nullopt;
        if (isCoarseTempoRatio(static_cast<int>(position)))
            ++reached;
    }
    return static_cast<TempoRatios>(position);
}

template <auto Id>
constexpr bool isEnvelopePoint() {
    return ParameterInfo<Id>::increment == IncrementRule::EnvelopePoint;
}

// Float tile ids, and the free-running step ids, go back to the start of a free run.
template <auto Id>
constexpr bool restoresFreeRunStart() {
    if constexpr (std::is_same_v<decltype(Id), StepParameterId>)
        return ParameterInfo<Id>::free;
    else
        return std::is_same_v<ParameterType<Id>, float>;
}

template <auto Id>
void resetValue(DataModelValue<Id>& parameter, bool restoreFreeRunStart) {
    using Info = ParameterInfo<Id>;
    // A parameter that keeps its value on reset still loses its free run below.
    if constexpr (!Info::keepsOnReset) {
        // Going back needs all three: a kind of parameter that restores, a caller that asks for it
        // and a run that is open. Otherwise the ordinary reset value applies.
        if (restoresFreeRunStart<Id>() && restoreFreeRunStart && parameter.freeRunStart)
            parameter.value.set(clampedRead<Id>(*parameter.freeRunStart));
        else
            parameter.value.set(Info::reset());
    }
    parameter.freeRunStart.reset();
}

// The increment of a ranged number, with its free run.
template <auto Id>
void linearIncrementOf(DataModelValue<Id>& parameter, int delta, bool coarse, bool free) {
    using Info = ParameterInfo<Id>;
    const int factor = coarse ? Info::coarse : 1;
    // The first free increment records the start and later ones leave it alone, so a reset returns
    // to the value before the whole run. For a parameter without free running the flag has no
    // effect.
    if (free && Info::free) {
        if (!parameter.freeRunStart)
            parameter.freeRunStart = parameter.value.get();
    } else if (parameter.freeRunStart) {
        // An ordinary increment ends the run. The stored value is first replaced by what a read
        // would show, so the step starts from the value the user sees.
        parameter.freeRunStart.reset();
        parameter.value.set(clampedRead<Id>(parameter.value.get()));
    }
    parameter.value.set(linearIncrement<Id>(parameter.value.get(), delta, factor));
}

// The upper limit is applied last and wins if the two limits cross.
long limitTo(long value, long lo, long hi) {
    value = std::max(value, lo);
    return value > hi ? hi : value;
}
}  // namespace

// A negative tile count becomes zero before the cast, which would otherwise turn -1 into an
// enormous count.
Tavrel::Tavrel(Dependencies& dependencies)
    : Api::Interface(dependencies),
      m_dataModel(static_cast<unsigned long>(std::max(dependencies.numTiles, 0))) {}

// Defined here, where the included header provides LoopPositionToStep, since the pointer held in
// m_stepMapper needs the complete type to delete it.
Tavrel::~Tavrel() = default;

// The one bounds check for tile addresses: an index at or past the tile count throws
// std::out_of_range instead of reaching into the vector.
DataModel::Tile& Tavrel::tileOf(Address address) {
    const auto index = address.index();
    if (index >= m_dataModel.tiles.size())
        throw std::out_of_range("tile index " + std::to_string(index) + " beyond the tile count");
    return m_dataModel.tiles[index];
}

// Shares the check of the other overload. Casting const away does no harm, as that overload merely
// looks the tile up and the result is handed out as const again.
const DataModel::Tile& Tavrel::tileOf(Address address) const {
    return const_cast<Tavrel*>(this)->tileOf(address);
}

// Valid steps are 0 to 63. Callers run this before indexing stepParameters, which is not checked
// again there.
void Tavrel::checkStep(unsigned char step) {
    if (step >= NumSteps)
        throw std::out_of_range("step index " + std::to_string(step) + " beyond the 64 steps");
}

// ---- Reads -------------------------------------------------------------------------------

ParameterValue Tavrel::getParameter(Address address, TileParameterId id) const {
    // The initial false is a placeholder that gives the variant a value until the callback assigns
    // one of the parameter's own type.
    ParameterValue result{false};
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        // The clamp applies to the returned copy and leaves the stored value as it is.
        result = clampedRead<Id>(valueOf<Id>(tileOf(address)).value.get());
    });
    return result;
}

ParameterValue Tavrel::getParameter(Address address, unsigned char step, StepParameterId id) const {
    ParameterValue result{false};
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        const auto& tile = tileOf(address);
        // The tile is looked up first, so when both indices are bad the tile error is the one
        // reported.
        checkStep(step);
        result = clampedRead<Id>(valueOf<Id>(tile.stepParameters[step]).value.get());
    });
    return result;
}

// ---- Loads -------------------------------------------------------------------------------

void Tavrel::loadParameter(Address address, TileParameterId id, const ParameterValue& value) {
    // Holds back whoever depends on these values until the scope ends.
    Reactive::Deferrer scope;
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& tile = tileOf(address);
        auto& parameter = valueOf<Id>(tile);
        // A plain store without the side effects of setParameter: loading a sample keeps the
        // envelope points, and loading the reverse flag mirrors nothing. setReverse and
        // setEnvelopePoint rely on this to write a neighbouring point without starting another
        // adjustment. A value of the wrong type makes std::get throw before anything is changed.
        parameter.value.set(std::get<ParameterType<Id>>(value));
        parameter.freeRunStart.reset();
    });
}

void Tavrel::loadParameter(Address address, unsigned char step, StepParameterId id,
                           const ParameterValue& value) {
    Reactive::Deferrer scope;
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& tile = tileOf(address);
        checkStep(step);
        auto& parameter = valueOf<Id>(tile.stepParameters[step]);
        parameter.value.set(std::get<ParameterType<Id>>(value));
        parameter.freeRunStart.reset();
    });
}

// ---- Sets --------------------------------------------------------------------------------

void Tavrel::setParameter(Address address, TileParameterId id, const ParameterValue& value) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& tile = tileOf(address);
        // The variant must hold exactly the type of the parameter; there is no conversion from,
        // say, int to float, and a mismatch throws std::bad_variant_access.
        setTileParameter<Id>(address, tile, std::get<ParameterType<Id>>(value));
    });
}

template <TileParameterId Id>
void Tavrel::setTileParameter(Address address, DataModel::Tile& tile, const ParameterType<Id>& value) {
    // Chosen at compile time, so each id gets just one of these paths. The last branch is for
    // parameters whose change touches no other field.
    if constexpr (Id == TileParameterId::Selected) {
        selectTile(tile, value);
    } else if constexpr (Id == TileParameterId::Sample) {
        setSample(tile, value);
    } else if constexpr (Id == TileParameterId::Reverse) {
        setReverse(address, tile, value);
    } else if constexpr (isEnvelopePoint<Id>()) {
        setEnvelopePoint(address, tile, Id, value);
    } else {
        auto& parameter = valueOf<Id>(tile);
        parameter.value.set(value);
        parameter.freeRunStart.reset();
    }
}

void Tavrel::selectTile(DataModel::Tile& tile, unsigned long value) {
    auto& selected = valueOf<TileParameterId::Selected>(tile);
    selected.freeRunStart.reset();
    // The given number itself is not stored; any nonzero value means select. With orders 0, 3 and
    // 1 in use the tile gets 4. The search includes the tile itself, so selecting it again moves
    // it to the end of the order.
    if (value != 0) {
        unsigned long highest = 0;
        for (auto& t : m_dataModel.tiles)
            highest = std::max(highest, valueOf<TileParameterId::Selected>(t).value.get());
        // Saturates: an order read from a damaged file must not wrap round to "not selected".
        selected.value.set(highest == std::numeric_limits<unsigned long>::max() ? highest : highest + 1);
        return;
    }
    // The last selected tile cannot be deselected.
    const bool anotherSelected = std::any_of(
        m_dataModel.tiles.begin(), m_dataModel.tiles.end(),
        [&](auto& t) { return &t != &tile && valueOf<TileParameterId::Selected>(t).value.get() != 0; });
    // Without another selected tile the request is dropped silently and the tile keeps its order.
    if (anotherSelected)
        selected.value.set(0);
}

void Tavrel::setSample(DataModel::Tile& tile, const SampleSource& source) {
    auto& sample = valueOf<TileParameterId::Sample>(tile);
    sample.value.set(source);
    sample.freeRunStart.reset();
    // A new source makes every envelope point follow the sample again, also when it is the old one.
    auto clear = [](auto& point) {
        // The id is taken from the type of the point, so one lambda finds the right default for
        // each of the five fields.
        point.value.set(ParameterDescriptor<std::remove_reference_t<decltype(point)>::id>::defaultValue);
        point.freeRunStart.reset();
    };
    clear(valueOf<TileParameterId::EnvelopeFadeInPos>(tile));
    clear(valueOf<TileParameterId::EnvelopeFadedInPos>(tile));
    clear(valueOf<TileParameterId::EnvelopeFadeOutPos>(tile));
    clear(valueOf<TileParameterId::EnvelopeFadedOutPos>(tile));
    clear(valueOf<TileParameterId::HitPoint>(tile));
}

// Turns the stored points, which may be empty, into five plain positions. Callers unpack them in
// this order: fade-in start, faded in, fade-out start, faded out, hit point.
SanitizedEnvelope Tavrel::sanitizedEnvelopeOf(const DataModel::Tile& tile) {
    return getSanitized(m_dependencies, valueOf<TileParameterId::Sample>(tile).value.get(),
                        valueOf<TileParameterId::EnvelopeFadeInPos>(tile).value.get(),
                        valueOf<TileParameterId::EnvelopeFadedInPos>(tile).value.get(),
                        valueOf<TileParameterId::EnvelopeFadeOutPos>(tile).value.get(),
                        valueOf<TileParameterId::EnvelopeFadedOutPos>(tile).value.get(),
                        valueOf<TileParameterId::HitPoint>(tile).value.get(),
                        valueOf<TileParameterId::Reverse>(tile).value.get());
}

void Tavrel::setReverse(Address address, DataModel::Tile& tile, bool reverse) {
    auto& flag = valueOf<TileParameterId::Reverse>(tile);
    // Compared before the store, because setting the same direction twice must not mirror the
    // points a second time.
    const bool changed = flag.value.get() != reverse;
    flag.value.set(reverse);
    flag.freeRunStart.reset();
    if (!changed)
        return;

    const auto samples = getSamples(address);
    // Positions can only be mirrored against a known length; a sample still decoding has none yet.
    if (!samples || samples->empty())
        return;
    const long n = static_cast<long>(samples->size());

    // All points and their sanitized positions are gathered before the first load below, since
    // each load overwrites a point that a later one still needs.
    auto raw = [&](TileParameterId id) { return std::get<std::optional<long>>(getParameter(address, id)); };
    const auto o6 = raw(TileParameterId::EnvelopeFadeInPos);
    const auto o7 = raw(TileParameterId::EnvelopeFadedInPos);
    const auto o8 = raw(TileParameterId::EnvelopeFadeOutPos);
    const auto o9 = raw(TileParameterId::EnvelopeFadedOutPos);
    const auto o10 = raw(TileParameterId::HitPoint);
    const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);

    // An empty point stays empty, so it goes on following the sample; a present one is mirrored
    // from its sanitized position.
    auto mirrored = [n](const std::optional<long>& present, long position) -> std::optional<long> {
        if (!present)
            return std::nullopt;
        return n - position;
    };
    // Mirroring swaps the roles of the points: the old end of the fade-out becomes the start of
    // the fade-in, and so on. With 1000 frames, the points 0, 100, 700 and 900 become 100, 300,
    // 900 and 1000, still in ascending order.
    loadParameter(address, TileParameterId::EnvelopeFadeInPos, ParameterValue{mirrored(o9, s3)});
    loadParameter(address, TileParameterId::EnvelopeFadedInPos, ParameterValue{mirrored(o8, s2)});
    loadParameter(address, TileParameterId::EnvelopeFadeOutPos, ParameterValue{mirrored(o7, s1)});
    loadParameter(address, TileParameterId::EnvelopeFadedOutPos, ParameterValue{mirrored(o6, s0)});
    loadParameter(address, TileParameterId::HitPoint, ParameterValue{mirrored(o10, s4)});
}

void Tavrel::setEnvelopePoint(Address address, DataModel::Tile& tile, TileParameterId id,
                              std::optional<long> value) {
    // Every direct write of a point also ends its free run.
    auto store = [](auto& point, std::optional<long> v) {
        point.value.set(v);
        point.freeRunStart.reset();
    };
    auto& fadeInStart = valueOf<TileParameterId::EnvelopeFadeInPos>(tile);
    auto& fadedIn = valueOf<TileParameterId::EnvelopeFadedInPos>(tile);
    auto& fadeOutStart = valueOf<TileParameterId::EnvelopeFadeOutPos>(tile);
    auto& fadedOut = valueOf<TileParameterId::EnvelopeFadedOutPos>(tile);
    auto& hitPoint = valueOf<TileParameterId::HitPoint>(tile);

    switch (id) {
        case TileParameterId::EnvelopeFadeInPos: {
            const auto samples = getSamples(address);
            // Without frames there is no length to limit against, so the request is dropped and
            // the old point stays.
            if (!samples)
                return;
            const long n = static_cast<long>(samples->size());
            const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);
            const long length = s1 - s0;  // the fade keeps its length
            const bool fadedInPresent = fadedIn.value.get().has_value();
            if (value) {
                // The whole fade moves and must end no later than the fade-out starts. With
                // positions 100, 300 and 500, a request for 400 is held at 500 - 200 = 300, and
                // the faded-in point follows to 500.
                const long start = std::min(s2 - length, std::max(*value, 0L));
                // The faded-in point is moved along below only if it was set explicitly; an empty
                // one stays empty.
                store(fadeInStart, start);
                if (fadedInPresent)
                    loadParameter(address, TileParameterId::EnvelopeFadedInPos,
                                  ParameterValue{std::optional<long>(std::min(start + length, n))});
            } else {
                // An empty start counts as frame zero here, so an explicit faded-in point lands at
                // the length of the fade, capped at the sample's end.
                store(fadeInStart, std::nullopt);
                if (fadedInPresent)
                    loadParameter(address, TileParameterId::EnvelopeFadedInPos,
                                  ParameterValue{std::optional<long>(std::min(length, n))});
            }
            return;
        }
        case TileParameterId::EnvelopeFadedInPos: {
            const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);
            // Kept between the start of the fade-in and the start of the fade-out. This changes
            // the length of the fade, unlike moving its start.
            store(fadedIn, value ? std::optional<long>(std::min(std::max(*value, s0), s2)) : std::nullopt);
            return;
        }
        case TileParameterId::EnvelopeFadeOutPos: {
            const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);
            // Kept between the faded-in point and the end of the fade-out.
            store(fadeOutStart,
                  value ? std::optional<long>(std::min(std::max(*value, s1), s3)) : std::nullopt);
            return;
        }
        case TileParameterId::EnvelopeFadedOutPos: {
            const auto samples = getSamples(address);
            if (!samples)
                return;
            const long n = static_cast<long>(samples->size());
            const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);
            const long length = s3 - s2;
            const bool fadeOutStartPresent = fadeOutStart.value.get().has_value();
            if (value) {
                // The counterpart of moving the fade-in: the fade-out keeps its length and may not
                // begin before the faded-in point. With 1000 frames and positions 300, 700 and
                // 900, a request for 400 is raised to 300 + 200 = 500 and the fade-out then starts
                // at 300. A request for 1200 ends at 1000 and starts at 800.
                const long end = std::min(n, std::max(*value, s1 + length));
                store(fadedOut, end);
                if (fadeOutStartPresent)
                    loadParameter(address, TileParameterId::EnvelopeFadeOutPos,
                                  ParameterValue{std::optional<long>(std::min(end - length, n))});
            } else {
                // An empty end counts as the end of the sample, so an explicit fade-out start is
                // placed one fade length before it.
                store(fadedOut, std::nullopt);
                if (fadeOutStartPresent)
                    loadParameter(address, TileParameterId::EnvelopeFadeOutPos,
                                  ParameterValue{std::optional<long>(n - length)});
            }
            return;
        }
        case TileParameterId::HitPoint:
            // Stored as given; the limit to the sample's frames is applied in incEnvelopePoint.
            store(hitPoint, value);
            return;
        default:
            return;
    }
}

void Tavrel::setParameter(Address address, unsigned char step, StepParameterId id,
                          const ParameterValue& value) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        auto& tile = tileOf(address);
        checkStep(step);
        const auto& v = std::get<ParameterType<Id>>(value);
        auto& parameter = valueOf<Id>(tile.stepParameters[step]);
        parameter.value.set(v);
        parameter.freeRunStart.reset();
        // Clearing a step must also take it out of the selection. Other step parameters cannot
        // affect that, so they skip the scan.
        if constexpr (Id == StepParameterId::IsSet)
            pruneSelectedSteps(tile);
    });
}

// The selection never holds a step that is not set.
void Tavrel::pruneSelectedSteps(DataModel::Tile& tile) {
    // Bit k stands for step k. If steps 1 and 5 are selected and 5 is no longer set, the
    // intersection leaves 1.
    std::bitset<64> set;
    for (size_t step = 0; step < NumSteps; ++step)
        set[step] = valueOf<StepParameterId::IsSet>(tile.stepParameters[step]).value.get();
    tile.selectedSteps.set(tile.selectedSteps.get() & set);
}

// ---- Resets ------------------------------------------------------------------------------

void Tavrel::resetParameter(Address address, TileParameterId id, bool restoreFreeRunStart) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        // Resets the field directly, without passing through setTileParameter, so resetting the
        // reverse flag does not mirror the envelope.
        resetValue<Id>(valueOf<Id>(tileOf(address)), restoreFreeRunStart);
    });
}

void Tavrel::resetParameter(Address address, unsigned char step, StepParameterId id,
                            bool restoreFreeRunStart) {
    auto& tile = tileOf(address);
    checkStep(step);
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        resetValue<Id>(valueOf<Id>(tile.stepParameters[step]), restoreFreeRunStart);
    });
    // Runs for every id, as a reset of IsSet may have unset a selected step.
    pruneSelectedSteps(tile);
}

// ---- Increments --------------------------------------------------------------------------

void Tavrel::incParameter(Address address, TileParameterId id, int delta, bool coarse, bool free) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        // Selection order and sample source have no meaningful increment, so for these two the
        // call does nothing, not even check the address.
        if constexpr (Id != TileParameterId::Selected && Id != TileParameterId::Sample)
            incTileParameter<Id>(address, tileOf(address), delta, coarse, free);
    });
}

template <TileParameterId Id>
void Tavrel::incTileParameter(Address address, DataModel::Tile& tile, int delta, bool coarse, bool free) {
    using Info = ParameterInfo<Id>;
    auto& parameter = valueOf<Id>(tile);
    // The rule comes from ParameterInfo at compile time. The static_assert at the end stops the
    // build when a rule is added without a branch here.
    if constexpr (Info::increment == IncrementRule::Linear) {
        linearIncrementOf<Id>(parameter, delta, coarse, free);
    } else if constexpr (Info::increment == IncrementRule::EnvelopePoint) {
        incEnvelopePoint(address, tile, Id, static_cast<long>(delta) * (coarse ? Info::coarse : 1));
    } else if constexpr (Info::increment == IncrementRule::TempoLadder) {
        if (delta == 0)
            return;
        // A walk that would leave the ladder changes nothing instead of stopping at the last
        // ratio: three fine steps up from 5/3 leave it at 5/3.
        if (auto ratio = walkTempoLadder(parameter.value.get(), delta, coarse))
            parameter.value.set(*ratio);
    } else if constexpr (Info::increment == IncrementRule::Rotation) {
        const long long sum = static_cast<long long>(parameter.value.get()) + delta;
        // The remainder keeps the sign of the sum in C++, so 64 is added before the second one.
        // From 2 with delta -5 the sum is -3 and the result 61.
        parameter.value.set(static_cast<int>(((sum % 64) + 64) % 64));
    } else if constexpr (Info::increment == IncrementRule::ColorLimit) {
        // 0 and 7 are the first and last Color enumerators, so the limit must grow with the
        // enumeration.
        parameter.value.set(Detail::limitedEnumIncrement(parameter.value.get(), delta, 0, 7));
    } else {
        static_assert(Info::increment == IncrementRule::None);
    }
}

void Tavrel::incEnvelopePoint(Address address, DataModel::Tile& tile, TileParameterId id, long delta) {
    // Starting from the sanitized positions lets an empty point be incremented too: it begins
    // where it currently takes effect and holds an explicit position afterwards.
    const auto [s0, s1, s2, s3, s4] = sanitizedEnvelopeOf(tile);
    auto store = [](auto& point, long v) {
        point.value.set(std::optional<long>(v));
        point.freeRunStart.reset();
    };
    switch (id) {
        case TileParameterId::EnvelopeFadeInPos:
            // The outer points go through setEnvelopePoint because they carry their whole fade
            // along. The inner ones below move alone between their neighbours.
            setEnvelopePoint(address, tile, id, s0 + delta);
            return;
        case TileParameterId::EnvelopeFadedInPos:
            store(valueOf<TileParameterId::EnvelopeFadedInPos>(tile), std::min(std::max(s1 + delta, s0), s2));
            return;
        case TileParameterId::EnvelopeFadeOutPos:
            store(valueOf<TileParameterId::EnvelopeFadeOutPos>(tile), std::min(std::max(s2 + delta, s1), s3));
            return;
        case TileParameterId::EnvelopeFadedOutPos:
            setEnvelopePoint(address, tile, id, s3 + delta);
            return;
        case TileParameterId::HitPoint: {
            const auto samples = getSamples(address);
            if (!samples)
                return;
            const long n = static_cast<long>(samples->size());
            // A hit point has to name an existing frame, so the last allowed one is n - 1: with
            // 1000 frames, 990 plus 20 gives 999. An empty sample leaves only 0.
            store(valueOf<TileParameterId::HitPoint>(tile), n == 0 ? 0 : limitTo(s4 + delta, 0, n - 1));
            return;
        }
        default:
            return;
    }
}

void Tavrel::incParameter(Address address, unsigned char step, StepParameterId id, int delta, bool coarse,
                          bool free) {
    withParameterId(id, [&](auto c) {
        constexpr auto Id = c.value;
        using Info = ParameterInfo<Id>;
        auto& tile = tileOf(address);
        checkStep(step);
        auto& parameter = valueOf<Id>(tile.stepParameters[step]);
        // Note lengths move within Zero to D1, values 0 to 21, and ignore the coarse and free
        // flags. As for tiles, a rule without a branch fails to compile.
        if constexpr (Info::increment == IncrementRule::Linear)
            linearIncrementOf<Id>(parameter, delta, coarse, free);
        else if constexpr (Info::increment == IncrementRule::NoteLengthLimit)
            parameter.value.set(Detail::limitedEnumIncrement(parameter.value.get(), delta, 0, 21));
        else
            static_assert(Info::increment == IncrementRule::None);
    });
}

// ---- Selected steps and samples ----------------------------------------------------------

std::bitset<64> Tavrel::getSelectedSteps(Address address) const {
    return tileOf(address).selectedSteps.get();
}

// Replaces the whole selection with the given mask instead of adding to it.
void Tavrel::setSelectedSteps(Address address, const std::bitset<64>& steps) {
    tileOf(address).selectedSteps.set(steps);
}

std::bitset<64> Tavrel::getStepsThatAreSet(Address address) const {
    const auto& tile = tileOf(address);
    // Builds the same mask that pruneSelectedSteps intersects with the selection.
    std::bitset<64> set;
    for (size_t step = 0; step < NumSteps; ++step)
        set[step] = valueOf<StepParameterId::IsSet>(tile.stepParameters[step]).value.get();
    return set;
}

std::shared_ptr<std::vector<Samples::StereoFrame>> Tavrel::getSamples(Address address) const {
    // Kept in a named local because the path pointer taken below points into it.
    const auto source = std::get<SampleSource>(getParameter(address, TileParameterId::Sample));
    const auto* path = std::get_if<std::filesystem::path>(&source);
    // An empty source and the live inputs have no file, hence no frames. Callers must test the
    // result for null before asking for its size.
    if (!path)
        return nullptr;
    return m_dependencies.getSampleLibrary()->get(*path).getAudioData();
}
}  // namespace Core
