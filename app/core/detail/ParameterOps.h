#pragma once

#include "core/DataModel.h"
#include "core/Parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

// The arithmetic every parameter operation shares: clamped reads and the increment recipes. The
// float recipe is bit-exact by design (one fused multiply-add in double, one rounding to float), so
// that a knob turned by the same detents always lands on the same stored value.
namespace Core::Detail {
// The stored value as a read returns it. A NaN reads as the reset value: nothing downstream can
// make sense of it, and the parameter's neutral value keeps the sound predictable.
template <auto Id>
ParameterType<Id> clampedRead(const ParameterType<Id>& stored) {
    using Info = ParameterInfo<Id>;
    if constexpr (Info::clamped) {
        if constexpr (std::is_floating_point_v<ParameterType<Id>>)
            if (std::isnan(stored))
                return Info::reset();
        auto v = std::max(stored, Info::lo);
        return v > Info::hi ? Info::hi : v;
    } else {
        return stored;
    }
}

// The stored value plus `delta` detents of `factor` steps each.
template <auto Id>
ParameterType<Id> linearIncrement(const ParameterType<Id>& stored, int delta, int factor) {
    using Info = ParameterInfo<Id>;
    using V = ParameterType<Id>;
    const double detents = static_cast<double>(delta) * static_cast<double>(factor);
    if constexpr (std::is_same_v<V, float>) {
        // A non-finite value would stay stuck where no detent can move it; start from what the
        // read shows instead.
        const float base = std::isfinite(stored) ? stored : clampedRead<Id>(stored);
        return static_cast<float>(
            std::fma(detents, static_cast<double>(Info::step), static_cast<double>(base)));
    } else {
        static_assert(std::is_same_v<V, int>);
        const double sum = static_cast<double>(stored) + detents * static_cast<double>(Info::step);
        constexpr double lo = std::numeric_limits<int>::min();
        constexpr double hi = std::numeric_limits<int>::max();
        return static_cast<int>(std::trunc(std::clamp(sum, lo, hi)));
    }
}

template <typename E>
E limitedEnumIncrement(E stored, int delta, long long lo, long long hi) {
    const long long sum = static_cast<long long>(stored) + delta;
    return static_cast<E>(std::clamp(sum, lo, hi));
}
}  // namespace Core::Detail
