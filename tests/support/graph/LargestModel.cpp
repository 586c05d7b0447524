#include "support/graph/LargestModel.h"

#include "core/Json.h"
#include "core/Parameters.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <type_traits>

namespace TestSupport {
namespace {
using namespace Core;

// The written text of a value, which is what the files measure.
template <typename T>
std::size_t textLength(const T& value) {
    return Json::valueToJson(value).dump().size();
}

// Of the values a parameter's range holds, one other than its initial value whose text is longest.
template <auto Id>
ParameterType<Id> largestValue(std::size_t tile) {
    using Info = ParameterInfo<Id>;
    using T = ParameterType<Id>;
    if constexpr (std::is_same_v<T, float>) {
        // Looked for once per parameter: floats of a sixth-decimal grid widen to doubles of 17
        // significant digits.
        static const T longest = [] {
            T best = Info::initial();
            for (int k = 1; k < 1000; ++k) {
                const T candidate =
                    Info::lo + (Info::hi - Info::lo) * (static_cast<float>(k) / 1000.f - 0.000123f);
                if (candidate != Info::initial() && candidate >= Info::lo && candidate <= Info::hi &&
                    (best == Info::initial() || textLength(candidate) > textLength(best)))
                    best = candidate;
            }
            return best;
        }();
        return longest;
    } else if constexpr (std::is_same_v<T, bool>) {
        return !Info::initial();
    } else if constexpr (std::is_same_v<T, int>) {
        if constexpr (Info::clamped) {
            // An end of the range, or next to it where the end is the initial value.
            T best = Info::initial();
            for (const T candidate : {Info::lo, Info::lo + 1, Info::hi - 1, Info::hi})
                if (candidate != Info::initial() &&
                    (best == Info::initial() || textLength(candidate) > textLength(best)))
                    best = candidate;
            return best;
        } else {
            return 63;  // the rotation: modulo 64
        }
    } else if constexpr (std::is_same_v<T, unsigned long>) {
        return std::numeric_limits<unsigned long>::max() - tile;
    } else if constexpr (std::is_same_v<T, std::optional<long>>) {
        // Frames of a sample 30 minutes long.
        return 86'400'000L - static_cast<long>(tile);
    } else if constexpr (std::is_same_v<T, Color>) {
        return Color::LightBlue;
    } else if constexpr (std::is_same_v<T, SampleSource>) {
        return longestSamplePath(tile);
    } else if constexpr (std::is_enum_v<T>) {
        // The last enumerator: the most digits, and no parameter starts at it.
        return static_cast<T>(Json::Detail::enumCount<T> - 1);
    } else {
        static_assert(sizeof(T) == 0, "no largest value");
    }
}
}  // namespace

std::filesystem::path longestSamplePath(std::size_t tile) {
    // Folders of 255-byte names, the longest a file system takes, below the stick's mount point.
    std::string path = "/media/usb/tile-" + std::to_string(tile);
    while (path.size() + 1 + 255 < kLongestPathBytes)
        path += "/" + std::string(254, 'd') + static_cast<char>('a' + tile % 26);
    path += "/";
    path += std::string(kLongestPathBytes - path.size() - 4, 's');
    path += ".wav";
    return path;
}

void fillLargest(DataModel& model) {
    forEachParameterId<GlobalParameterId>([&](auto c) {
        if constexpr (ParameterInfo<c.value>::key != nullptr)
            valueOf<c.value>(model.globals).value.set(largestValue<c.value>(0));
    });
    for (std::size_t t = 0; t < model.tiles.size(); ++t) {
        auto& tile = model.tiles[t];
        forEachParameterId<TileParameterId>(
            [&](auto c) { valueOf<c.value>(tile).value.set(largestValue<c.value>(t)); });
        for (auto& step : tile.stepParameters)
            forEachParameterId<StepParameterId>([&](auto c) {
                std::get<static_cast<std::size_t>(c.value)>(step).value.set(largestValue<c.value>(t));
            });
        tile.selectedSteps.set(std::bitset<64>().set());
    }
    for (int slot = 0; slot < 3; ++slot) {
        model.saveSnapshot(slot);
        model.saveMuteSnapshot(slot);
    }
}
}  // namespace TestSupport
