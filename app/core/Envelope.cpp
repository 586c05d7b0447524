/*
 * Turns a tile's optional envelope points into concrete, ordered frame positions and draws the
 * waveform between the outer two. The address overload reads the stored points through the core
 * API, the source overload finds the decoded length in the sample library, and both end in
 * sanitizeEnvelope, which does the arithmetic. Stored points are not changed; the ordering is
 * worked out anew on each call.
 */
#include "core/Envelope.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"

#include <algorithm>
#include <limits>

namespace Core {
namespace {
// The upper bound is applied last and wins if the bounds cross: limit(5, 8, 3) gives 3.
long limit(long value, long lo, long hi) {
    value = std::max(value, lo);
    return value > hi ? hi : value;
}
}  // namespace

SanitizedEnvelope sanitizeEnvelope(long length, std::optional<long> fadeInStart, std::optional<long> fadedIn,
                                   std::optional<long> fadeOutStart, std::optional<long> fadedOut,
                                   std::optional<long> hitPoint, bool reverse) {
    // A negative length counts as 0, which brings all five positions to 0.
    const long l = std::max(length, 0L);
    // Each point is clamped against those already settled, so an earlier one pushes a later one.
    // Length 100 with stored points 20, 10, 90 and 60 gives 20, 20, 60, 60: faded-in rises to 20,
    // and the fade-out start falls to the faded-out position.
    const long s0 = limit(fadeInStart.value_or(0), 0, l);
    const long s1 = limit(fadedIn.value_or(s0), s0, l);
    // The faded-out position bounds the fade-out start, so it comes first.
    const long s3 = limit(fadedOut.value_or(l), s1, l);
    const long s2 = limit(fadeOutStart.value_or(s3), s1, s3);
    // The hit point must name an existing frame, so it stops at l - 1. Without a stored one it
    // follows the playback start: for a whole sample of 100 frames that is 0 forwards and 99 in
    // reverse.
    const long s4 = l == 0 ? 0 : limit(hitPoint.value_or(reverse ? s3 : s0), 0, l - 1);
    return {s0, s1, s2, s3, s4};
}

SanitizedEnvelope getSanitized(Dependencies&, long length, std::optional<long> fadeInStart,
                               std::optional<long> fadedIn, std::optional<long> fadeOutStart,
                               std::optional<long> fadedOut, std::optional<long> hitPoint, bool reverse) {
    return sanitizeEnvelope(length, fadeInStart, fadedIn, fadeOutStart, fadedOut, hitPoint, reverse);
}

SanitizedEnvelope getSanitized(Dependencies& dependencies, const SampleSource& source,
                               std::optional<long> fadeInStart, std::optional<long> fadedIn,
                               std::optional<long> fadeOutStart, std::optional<long> fadedOut,
                               std::optional<long> hitPoint, bool reverse) {
    const auto* path = std::get_if<std::filesystem::path>(&source);
    if (!path)
        return {0, 0, 0, 0, 0};

    // Capped while still unsigned; a count above the maximum of long could otherwise turn negative
    // in the cast and be read as an empty sample.
    const unsigned long loaded = dependencies.getSampleLibrary()->get(*path).getNumLoadedSamples();
    const long length = static_cast<long>(std::min<unsigned long>(loaded, std::numeric_limits<long>::max()));
    return sanitizeEnvelope(length, fadeInStart, fadedIn, fadeOutStart, fadedOut, hitPoint, reverse);
}

SanitizedEnvelope getSanitized(Dependencies& dependencies, Address address) {
    auto& api = *dependencies.getCoreApi();
    // Each std::get must name the exact type the API holds for that parameter; a mismatch raises
    // std::bad_variant_access.
    const auto source = std::get<SampleSource>(api.getParameter(address, TileParameterId::Sample));
    const auto reverse = std::get<bool>(api.getParameter(address, TileParameterId::Reverse));
    const auto p6 =
        std::get<std::optional<long>>(api.getParameter(address, TileParameterId::EnvelopeFadeInPos));
    const auto p7 =
        std::get<std::optional<long>>(api.getParameter(address, TileParameterId::EnvelopeFadedInPos));
    const auto p8 =
        std::get<std::optional<long>>(api.getParameter(address, TileParameterId::EnvelopeFadeOutPos));
    const auto p9 =
        std::get<std::optional<long>>(api.getParameter(address, TileParameterId::EnvelopeFadedOutPos));
    const auto p10 = std::get<std::optional<long>>(api.getParameter(address, TileParameterId::HitPoint));
    return getSanitized(dependencies, source, p6, p7, p8, p9, p10, reverse);
}

std::vector<uint8_t> renderEnvelopedWaveform(const Samples::SampleDisplayData& displayData,
                                             unsigned long width, const SanitizedEnvelope& envelope,
                                             bool reverse) {
    // Only the outer two positions matter here; the inner fade points and the hit point do not
    // affect the drawing.
    return displayData.renderEnveloped(width, std::get<0>(envelope), std::get<3>(envelope), reverse);
}
}  // namespace Core
