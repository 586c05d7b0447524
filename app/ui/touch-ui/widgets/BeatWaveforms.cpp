/*
 * Locks a beat's sample files and turns them into peak bytes once they can all be drawn.
 * Construction copies what rendering needs out of the beat and registers a computation that checks
 * the files again as they change. When the last one is drawable, that computation renders, unlocks
 * and then reports ready, in this order.
 */
#include "ui/touch-ui/widgets/BeatWaveforms.h"

#include "Dependencies.h"
#include "core/Envelope.h"
#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"

#include <filesystem>
#include <variant>

namespace Ui {

namespace {

using Core::TileParameterId;

// Null when the tile's sample is something other than a file, such as a live input; callers then
// skip the tile.
const std::filesystem::path* samplePath(const Core::BeatLibrary::Tile& tile) {
    return std::get_if<std::filesystem::path>(
        &Core::libraryValueOf<TileParameterId::Sample>(tile.tileParameters).value);
}

// Decoded files get their peaks while they decode; a recording is complete at once and gets them
// from a timer afterwards, so completion alone does not mean the picture can be drawn.
bool isDrawable(const Samples::SampleFile& file) {
    // The display data must cover every loaded sample: with 48000 samples loaded and peaks for
    // 40000 frames, the file is complete but not yet drawable.
    return file.isComplete() && file.getDisplayData()->getNumFrames() >= file.getNumLoadedSamples();
}

}  // namespace

SampleHold::SampleHold(Dependencies& dependencies, const Core::BeatLibrary::Beat& beat) {
    for (const auto& tile : beat.tiles) {
        if (const auto* path = samplePath(tile)) {
            const Samples::SampleFile& file = dependencies.getSampleLibrary()->get(*path);
            file.lock();
            // Stored even when another tile has the same file, so that the destructor's unlocks
            // match the locks one for one.
            m_files.push_back(&file);
        }
    }
}

SampleHold::~SampleHold() {
    for (const auto* file : m_files) {
        file->unlock();
    }
}

BeatWaveforms::BeatWaveforms(Dependencies& dependencies, const Core::BeatLibrary::Beat& beat, int width)
    : m_dependencies(&dependencies), m_width(width) {
    // Must precede the computation: with no sources collected, the loaded check would pass and the
    // object would turn ready with empty waveforms.
    collectSources(beat);
    m_computations.add([this] {
        if (!areAllSamplesLoaded()) {
            return;
        }
        // Rendering needs the file pointers that releasing clears, and ready comes last so that a
        // woken reader finds the finished waveforms. A beat without sample files passes straight
        // through with 36 empty vectors.
        renderWaveforms();
        releaseSamples();
        m_ready.set(true);
    });
}

BeatWaveforms::~BeatWaveforms() {
    // Drops the locks when destroyed before the samples were ready; after a render the pointers
    // are null and this does nothing.
    releaseSamples();
}

bool BeatWaveforms::peekIsReady() const {
    return Reactive::untracked([this] { return m_ready.get(); });
}

void BeatWaveforms::collectSources(const Core::BeatLibrary::Beat& beat) {
    for (unsigned long n = 0; n < kNumTiles; ++n) {
        const auto& tile = beat.tiles[n];
        Source& source = m_sources[n];
        if (const auto* path = samplePath(tile)) {
            source.file = &m_dependencies->getSampleLibrary()->get(*path);
            source.file->lock();
        }
        const auto& values = tile.tileParameters;
        // Copied by value, so the beat may go away once the constructor returns.
        source.reverse = Core::libraryValueOf<TileParameterId::Reverse>(values).value;
        source.envelope = {
            Core::libraryValueOf<TileParameterId::EnvelopeFadeInPos>(values).value,
            Core::libraryValueOf<TileParameterId::EnvelopeFadedInPos>(values).value,
            Core::libraryValueOf<TileParameterId::EnvelopeFadeOutPos>(values).value,
            Core::libraryValueOf<TileParameterId::EnvelopeFadedOutPos>(values).value,
            Core::libraryValueOf<TileParameterId::HitPoint>(values).value,
        };
    }
}

bool BeatWaveforms::areAllSamplesLoaded() const {
    for (const Source& source : m_sources) {
        // Stops at the first file still decoding: its change alone wakes the computation again.
        if (source.file && !isDrawable(*source.file)) {
            return false;
        }
    }
    return true;
}

void BeatWaveforms::releaseSamples() {
    for (Source& source : m_sources) {
        if (source.file) {
            source.file->unlock();
            source.file = nullptr;
        }
    }
}

void BeatWaveforms::renderWaveforms() {
    for (unsigned long n = 0; n < kNumTiles; ++n) {
        const Source& source = m_sources[n];
        if (!source.file) {
            continue;
        }
        const auto& e = source.envelope;
        // The stored positions are optional and are resolved against the file's length, so this
        // needs the final sample count. The order of `e` is the one collectSources fills in.
        const auto positions =
            Core::getSanitized(*m_dependencies, static_cast<long>(source.file->getNumLoadedSamples()), e[0],
                               e[1], e[2], e[3], e[4], source.reverse);
        m_waveforms[n] = Core::renderEnvelopedWaveform(
            *source.file->getDisplayData(), static_cast<unsigned long>(m_width), positions, source.reverse);
    }
}

}  // namespace Ui
