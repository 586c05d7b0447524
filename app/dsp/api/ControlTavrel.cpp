#include "dsp/api/ControlTavrel.h"

#include "dsp/AudioKernel.h"
#include "dsp/processor/Processor.h"
#include "samples/FlacFileWriter.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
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

std::unique_ptr<Tools::BackgroundJob> Tavrel::startRecording(const std::filesystem::path& path,
                                                             unsigned long preRollFrames) {
    return std::make_unique<Tools::BackgroundJob>(
        [this, path, preRollFrames](const std::atomic<bool>& cancelled) {
            record(path, preRollFrames, cancelled);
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

std::unique_ptr<Tools::BackgroundJob> Tavrel::bounce(AudioKernel* kernel, const std::filesystem::path& path) {
    std::unique_ptr<AudioKernel> owned(kernel);
    clearLiveSharedParts(*owned);
    // A std::function must be copyable, so the kernel travels in a shared holder and moves out of it
    // exactly once, on the job's thread.
    auto holder = std::make_shared<std::unique_ptr<AudioKernel>>(std::move(owned));
    return std::make_unique<Tools::BackgroundJob>([this, holder, path](const std::atomic<bool>& cancelled) {
        renderBounce(std::move(*holder), path, cancelled);
    });
}

void Tavrel::record(const std::filesystem::path& path, unsigned long preRollFrames,
                    const std::atomic<bool>& cancelled) {
    Samples::FlacFileWriter writer(path);
    if (writer.openError() != 0) {
        throw std::runtime_error(
            Tools::format("could not start recording to %s - is the directory writable?", path.c_str()));
    }
    // The stream's header is written as the file opens: a card already full refuses it here.
    if (!writer.isOpen()) {
        throw std::runtime_error(writer.failure());
    }
    std::exception_ptr failure;
    try {
        pumpRingInto(
            [&writer](const Samples::StereoFrame* frames, unsigned long count) {
                if (!writer.write(frames, count)) {
                    throw std::runtime_error(writer.failure());
                }
            },
            preRollFrames, cancelled);
    } catch (...) {
        failure = std::current_exception();
    }
    // However the take ended, what reached the file is synced; a file without audio is gone.
    const bool finished = writer.finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!finished) {
        throw std::runtime_error(writer.failure());
    }
}

void Tavrel::pumpRingInto(const Take& take, unsigned long preRollFrames, const std::atomic<bool>& cancelled) {
    OutputRing& ring = m_processor.getRing();
    constexpr std::uint64_t kRing = OutputRing::kFrames;
    Samples::StereoFrame chunk[kChunkFrames] = {};

    const std::uint64_t start = ring.writeCount.load(std::memory_order_acquire);
    std::uint64_t read = start > preRollFrames ? start - preRollFrames : 0;
    ring.readCount.store(read, std::memory_order_release);

    while (!cancelled.load(std::memory_order_acquire)) {
        const std::uint64_t written = ring.writeCount.load(std::memory_order_acquire);
        if (written - read > kRing) {
            // The slots from here on were already overwritten: go on with the oldest frame the ring
            // still holds rather than record a second of wrong audio.
            const std::uint64_t oldest = written - kRing;
            Tools::Log::warning("The recording fell behind the audio engine; skipped", oldest - read,
                                "frames");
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
        read += n;
        ring.readCount.store(read, std::memory_order_release);
        take(chunk, n);
    }
}

void Tavrel::renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                          const std::atomic<bool>& cancelled) {
    auto recording = startRecording(path, OutputRing::kFrames);
    std::int64_t total = 0;
    for (const auto& tile : kernel->tiles) {
        total = std::max(total, tile.loopLength);
    }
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
