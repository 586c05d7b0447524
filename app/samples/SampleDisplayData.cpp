/*
 * Keeps the peaks of a sample as a pyramid of bytes: level 0 has one byte per frame, and each
 * level above holds the larger of every two neighbours below. `addSnippet` appends frames and
 * extends only the part of each level that the new ones touch. Rendering picks the smallest level
 * that still has an entry for each pixel and takes the highest peak each pixel covers, so short
 * peaks stay visible at any zoom. One mutex guards the levels, and every change of their capacity
 * is passed on to a byte counter owned outside.
 */
#include "samples/SampleDisplayData.h"

#include "samples/Growth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Samples {

// Level 0 exists from here on, which is why the other methods use `m_levels[0]` without a check.
SampleDisplayData::SampleDisplayData(std::atomic<unsigned long>& usedUpBytes) : m_usedUpBytes(usedUpBytes) {
    m_levels.push_back(std::make_unique<Bytes>());
}

SampleDisplayData::~SampleDisplayData() {
    m_usedUpBytes.fetch_sub(m_countedBytes);
}

// Needs `m_mutex` held. Only the difference goes to the shared counter: 1200 bytes now after 1000
// counted before adds 200.
void SampleDisplayData::recountWhileLocked() {
    unsigned long total = 0;
    for (const auto& level : m_levels) {
        total += level->capacity();
    }
    if (total >= m_countedBytes) {
        m_usedUpBytes.fetch_add(total - m_countedBytes);
    } else {
        m_usedUpBytes.fetch_sub(m_countedBytes - total);
    }
    m_countedBytes = total;
}

void SampleDisplayData::reserve(unsigned long frames) {
    std::lock_guard lock(m_mutex);
    // Kept for the levels that `addSnippet` makes later, which get their share of the room then.
    m_reservedFrames = frames;
    for (size_t k = 0; k < m_levels.size(); ++k) {
        m_levels[k]->reserve(frames >> k);
    }
    recountWhileLocked();
}

void SampleDisplayData::trim() {
    std::lock_guard lock(m_mutex);
    for (auto& level : m_levels) {
        trimSpare(*level);
    }
    recountWhileLocked();
}

unsigned long SampleDisplayData::getCountedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_countedBytes;
}

uint8_t SampleDisplayData::peakByte(const StereoFrame& frame) {
    // A NaN channel counts as silence; an infinite one as full scale. Neither may reach the
    // conversion to an integer, which is undefined for them.
    auto magnitude = [](float v) {
        float a = std::fabs(v);
        return std::isnan(a) ? 0.0f : a;
    };
    // Fractions are cut off, so 0.5 gives 127; full scale and anything louder give 255.
    float peak = std::max(magnitude(frame.left), magnitude(frame.right)) * 255.0f;
    if (!(peak < 255.0f)) {
        return 255;
    }
    return static_cast<uint8_t>(peak);
}

void SampleDisplayData::addSnippet(const std::vector<StereoFrame>& frames) {
    std::lock_guard lock(m_mutex);
    Bytes& level0 = *m_levels[0];
    // The old size tells where the level above must go on. Growing from 5 to 8 entries, level 1
    // goes from 2 to 4 and starts at index 5 / 2 = 2, whose pair (4, 5) now has the partner it
    // lacked.
    size_t n = level0.size();
    reserveFor(level0, frames.size(), c_framesPerSecond);
    for (const auto& frame : frames) {
        level0.push_back(peakByte(frame));
    }

    size_t k = 0;
    // Ends at the level with a single entry. An odd last entry shows in no level above until its
    // partner arrives.
    while (m_levels[k]->size() >= 2) {
        if (m_levels.size() == k + 1) {
            m_levels.push_back(std::make_unique<Bytes>());
            m_levels.back()->reserve(m_reservedFrames >> (k + 1));
        }
        const Bytes& below = *m_levels[k];
        Bytes& above = *m_levels[k + 1];
        size_t m = above.size();
        size_t target = below.size() / 2;
        reserveFor(above, target - m, c_framesPerSecond >> (k + 1));
        above.resize(target, 0);
        for (size_t j = n / 2; j < target; ++j) {
            above[j] = std::max(below[2 * j], below[2 * j + 1]);
        }
        n = m;
        ++k;
    }
    recountWhileLocked();
}

SampleDisplayData::Bytes SampleDisplayData::render(unsigned long width, unsigned long offset,
                                                   double zoomExponent, bool reverse) const {
    std::lock_guard lock(m_mutex);
    return renderWhileLocked(width, offset, zoomExponent, reverse);
}

SampleDisplayData::Bytes SampleDisplayData::renderEnveloped(unsigned long width, int64_t startFrame,
                                                            int64_t endFrame, bool reverse) const {
    std::lock_guard lock(m_mutex);
    const size_t frames = m_levels[0]->size();
    if (width == 0 || frames == 0) {
        // Without peak data the ratios below divide zero by zero.
        return Bytes(width, 0);
    }
    // In double first: the difference of two 64-bit frames may not fit in 64 bits.
    const double length = std::fabs(static_cast<double>(endFrame) - static_cast<double>(startFrame)) + 1.0;
    // With 96000 frames, a range from 48000 to 95999 and 100 pixels, the zoom is 2 (exponent 1)
    // and the offset 100: the second half of a picture 200 pixels wide.
    const float zoom = static_cast<float>(frames) / static_cast<float>(length);
    const float zoomExponent = std::log2(zoom);
    const float offset =
        static_cast<float>(startFrame) / (static_cast<float>(frames) / (static_cast<float>(width) * zoom));
    // Converting a float outside the integer's range is undefined, so a negative offset becomes 0
    // and a huge one the maximum, which lies past the end and renders as zeros.
    unsigned long pixelOffset = 0;
    if (offset >= static_cast<float>(std::numeric_limits<unsigned long>::max())) {
        pixelOffset = std::numeric_limits<unsigned long>::max();
    } else if (offset > 0.0f) {
        pixelOffset = static_cast<unsigned long>(offset);
    }
    return renderWhileLocked(width, pixelOffset, zoomExponent, reverse);
}

SampleDisplayData::Bytes SampleDisplayData::renderWhileLocked(unsigned long width, unsigned long offset,
                                                              double zoomExponent, bool reverse) const {
    Bytes result(width, 0);
    if (width == 0) {
        return result;
    }
    const float ratio = static_cast<float>(m_levels[0]->size()) / static_cast<float>(width);
    // No frame is stretched over several pixels: 50 frames on 100 pixels at exponent 0 get zoom
    // 0.5, fill the first 50 pixels and leave the rest 0.
    const double zoom = std::min(static_cast<double>(ratio), std::pow(2.0, zoomExponent));
    const double virtualWidth = zoom * static_cast<double>(width);

    // Level 0 stands in when rounding makes even its size fall short of the virtual width.
    const Bytes* level = m_levels[0].get();
    // Searched from the smallest level up: for 96000 frames and a virtual width of 200, level 9
    // with 187 entries is too small and level 8 with 375 is taken.
    for (size_t k = m_levels.size(); k-- > 0;) {
        if (static_cast<double>(m_levels[k]->size()) >= virtualWidth) {
            level = m_levels[k].get();
            break;
        }
    }
    const size_t size = level->size();
    if (size == 0) {
        return result;
    }
    const double levelSize = static_cast<double>(size);
    const float step = static_cast<float>(size) / static_cast<float>(virtualWidth);
    double pos = static_cast<double>(offset) * step;
    for (unsigned long i = 0; i < width; ++i) {
        const double here = pos;
        pos = pos + step;
        // Also false for NaN and infinity, which a degenerate zoom can produce.
        if (!(here < levelSize)) {
            continue;
        }
        const size_t first = static_cast<size_t>(here);
        // Rounding up lets neighbouring pixels share the entry on their border, so none is
        // skipped. From 187.5 to 189.375, a pixel covers entries 187 to 189.
        double end = std::ceil(pos);
        if (!(end <= levelSize)) {
            end = levelSize;
        }
        // At least one entry, even when the step is too small to move the position: `max_element`
        // on an empty range would return an end that must not be read.
        size_t last = std::max(static_cast<size_t>(end), first + 1);
        last = std::min(last, size);
        size_t from = first;
        size_t to = last;
        if (reverse) {
            // Mirrors the range, so in reverse the offset counts from the sample's end: of 375
            // entries, 187 to 189 become 185 to 187.
            from = size - last;
            to = size - first;
        }
        result[i] = *std::max_element(level->begin() + from, level->begin() + to);
    }
    return result;
}

unsigned long SampleDisplayData::getNumFrames() const {
    std::lock_guard lock(m_mutex);
    return m_levels[0]->size();
}

size_t SampleDisplayData::getNumLevels() const {
    std::lock_guard lock(m_mutex);
    return m_levels.size();
}

SampleDisplayData::Bytes SampleDisplayData::getLevel(size_t level) const {
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so the caller can read it while more frames are added; a
    // level that does not exist gives an empty one.
    return level < m_levels.size() ? *m_levels[level] : Bytes{};
}

}  // namespace Samples
