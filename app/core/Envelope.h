#pragma once

#include "core/Types.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

class Dependencies;

namespace Samples {
class SampleDisplayData;
}

namespace Core {
// Concrete envelope positions in frames: fade-in start, faded-in, fade-out start, faded-out and
// hit point. With L the sample length: 0 ≤ fade-in start ≤ faded-in ≤ fade-out start ≤ faded-out
// ≤ L and 0 ≤ hit point ≤ L − 1 (0 when L is 0).
using SanitizedEnvelope = std::tuple<long, long, long, long, long>;

// Stored points (empty follows the sample) turned into ordered positions within `length`.
SanitizedEnvelope sanitizeEnvelope(long length, std::optional<long> fadeInStart, std::optional<long> fadedIn,
                                   std::optional<long> fadeOutStart, std::optional<long> fadedOut,
                                   std::optional<long> hitPoint, bool reverse);

// The same; `dependencies` is not used.
SanitizedEnvelope getSanitized(Dependencies& dependencies, long length, std::optional<long> fadeInStart,
                               std::optional<long> fadedIn, std::optional<long> fadeOutStart,
                               std::optional<long> fadedOut, std::optional<long> hitPoint, bool reverse);

// The length is the number of frames decoded so far of the source's file (a reactive read, so a
// computation re-runs while the file decodes); five zeros for no source and the live inputs.
SanitizedEnvelope getSanitized(Dependencies& dependencies, const SampleSource& source,
                               std::optional<long> fadeInStart, std::optional<long> fadedIn,
                               std::optional<long> fadeOutStart, std::optional<long> fadedOut,
                               std::optional<long> hitPoint, bool reverse);

// A tile's envelope, read through the core API.
SanitizedEnvelope getSanitized(Dependencies& dependencies, Address address);

// The peaks of the frames from the fade-in start to the faded-out position across `width`
// columns, reversed when `reverse` is set.
std::vector<uint8_t> renderEnvelopedWaveform(const Samples::SampleDisplayData& displayData,
                                             unsigned long width, const SanitizedEnvelope& envelope,
                                             bool reverse);
}  // namespace Core
