#pragma once

#include "samples/StereoFrame.h"
#include "tools/SaveOutcome.h"

#include <sigc++/connection.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Samples {
class DecodeQueue;
class SampleDisplayData;
class AudioFileDecoder;
class AudioFileEncoder;
class PendingTake;

using Frames = std::vector<StereoFrame>;

// Where a sample stands with its file. A file decoded from disk is on the card; a new recording is
// written, and one that the card did not take whole waits in memory until it does.
struct Storage {
    enum class State { Writing, OnCard, InMemory };
    State state = State::OnCard;
    // While in memory: the frames of the take that its file on the card holds (0 when there is no
    // file), and whether the card refused it for want of room.
    std::uint64_t framesOnCard = 0;
    bool cardFull = false;

    bool operator==(const Storage&) const = default;
};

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

    // A new recording: complete at once, written to `path` as FLAC in the background. A take that
    // the card does not take whole (a full card, most of all) is said once, stays in memory,
    // locked in the library so that nothing evicts it, and is written again, whole, once the card
    // has room (`PendingTake`); it is unlocked once its file is whole on the card. A folder of the
    // path that is not there yet is made first.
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

    // Reactive.
    Storage getStorage() const;
    // At exit: a take still being written is written to its end, one in memory has its last
    // attempt; what is then still not on the card, for the exit to say.
    std::optional<Tools::SaveOutcome> finishStoring();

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
    void onWritten(const std::string& failure);
    void keepInMemory(const std::string& failure, int error, std::uint64_t framesOnCard);
    void onCard();

    std::atomic<unsigned long>& m_usedUpBytes;
    unsigned long m_memoryCap = c_defaultMemoryCap;
    mutable int m_lockCount = 0;
    std::shared_ptr<Frames> m_audioData;
    std::shared_ptr<SampleDisplayData> m_displayData;
    std::unique_ptr<AudioFileDecoder> m_decoder;
    std::unique_ptr<AudioFileEncoder> m_encoder;
    // A new recording's file, and what writes the take again while the card has not got it whole.
    std::filesystem::path m_path;
    std::unique_ptr<PendingTake> m_pending;
    // The lock a new recording holds on itself until its file is whole on the card.
    bool m_heldUntilOnCard = false;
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
