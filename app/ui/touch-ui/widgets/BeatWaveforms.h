// The samples and the waveform pictures of one stored beat, for the beat gallery. The gallery keeps
// a SampleHold per shown card, so that a beat the user picks finds its samples decoded, and a
// BeatWaveforms per beat, which draws nothing itself: it hands out the 36 tiles' peak bytes once
// every sample of the beat is decoded. Main thread only.
#pragma once

#include "core/BeatLibrary.h"
#include "reactive/Reactive.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class Dependencies;

namespace Samples {
class SampleFile;
}

namespace Ui {

// Keeps the sample files of one beat locked in the sample library while it lives, and asks the
// library to load the ones it does not have. A file played by several tiles is locked once per
// tile.
class SampleHold {
public:
    SampleHold(Dependencies& dependencies, const Core::BeatLibrary::Beat& beat);
    ~SampleHold();

    // Every lock must be matched by exactly one unlock.
    SampleHold(const SampleHold&) = delete;
    SampleHold& operator=(const SampleHold&) = delete;

private:
    std::vector<const Samples::SampleFile*> m_files;
};

// The 36 tile waveforms of one beat, each shaped by its tile's envelope, at a width in pixels. The
// files stay locked until all of them are decoded; then all 36 are rendered at once, the locks are
// dropped and the object turns ready. The waveforms never change afterwards.
class BeatWaveforms {
public:
    static constexpr unsigned long kNumTiles = 36;

    BeatWaveforms(Dependencies& dependencies, const Core::BeatLibrary::Beat& beat, int width);
    ~BeatWaveforms();

    BeatWaveforms(const BeatWaveforms&) = delete;
    BeatWaveforms& operator=(const BeatWaveforms&) = delete;

    // A reactive read: a caller's computation runs again once the waveforms are ready.
    bool isReady() const { return m_ready.get(); }
    bool peekIsReady() const;

    // The peak bytes of tile `tile`, one per pixel column; empty for a tile without a sample file.
    // std::out_of_range for a tile above 35.
    const std::vector<std::uint8_t>& getWaveform(unsigned long tile) const { return m_waveforms.at(tile); }

private:
    struct Source {
        const Samples::SampleFile* file = nullptr;
        bool reverse = false;
        // Fade-in start, faded-in, fade-out start, faded-out, hit point, as the beat stores them.
        std::array<std::optional<long>, 5> envelope;
    };

    void collectSources(const Core::BeatLibrary::Beat& beat);
    bool areAllSamplesLoaded() const;
    void releaseSamples();
    void renderWaveforms();

    Dependencies* m_dependencies;
    int m_width;
    std::array<Source, kNumTiles> m_sources;
    std::array<std::vector<std::uint8_t>, kNumTiles> m_waveforms;
    Reactive::Var<bool> m_ready{false};
    // Last, so the render computation goes before the values it reads.
    Reactive::Computations m_computations;
};

}  // namespace Ui
