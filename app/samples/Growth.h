#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// How the buffers of a decoded sample grow. The memory cap counts their capacity, and a buffer that
// doubles may hold as much spare as data, so they grow by an eighth instead (at least `minimum`
// elements) and give their spare back once complete.
namespace Samples {
// Room for `extra` more elements.
template <typename T>
void reserveFor(std::vector<T>& buffer, size_t extra, size_t minimum) {
    const size_t needed = buffer.size() + extra;
    if (needed <= buffer.capacity()) {
        return;
    }
    buffer.reserve(std::max(needed, buffer.capacity() + std::max(buffer.capacity() / 8, minimum)));
}

// Gives the spare back when it is more than a sixteenth of the capacity; less is not worth a copy
// of the whole buffer, which for an hour of audio briefly takes another 1.4 GB.
template <typename T>
void trimSpare(std::vector<T>& buffer) {
    if (buffer.capacity() - buffer.size() > buffer.capacity() / 16) {
        buffer.shrink_to_fit();
    }
}

// One second at 48 kHz: the least a buffer grows by, and the margin kept above a stream's
// announced length, which resampling may pass by a few frames.
inline constexpr size_t c_framesPerSecond = 48000;
}  // namespace Samples
