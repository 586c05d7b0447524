#pragma once

#include "samples/StereoFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Samples {
// Peak data of one sample for drawing waveforms: level 0 holds one peak byte per frame, every
// further level the larger of each pair of the level below.
class SampleDisplayData {
public:
    using Bytes = std::vector<uint8_t>;

    explicit SampleDisplayData(std::atomic<unsigned long>& usedUpBytes);
    ~SampleDisplayData();

    SampleDisplayData(const SampleDisplayData&) = delete;
    SampleDisplayData& operator=(const SampleDisplayData&) = delete;

    void addSnippet(const std::vector<StereoFrame>& frames);
    // Room for a sample of `frames` frames in every level, so that the levels never grow again.
    void reserve(unsigned long frames);
    // Gives back the spare room of every level; for a sample that is complete.
    void trim();
    // The bytes counted against the memory cap: the capacity of every level.
    unsigned long getCountedBytes() const;

    // Exactly `width` bytes, one per pixel. `zoomExponent` is log2 of how many times the view fits
    // into the whole sample, `offset` is in pixels at that zoom.
    Bytes render(unsigned long width, unsigned long offset, double zoomExponent, bool reverse) const;

    // The frames from `startFrame` to `endFrame` across `width` pixels.
    Bytes renderEnveloped(unsigned long width, int64_t startFrame, int64_t endFrame, bool reverse) const;

    // The caller holds the mutex (see `mutex`).
    Bytes renderWhileLocked(unsigned long width, unsigned long offset, double zoomExponent,
                            bool reverse) const;

    std::mutex& mutex() const { return m_mutex; }

    // Frames covered so far (the size of level 0).
    unsigned long getNumFrames() const;
    size_t getNumLevels() const;
    Bytes getLevel(size_t level) const;

    static uint8_t peakByte(const StereoFrame& frame);

private:
    // Brings the count in the memory cap up to date with the levels' capacity.
    void recountWhileLocked();

    std::atomic<unsigned long>& m_usedUpBytes;
    unsigned long m_countedBytes = 0;
    unsigned long m_reservedFrames = 0;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Bytes>> m_levels;
};
}  // namespace Samples
