#pragma once

#include "samples/StereoFrame.h"

#include <sigc++/connection.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace Samples {
class DecodeQueue;
class SampleDisplayData;
class AudioFileDecoder;
class AudioFileEncoder;

using Frames = std::vector<StereoFrame>;

// The decoded audio of one sample file: either decoded in the background from disk or a new
// recording that is complete at once and written to disk as FLAC. Main thread only, except for
// the decode callback.
class SampleFile {
public:
    // The library-wide memory cap for decoded frames and peak bytes.
    static constexpr unsigned long c_defaultMemoryCap = 1UL << 31;

    // A file to decode; its job is queued at once.
    SampleFile(DecodeQueue& queue, const std::filesystem::path& path, std::atomic<unsigned long>& usedUpBytes,
               unsigned long memoryCap = c_defaultMemoryCap);

    // A new recording: complete at once, written to `path` as FLAC in the background.
    // Throws std::runtime_error when the FLAC file cannot be opened.
    SampleFile(const std::filesystem::path& path, std::atomic<unsigned long>& usedUpBytes, Frames&& frames);

    ~SampleFile();

    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    // Reactive reads.
    bool isComplete() const;
    // The whole audio once complete; until then a shared empty vector (and the decode job moves
    // to the front of the queue).
    std::shared_ptr<Frames> getAudioData() const;  // shared read-only with the audio engine
    std::shared_ptr<SampleDisplayData> getDisplayData() const;
    unsigned long getNumLoadedSamples() const;
    unsigned long getDuration() const;  // milliseconds, rounded down

    void lock() const;
    void unlock() const;
    bool isLocked() const;

private:
    struct ReactiveState;

    void addSnippet(Frames&& frames, bool last);
    void reserveFor(unsigned long frames);
    bool publishProgress();
    // Counts a decode buffer of `capacity` frames in the memory cap instead of the last count.
    void account(unsigned long capacity);
    void publishFinished();
    bool feedDisplayData();
    bool onProgressTimer() noexcept;
    bool onFeedTimer() noexcept;

    std::atomic<unsigned long>& m_usedUpBytes;
    unsigned long m_memoryCap = c_defaultMemoryCap;
    mutable int m_lockCount = 0;
    std::shared_ptr<Frames> m_audioData;
    std::shared_ptr<SampleDisplayData> m_displayData;
    std::unique_ptr<AudioFileDecoder> m_decoder;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    std::shared_ptr<Frames> m_decodeBuffer;
    std::atomic<unsigned long> m_decodedFrames{0};
    // Capacity of the decode buffer: the memory cap counts what is allocated, not what is filled.
    std::atomic<unsigned long> m_decodedCapacity{0};
    std::atomic<bool> m_finished{false};
    unsigned long m_publishedFrames = 0;
    unsigned long m_accountedFrames = 0;  // capacity, in frames, counted in m_usedUpBytes
    unsigned long m_feedPosition = 0;
    sigc::connection m_feedTimer;
    sigc::connection m_progressTimer;
    std::unique_ptr<ReactiveState> m_reactive;
};
}  // namespace Samples
