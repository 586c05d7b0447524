#pragma once

// Takes of an engine's main mix onto a small card of their own, with the test standing in for the
// audio thread.

#include "dsp/processor/UiInfo.h"
#include "support/SmallDisk.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>

namespace TestSupport {

// `folder` of the graph made on the disk instead, as by earlier recordings, and the disk filled
// again to leave `freeBytes`: on ext4 a new folder needs room of its own.
inline void moveOntoDisk(const SmallDisk& disk, const std::filesystem::path& folder, std::size_t freeBytes) {
    namespace fs = std::filesystem;
    fs::remove(disk / "filler");
    const fs::path onDisk = disk / folder.filename();
    fs::create_directories(onDisk);
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(onDisk, folder);
    disk.fill(freeBytes);
}

// Noise into an engine's output ring, as its audio thread writes the main mix: FLAC cannot make it
// smaller, so a few seconds of it fill a small card.
class RingNoise {
public:
    explicit RingNoise(Dsp::OutputRing& ring) : m_ring(ring) {}

    // Never more than half a ring ahead of the recording, which a faster pour would lap.
    void pour(unsigned long frames) {
        if (m_ring.writeCount.load() - m_ring.readCount.load() > Dsp::OutputRing::kFrames / 2)
            return;
        play(frames);
    }

    // As the audio thread writes, waiting for no recording: one held up for longer than the ring
    // holds loses what this overwrites.
    void play(unsigned long frames) {
        std::uniform_real_distribution<float> sample(-0.9f, 0.9f);
        std::uint64_t at = m_ring.writeCount.load();
        for (unsigned long i = 0; i < frames; ++i, ++at) {
            m_ring.frames[at % Dsp::OutputRing::kFrames] = {sample(m_random), sample(m_random)};
            m_ring.writeCount.store(at + 1, std::memory_order_release);
        }
    }

private:
    Dsp::OutputRing& m_ring;
    std::mt19937 m_random{7};
};

}  // namespace TestSupport
