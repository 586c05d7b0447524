#include "dsp/api/ControlTavrel.h"

#include "dsp/AudioKernel.h"
#include "dsp/api/RecordingQueue.h"
#include "dsp/processor/Processor.h"
#include "samples/FlacFileWriter.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace Dsp::Api::Control {
namespace {
using namespace std::chrono_literals;
}  // namespace

Tavrel::Tavrel(Processor& processor) : m_processor(processor) {}

void Tavrel::takeAudioKernel(AudioKernel* kernel) {
    m_processor.set(kernel);
}

std::unique_ptr<AudioKernel> Tavrel::takeSpareKernel() {
    return m_processor.takeSpareKernel();
}

std::unique_ptr<RecordingJob> Tavrel::startRecording(const std::filesystem::path& path,
                                                     unsigned long preRollFrames) {
    return startTake(path, preRollFrames, TakeKind{.name = "Recording", .noun = "recording", .frames = 0},
                     std::make_shared<RecordingJob::Report>());
}

std::unique_ptr<RecordingJob> Tavrel::startTake(const std::filesystem::path& path,
                                                unsigned long preRollFrames, const TakeKind& kind,
                                                std::shared_ptr<RecordingJob::Report> report) {
    return std::make_unique<RecordingJob>(
        report, [this, path, preRollFrames, kind, report](const std::atomic<bool>& cancelled) {
            record(path, preRollFrames, cancelled, kind, *report);
        });
}

void Tavrel::clearLiveSharedParts(AudioKernel& kernel) {
    kernel.prelisten = std::monostate{};
    kernel.recordingTarget = ::Recorder::Nothing{};
    kernel.monitoring = false;
    kernel.clockOutPositions.clear();
    kernel.clockSyncClient = false;
    kernel.firstTap.reset();
}

std::unique_ptr<RecordingJob> Tavrel::bounce(AudioKernel* kernel, const std::filesystem::path& path) {
    std::unique_ptr<AudioKernel> owned(kernel);
    clearLiveSharedParts(*owned);
    // A std::function must be copyable, so the kernel travels in a shared holder and moves out of it
    // exactly once, on the job's thread.
    auto holder = std::make_shared<std::unique_ptr<AudioKernel>>(std::move(owned));
    // The bounce's own recording reports what became of the take into the bounce's report.
    auto report = std::make_shared<RecordingJob::Report>();
    return std::make_unique<RecordingJob>(report,
                                          [this, holder, path, report](const std::atomic<bool>& cancelled) {
                                              renderBounce(std::move(*holder), path, cancelled, report);
                                          });
}

namespace {
TakeOutcome::Failure failureOf(const Samples::FlacFileWriter& file) {
    if (file.openError() != 0) {
        return TakeOutcome::Failure::NotStarted;
    }
    const int error = file.error();
    return error == ENOSPC || error == EDQUOT ? TakeOutcome::Failure::CardFull
                                              : TakeOutcome::Failure::WriteFailed;
}

// Drains the queue into a new file at `path` until the queue is closed and empty or the file
// fails, then finishes the file. On a thread of its own: opening and every write may wait for the
// card as long as it stalls.
void writeQueue(RecordingQueue& queue, std::optional<Samples::FlacFileWriter>& file,
                const std::filesystem::path& path) {
    file.emplace(path);
    if (file->isOpen()) {
        for (auto frames = queue.front(Tavrel::kChunkFrames); !frames.empty();
             frames = queue.front(Tavrel::kChunkFrames)) {
            if (!file->write(frames.data(), frames.size())) {
                break;
            }
            queue.pop(frames.size());
        }
    }
    // However the take ended, what reached the file is synced; a file without audio is gone.
    file->finish();
}
}  // namespace

const std::atomic<bool> Tavrel::kNeverEnded{false};

void Tavrel::record(const std::filesystem::path& path, unsigned long preRollFrames,
                    const std::atomic<bool>& cancelled, const TakeKind& kind, RecordingJob::Report& report) {
    RecordingQueue queue(m_queueFrames.load(std::memory_order_relaxed));
    std::optional<Samples::FlacFileWriter> file;
    std::atomic<bool> fileEnded{false};
    bool broken = false;
    std::thread writer([&] {
        try {
            writeQueue(queue, file, path);
        } catch (const std::exception& e) {
            broken = true;
            Tools::Log::error(std::string(kind.name) + " could not be written:", e.what());
        } catch (...) {
            broken = true;
            Tools::Log::error(std::string(kind.name) + " could not be written:", "unknown exception");
        }
        fileEnded.store(true, std::memory_order_release);
    });
    // However the pump ends, the writer gets the rest of the queue and is waited for.
    struct Closing {
        RecordingQueue& queue;
        std::thread& writer;
        ~Closing() {
            queue.close();
            writer.join();
        }
    };
    std::uint64_t taken = 0;
    std::uint64_t lost = 0;
    {
        Closing closing{queue, writer};
        lost = pumpRingInto(
            [&queue, &taken](const Samples::StereoFrame* frames, unsigned long count) {
                const std::size_t pushed = queue.push(frames, count);
                taken += pushed;
                return pushed;
            },
            preRollFrames, cancelled, fileEnded);
    }

    const std::uint64_t length = kind.frames != 0 ? kind.frames : taken;
    const bool failed = file && !file->failure().empty();
    TakeOutcome outcome{.failure = failed            ? failureOf(*file)
                                   : broken || !file ? TakeOutcome::Failure::WriteFailed
                                                     : TakeOutcome::Failure::None,
                        .keptFrames = file ? file->keptFrames() : 0,
                        .takeFrames = length,
                        .lostFrames = lost};
    report.change([&](TakeOutcome& reported) { reported = outcome; });
    // A writer that broke without a failure of the file has said why itself.
    if (!failed) {
        return;
    }
    const std::string why =
        outcome.failure == TakeOutcome::Failure::NotStarted
            ? Tools::format("could not start recording to %s - is the directory writable?", path.c_str())
            : file->failure(length, kind.noun);
    Tools::Log::error(std::string(kind.name) + " failed:", why);
}

std::uint64_t Tavrel::pumpRingInto(const Take& take, unsigned long preRollFrames,
                                   const std::atomic<bool>& cancelled, const std::atomic<bool>& ended) {
    OutputRing& ring = m_processor.getRing();
    constexpr std::uint64_t kRing = OutputRing::kFrames;
    Samples::StereoFrame chunk[kChunkFrames] = {};

    const std::uint64_t start = ring.writeCount.load(std::memory_order_acquire);
    std::uint64_t read = start > preRollFrames ? start - preRollFrames : 0;
    ring.readCount.store(read, std::memory_order_release);

    std::uint64_t lostToTheCard = 0;
    // Skipped frames not said yet, and whether the take refused frames since they were last said:
    // then it was its queue, full behind a stalled card, that held the ring back.
    std::uint64_t unsaid = 0;
    bool held = false;
    const auto say = [&] {
        if (unsaid == 0) {
            return;
        }
        if (held) {
            lostToTheCard += unsaid;
            Tools::Log::warning(
                Tools::format("The card held the recording up for longer than its queue holds; "
                              "lost %llu frames (%.1f s)",
                              static_cast<unsigned long long>(unsaid), double(unsaid) / 48000));
        } else {
            Tools::Log::warning("The recording fell behind the audio engine; skipped", unsaid, "frames");
        }
        unsaid = 0;
    };
    while (!cancelled.load(std::memory_order_acquire) && !ended.load(std::memory_order_acquire)) {
        const std::uint64_t written = ring.writeCount.load(std::memory_order_acquire);
        if (written - read > kRing) {
            // The slots from here on were already overwritten: go on with the oldest frame the ring
            // still holds rather than record a second of wrong audio.
            const std::uint64_t oldest = written - kRing;
            unsaid += oldest - read;
            read = oldest;
            ring.readCount.store(read, std::memory_order_release);
        }
        const std::uint64_t n = std::min({written - read, std::uint64_t{kChunkFrames}, kRing - read % kRing});
        if (n == 0) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        std::memcpy(chunk, &ring.frames[read % kRing], n * sizeof(Samples::StereoFrame));
        // The writer may have lapped us while we copied; then part of the chunk is newer audio.
        if (ring.writeCount.load(std::memory_order_acquire) - read > kRing) {
            continue;
        }
        const std::size_t taken = take(chunk, n);
        read += taken;
        ring.readCount.store(read, std::memory_order_release);
        if (taken < n) {
            // No room: the frames wait in the ring, which gives the card a second more.
            held = true;
            std::this_thread::sleep_for(10ms);
            continue;
        }
        say();
        held = false;
    }
    say();
    return lostToTheCard;
}

void Tavrel::renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                          const std::atomic<bool>& cancelled,
                          const std::shared_ptr<RecordingJob::Report>& report) {
    std::int64_t total = 0;
    for (const auto& tile : kernel->tiles) {
        total = std::max(total, tile.loopLength);
    }
    // Told by its own length, not by what was rendered when the card cut it.
    auto recording = startTake(
        path, OutputRing::kFrames,
        TakeKind{.name = "Bounce", .noun = "bounce", .frames = static_cast<std::uint64_t>(total)}, report);
    takeAudioKernel(kernel.release());

    OutputRing& ring = m_processor.getRing();
    const InFrame silence{};
    std::int64_t remaining = total;
    bool drain = true;
    for (;;) {
        if (cancelled.load(std::memory_order_acquire)) {
            drain = remaining == 0;
            break;
        }
        if (remaining == 0) {
            break;
        }
        if (recording->isDone()) {
            drain = false;
            break;
        }
        if (ring.writeCount.load(std::memory_order_relaxed) -
                ring.readCount.load(std::memory_order_acquire) >=
            OutputRing::kFrames) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        m_processor.doAudio(silence, 0, std::nullopt);
        --remaining;
    }

    if (drain) {
        while (ring.readCount.load(std::memory_order_acquire) !=
                   ring.writeCount.load(std::memory_order_relaxed) &&
               !cancelled.load(std::memory_order_acquire) && !recording->isDone()) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(200ms);
    }
    recording.reset();
}

}  // namespace Dsp::Api::Control
