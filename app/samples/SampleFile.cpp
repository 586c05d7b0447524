/*
 * Loads one sample's frames and peak data into memory in one of two ways and tells reactive
 * readers on the main thread how far it has come. When decoding, the worker's callbacks fill a
 * buffer and store its size and capacity in atomics; a GLib timer reads these, keeps the shared
 * byte count current and takes the buffer over once the worker is done or the cap is passed. A new
 * recording is readable at once, while an encoder writes it and a second timer builds its peaks in
 * slices. A failed write leaves the frames with a pending take, and the sample stays locked until
 * they are on the card.
 */
#include "samples/SampleFile.h"

#include "samples/AudioFileDecoder.h"
#include "samples/AudioFileEncoder.h"
#include "samples/Growth.h"
#include "samples/PendingTake.h"
#include "samples/SampleDisplayData.h"
#include "tools/Log.h"

#include "reactive/Reactive.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace Samples {

namespace {

constexpr unsigned c_progressPeriodMs = 66;
constexpr unsigned c_feedPeriodMs = 13;
// One second of audio per tick: a 60 s take of 2,880,000 frames needs 60 ticks of 13 ms, so about
// 0.8 s at best, and the main loop runs in between.
constexpr unsigned long c_framesPerFeed = 48000;
constexpr unsigned long c_bytesPerFrame = sizeof(StereoFrame);

// One vector serves every sample that is not ready. It is not const, so a caller that wrote to it
// would change what all the others see.
const std::shared_ptr<Frames>& emptyFrames() {
    static const std::shared_ptr<Frames> empty = std::make_shared<Frames>();
    return empty;
}

// GLib sources must not let an exception through into C.
template <typename F>
bool guarded(const char* what, F&& f) noexcept {
    try {
        return f();
    } catch (const std::exception& e) {
        Tools::Log::error(what, e.what());
    } catch (...) {
        Tools::Log::error(what);
    }
    // False also removes the GLib timeout, so a tick that throws is the last one of its timer.
    return false;
}

}  // namespace

// The number in `progress` means nothing by itself: raising it tells readers that plain fields
// such as m_publishedFrames or the peak data have changed.
struct SampleFile::ReactiveState {
    Reactive::Var<bool> complete{false};
    Reactive::Var<int> progress{0};
    Reactive::Var<Storage> storage;
};

SampleFile::SampleFile(DecodeQueue& queue, const std::filesystem::path& path,
                       std::atomic<unsigned long>& usedUpBytes, unsigned long memoryCap)
    : m_usedUpBytes(usedUpBytes),
      m_memoryCap(memoryCap),
      m_audioData(std::make_shared<Frames>()),
      m_displayData(std::make_shared<SampleDisplayData>(usedUpBytes)),
      m_decodeBuffer(std::make_shared<Frames>()),
      m_reactive(std::make_unique<ReactiveState>()) {
    // The decoder first: should it throw, no timer is left behind pointing at a file never made.
    AudioFileDecoder::Options options;
    options.onLength = [this](unsigned long frames) { reserveFor(frames); };
    // The callback runs on the worker with a bare `this`, so the decoder has to be gone before the
    // buffers it writes to are released or handed over.
    m_decoder = std::make_unique<AudioFileDecoder>(
        queue, path, [this](Frames&& frames, bool last) { addSnippet(std::move(frames), last); },
        std::move(options));
    m_progressTimer = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SampleFile::onProgressTimer),
                                                     c_progressPeriodMs, Glib::PRIORITY_DEFAULT);
}

SampleFile::SampleFile(const std::filesystem::path& path, std::atomic<unsigned long>& usedUpBytes,
                       Frames&& frames)
    : m_usedUpBytes(usedUpBytes),
      m_audioData(std::make_shared<Frames>()),
      m_displayData(std::make_shared<SampleDisplayData>(usedUpBytes)),
      m_path(path),
      m_reactive(std::make_unique<ReactiveState>()) {
    // The frames are in place before the encoder's thread reads them; should the encoder not come
    // about, the caller keeps them.
    *m_audioData = std::move(frames);
    try {
        m_encoder = std::make_unique<AudioFileEncoder>(
            *this, path, m_audioData, [this](const std::string& failure) { onWritten(failure); });
    } catch (...) {
        frames = std::move(*m_audioData);
        throw;
    }
    const unsigned long count = m_audioData->size();
    m_displayData->reserve(count);
    // Spare room counts as well: 48,000 frames in a vector with room for 65,536 add 524,288 bytes.
    // The cap does not shorten a recording; its bytes only leave less room for later decodes.
    m_accountedFrames = m_audioData->capacity();
    m_usedUpBytes.fetch_add(c_bytesPerFrame * m_accountedFrames);
    m_publishedFrames = count;
    m_reactive->complete.set(true);
    m_feedTimer = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SampleFile::onFeedTimer),
                                                 c_feedPeriodMs, Glib::PRIORITY_DEFAULT);
    lock();
    m_heldUntilOnCard = true;
    m_reactive->storage.set(Storage{.state = Storage::State::Writing});
}

SampleFile::~SampleFile() {
    // Whatever a reader does when these values go away happens once, after the file is gone.
    Reactive::Deferrer scope;
    m_pending.reset();
    m_decoder.reset();
    // Takes back exactly what was added for the frames, which is why m_accountedFrames must follow
    // every change of the shared count.
    m_usedUpBytes.fetch_sub(c_bytesPerFrame * m_accountedFrames);
    m_feedTimer.disconnect();
    m_progressTimer.disconnect();
    m_reactive.reset();
    m_decodeBuffer.reset();
    m_encoder.reset();
    m_displayData.reset();
    m_audioData.reset();
}

bool SampleFile::isComplete() const {
    return m_reactive->complete.get();
}

std::shared_ptr<Frames> SampleFile::getAudioData() const {
    if (m_reactive->complete.get()) {
        return m_audioData;
    }
    if (m_decoder) {
        m_decoder->prioritize();
    }
    return emptyFrames();
}

std::shared_ptr<SampleDisplayData> SampleFile::getDisplayData() const {
    // The value is dropped; the read only makes the caller depend on progress, so that it looks
    // again when more peaks are there.
    m_reactive->progress.get();
    return m_displayData;
}

unsigned long SampleFile::getNumLoadedSamples() const {
    m_reactive->progress.get();
    return m_publishedFrames;
}

unsigned long SampleFile::getDuration() const {
    m_reactive->progress.get();
    // Multiplying first keeps the milliseconds: 72,001 frames give 1500, where dividing first
    // would give 1000.
    return m_publishedFrames * 1000 / 48000;
}

// Locks nest: after two calls it takes two unlocks before the library may drop the sample. The
// count is a plain int, so it belongs to the main thread.
void SampleFile::lock() const {
    ++m_lockCount;
}

void SampleFile::unlock() const {
    // An unmatched unlock must not leave the count below zero, where the next lock would not hold.
    if (m_lockCount > 0) {
        --m_lockCount;
    }
}

bool SampleFile::isLocked() const {
    return m_lockCount > 0;
}

Storage SampleFile::getStorage() const {
    return m_reactive->storage.get();
}

void SampleFile::onWritten(const std::string& failure) {
    if (failure.empty()) {
        onCard();
    } else {
        keepInMemory(failure, m_encoder->error(), m_encoder->keptFrames());
    }
}

// The take is whole in memory, and the musician's: it plays and prelistens from there until its file
// is whole on the card.
void SampleFile::keepInMemory(const std::string& failure, int error, std::uint64_t framesOnCard) {
    Tools::Log::error("Could not store the recording:",
                      failure + "; the whole take waits in memory until the card takes it");
    Reactive::Deferrer scope;
    m_reactive->storage.set(Storage{.state = Storage::State::InMemory,
                                    .framesOnCard = framesOnCard,
                                    .cardFull = error == ENOSPC || error == EDQUOT});
    // The pending take shares the frames instead of copying them, and its success ends in the same
    // onCard() as a first write that went well.
    m_pending = std::make_unique<PendingTake>(m_path, m_audioData, error, [this] { onCard(); });
}

void SampleFile::onCard() {
    Reactive::Deferrer scope;
    m_reactive->storage.set(Storage{.state = Storage::State::OnCard});
    // The flag is cleared as it is read, so a repeated call releases nothing and locks taken by
    // others stay untouched.
    if (std::exchange(m_heldUntilOnCard, false)) {
        unlock();
    }
}

std::optional<Tools::SaveOutcome> SampleFile::finishStoring() {
    // The encoder is finished first, because a failed write is what creates m_pending, which is
    // looked at next.
    if (m_encoder) {
        m_encoder->finish();
    }
    if (!m_pending || m_pending->finish()) {
        return std::nullopt;
    }
    return Tools::SaveOutcome{.path = m_path,
                              .onDisk = false,
                              .whyNot = Tools::format("the %.1f s take is only in memory: %s",
                                                      double(m_audioData->size()) / c_framesPerSecond,
                                                      m_pending->reason().c_str())};
}

// Runs on the decode worker, which alone touches the decode buffer until the decoder is gone.
// Reserves no more than the memory cap still allows, so that a long file is cut where the cap
// says rather than refused as a whole.
void SampleFile::reserveFor(unsigned long frames) {
    const unsigned long used = m_usedUpBytes.load();
    // The comparison keeps the unsigned difference from wrapping once the cap is passed. With
    // 8,000,000 bytes left there is room for 1,000,000 frames, so a file of 5,000,000 frames
    // reserves only that many.
    const unsigned long room = m_memoryCap > used ? (m_memoryCap - used) / c_bytesPerFrame : 0;
    const unsigned long wanted = std::min(frames + c_framesPerSecond, room);
    m_decodeBuffer->reserve(wanted);
    m_displayData->reserve(std::min(frames + c_framesPerSecond, wanted));
    m_decodedCapacity.store(m_decodeBuffer->capacity());
}

void SampleFile::addSnippet(Frames&& frames, bool last) {
    if (last) {
        trimSpare(*m_decodeBuffer);
        m_displayData->trim();
        m_decodedCapacity.store(m_decodeBuffer->capacity());
        // Set after trimming and after the final capacity, so that the main thread sees the flag
        // only together with its final values.
        m_finished.store(true);
        return;
    }
    m_displayData->addSnippet(frames);
    Samples::reserveFor(*m_decodeBuffer, frames.size(), c_framesPerSecond);
    m_decodeBuffer->insert(m_decodeBuffer->end(), frames.begin(), frames.end());
    m_decodedCapacity.store(m_decodeBuffer->capacity());
    // Stored last: by the time the timer announces these frames, their peaks are already in the
    // display data.
    m_decodedFrames.store(m_decodeBuffer->size());
}

bool SampleFile::onProgressTimer() noexcept {
    return guarded("SampleFile: progress failed:", [this] { return publishProgress(); });
}

bool SampleFile::onFeedTimer() noexcept {
    return guarded("SampleFile: feeding peak data failed:", [this] { return feedDisplayData(); });
}

bool SampleFile::publishProgress() {
    Reactive::Deferrer scope;
    // Counted before the cap is checked, so that the check includes what the worker has allocated
    // since the last tick.
    account(m_decodedCapacity.load());
    const unsigned long decoded = m_decodedFrames.load();
    if (decoded != m_publishedFrames) {
        m_publishedFrames = decoded;
        m_reactive->progress.modify([](int& p) { ++p; });
    }
    // The count is shared by the library, so growth elsewhere can end this decode too. What has
    // been decoded up to then becomes the whole sample.
    if (!m_finished.load() && m_usedUpBytes.load() > m_memoryCap) {
        m_decoder.reset();
        publishFinished();
        return false;
    }
    if (m_finished.load()) {
        publishFinished();
        return false;
    }
    return true;
}

void SampleFile::publishFinished() {
    // Once the decoder is gone the worker no longer touches the buffer, so it can change hands.
    m_decoder.reset();
    m_audioData = m_decodeBuffer;
    // Capacity and size are read again from the buffer itself, as the worker may have added frames
    // after the atomics were last read.
    account(m_decodeBuffer->capacity());
    m_publishedFrames = m_decodeBuffer->size();
    m_reactive->complete.set(true);
    m_reactive->progress.modify([](int& p) { ++p; });
}

void SampleFile::account(unsigned long capacity) {
    if (capacity >= m_accountedFrames) {
        m_usedUpBytes.fetch_add(c_bytesPerFrame * (capacity - m_accountedFrames));
    } else {
        m_usedUpBytes.fetch_sub(c_bytesPerFrame * (m_accountedFrames - capacity));
    }
    m_accountedFrames = capacity;
}

bool SampleFile::feedDisplayData() {
    const Frames& frames = *m_audioData;
    // The last slice is shorter: 100,000 frames go in as 48,000, 48,000 and 4,000, and the third
    // tick returns false. An empty recording takes one tick with an empty slice.
    const unsigned long n =
        std::min(c_framesPerFeed, static_cast<unsigned long>(frames.size()) - m_feedPosition);
    Frames snippet(frames.begin() + static_cast<long>(m_feedPosition),
                   frames.begin() + static_cast<long>(m_feedPosition + n));
    m_displayData->addSnippet(snippet);
    m_feedPosition += n;
    m_reactive->progress.modify([](int& p) { ++p; });
    return m_feedPosition < frames.size();
}

}  // namespace Samples
