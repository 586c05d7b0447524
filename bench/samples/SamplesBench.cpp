/*
 * Measures rendering and filling the peak data of samples, and decoding WAV files. The render
 * benchmarks share pyramids from a process-wide cache, so the first one to ask for a length builds
 * it before its timed loop and later ones reuse it. The snippet benchmark grows data of its own
 * instead. Both decoding benchmarks first write a WAV; one counts the frames its callback
 * receives, the other runs the main loop until a sample file is complete and compares resident
 * memory with the counted bytes.
 */
#include "samples/AudioFileDecoder.h"
#include "samples/DecodeQueue.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"
#include "support/MainLoop.h"
#include "support/ProcessMemory.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>

namespace {

using Samples::SampleDisplayData;
using Samples::StereoFrame;

// The fixed seed gives the same frames on every call, so runs stay comparable. Values lie in [-1,
// 1), and the braces draw the first channel before the second.
std::vector<StereoFrame> noise(size_t n) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<StereoFrame> frames(n);
    for (auto& f : frames) {
        f = {value(random), value(random)};
    }
    return frames;
}

// One pyramid per length, built once: an hour is 172.8 million frames (about 350 MB of peaks).
const SampleDisplayData& pyramid(size_t frames) {
    // Declared before the cache and so destroyed after it: the cached objects are constructed with
    // this counter.
    static std::atomic<unsigned long> bytes{0};
    static std::map<size_t, std::unique_ptr<SampleDisplayData>> cache;
    auto& entry = cache[frames];
    if (!entry) {
        entry = std::make_unique<SampleDisplayData>(bytes);
        const auto chunk = noise(48000);
        std::vector<StereoFrame> part;
        // The same 48,000 noise frames are repeated, the last part cut to fit: 100,000 frames are
        // added as 48,000, 48,000 and 4,000. The step reads part.size() after the body has
        // refilled it.
        for (size_t done = 0; done < frames; done += part.size()) {
            part.assign(chunk.begin(),
                        chunk.begin() + static_cast<long>(std::min<size_t>(48000, frames - done)));
            entry->addSnippet(part);
        }
    }
    return *entry;
}

// Render the whole sample at a screen width; the per-pixel cost must not depend on the length.
void BM_RenderWholeSample(benchmark::State& state) {
    const size_t frames = static_cast<size_t>(state.range(0));
    const unsigned long width = static_cast<unsigned long>(state.range(1));
    const auto& data = pyramid(frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.render(width, 0, 0.0, false));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width));
    // Rate and invert together give time per pixel: 1,000 iterations at width 800 in 8 ms are
    // 800,000 pixels, or 10 ns each.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(width),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The first three rows vary the length at width 800; the last two vary the width at one hour.
BENCHMARK(BM_RenderWholeSample)
    ->ArgNames({"frames", "width"})
    ->Args({48000, 800})
    ->Args({48000 * 60, 800})
    ->Args({48000 * 3600, 800})
    ->Args({48000 * 3600, 1280})
    ->Args({48000 * 3600, 320})
    ->Unit(benchmark::kMicrosecond);

// Zoomed in four times, somewhere in the middle, mirrored: the waveform view while scrolling.
void BM_RenderZoomedEnveloped(benchmark::State& state) {
    const size_t frames = static_cast<size_t>(state.range(0));
    const auto& data = pyramid(frames);
    // The range ends at 1/3 + 1/4 = 7/12 of the sample, so it stays inside. For one minute it runs
    // from frame 960,000 to 1,680,000.
    const int64_t start = static_cast<int64_t>(frames / 3);
    const int64_t end = start + static_cast<int64_t>(frames / 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.renderEnveloped(800, start, end, true));
    }
    state.SetItemsProcessed(state.iterations() * 800);
}
BENCHMARK(BM_RenderZoomedEnveloped)->Arg(48000 * 60)->Arg(48000 * 3600)->Unit(benchmark::kMicrosecond);

// Feeding peak data in decoder-sized snippets onto an already long sample.
void BM_AddSnippet(benchmark::State& state) {
    const size_t snippet = static_cast<size_t>(state.range(0));
    const auto frames = noise(snippet);
    std::atomic<unsigned long> bytes{0};
    auto data = std::make_unique<SampleDisplayData>(bytes);
    size_t total = 0;
    for (auto _ : state) {
        data->addSnippet(frames);
        total += snippet;
        // Starting afresh past ten minutes of frames bounds the memory, however many iterations
        // run. With 48,000-frame snippets that happens after the 601st. Freeing the old data and
        // creating the new is left out of the time.
        if (total > 48000 * 600) {
            state.PauseTiming();
            data = std::make_unique<SampleDisplayData>(bytes);
            total = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(snippet));
}
BENCHMARK(BM_AddSnippet)->Arg(1024)->Arg(4096)->Arg(48000);

// A one-minute 48 kHz stereo WAV through the whole decoder (file, pipeline, snippets).
void BM_DecodeOneMinuteWav(benchmark::State& state) {
    // The process id keeps benchmark processes running side by side from sharing a file.
    auto path =
        std::filesystem::temp_directory_path() / ("samples_bench_" + std::to_string(getpid()) + ".wav");
    TestSupport::writeWav(path, 48000, 2, 48000 * 60, [](size_t i, unsigned) {
        return static_cast<int16_t>(16000 *
                                    std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / 48000));
    });
    Samples::DecodeQueue queue;
    size_t frames = 0;
    for (auto _ : state) {
        // Declared before the decoder, whose callback refers to them, so they outlive it in each
        // iteration.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        frames = 0;
        Samples::AudioFileDecoder decoder(queue, path, [&](std::vector<StereoFrame>&& snippet, bool last) {
            std::lock_guard lock(mutex);
            frames += snippet.size();
            // Notifying under the lock keeps the waiting thread from going on to destroy the
            // condition variable while notify_all is still using it.
            if (last) {
                finished = true;
                done.notify_all();
            }
        });
        // Declared after the decoder and so released before the decoder is destroyed; a callback
        // still waiting for the mutex can then finish.
        std::unique_lock lock(mutex);
        // The predicate also covers a last snippet that arrived before the wait began.
        done.wait(lock, [&] { return finished; });
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
    state.counters["frames"] = static_cast<double>(frames);
}
// Real time, because this thread sleeps while the decoding happens elsewhere, and its CPU time
// would miss that work.
BENCHMARK(BM_DecodeOneMinuteWav)->Unit(benchmark::kMillisecond)->UseRealTime();

// A one-hour 48 kHz stereo WAV decoded into a sample file: how far the memory the process really
// takes while decoding exceeds what the library's memory cap counts for the file.
void BM_OneHourWavPeakMemoryOverCounted(benchmark::State& state) {
    constexpr size_t kFrames = 48000UL * 3600;
    TestSupport::TempDir dir;
    const auto path = dir / "hour.wav";
    // An integer pattern from 0 to 16383 is cheap to generate for an hour of frames.
    TestSupport::writeWav(path, 48000, 2, kFrames, [](size_t i, unsigned channel) {
        return static_cast<int16_t>((i * 7 + channel) & 0x3fff);
    });
    for (auto _ : state) {
        std::atomic<unsigned long> counted{0};
        Samples::DecodeQueue queue;
        // The reset comes after the WAV is written and before the baseline is read, so that
        // earlier peaks don't count as decoding.
        TestSupport::resetPeakResident();
        const double before = static_cast<double>(TestSupport::residentBytes());
        const auto start = std::chrono::steady_clock::now();
        double countedBytes = 0;
        {
            Samples::SampleFile file(queue, path, counted);
            TestSupport::runMainLoopUntil([&] { return file.isComplete(); }, std::chrono::minutes(10));
            state.counters["seconds"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.counters["frames"] = static_cast<double>(file.getNumLoadedSamples());
            // Read while the file still exists, since the closing brace destroys it.
            countedBytes = static_cast<double>(counted.load());
        }
        // Read once the file is gone too: the peak holds the whole decode.
        const double peak = static_cast<double>(TestSupport::peakResidentBytes()) - before;
        state.counters["counted_MB"] = countedBytes / 1e6;
        state.counters["peak_MB"] = peak / 1e6;
        // A baseline of 100 MB, a peak of 520 MB and 400 MB counted give 420 / 400 = 1.05.
        state.counters["peak_over_counted"] = peak / countedBytes;
    }
}
// One pass is enough, and each pass would overwrite the counters of the one before.
BENCHMARK(BM_OneHourWavPeakMemoryOverCounted)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
