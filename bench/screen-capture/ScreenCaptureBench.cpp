// What the audio thread pays for the screencast per period, and what each captured frame costs the
// main loop: the top-layer blend and the row copy of a 1280 x 800 screen (a frame lasts 16 ms).
#include "support/TempDir.h"
#include "support/allocation/AllocationCounter.h"
#include "tools/ScreenRecorder.h"
#include "ui/touch-ui/screen/ScreenCapture.h"

#include <benchmark/benchmark.h>
#include <lvgl.h>

#include <array>
#include <vector>

namespace {

void BM_PushAudioWhileNotRecording(benchmark::State& state) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    std::array<float, 512> block{};
    // Created after the recorder, so that the allocations of its construction stay out of the
    // count.
    TestSupport::AllocationCounter counter;
    for (auto _ : state) {
        recorder.pushAudio(block.data(), 256);
        benchmark::ClobberMemory();
    }
    // The total for the run, not divided by the iterations.
    state.counters["allocations"] = double(counter.count());
}
BENCHMARK(BM_PushAudioWhileNotRecording);

void BM_PushAudioWhileRecording(benchmark::State& state) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    recorder.setRecording(true);
    std::vector<unsigned char> frame(64 * 48 * 4, 0x80);
    // The single small video frame goes in before the loop, which leaves only audio pushes in the
    // timed part.
    recorder.pushVideoFrame(frame.data(), 64, 48, 64 * 4);
    std::array<float, 512> block{};
    for (auto _ : state) {
        recorder.pushAudio(block.data(), 256);
    }
    state.SetItemsProcessed(state.iterations() * 256);
    recorder.stop();
}
// A fixed count limits what is recorded to 2,000 blocks of 256.
BENCHMARK(BM_PushAudioWhileRecording)->Iterations(2000);

// Owns LVGL's setup and two draw buffers of equal size. The library must be initialised before the
// buffers are created and shut down only after they are destroyed.
struct Buffers {
    Buffers() {
        lv_init();
        screen = lv_draw_buf_create(1280, 800, LV_COLOR_FORMAT_ARGB8888, 0);
        top = lv_draw_buf_create(1280, 800, LV_COLOR_FORMAT_ARGB8888, 0);
        for (std::uint32_t i = 0; i < top->data_size; ++i) {
            // Each fourth byte is a pixel's alpha. Here these run 21, 49, 77 and so on modulo 256,
            // always one more than a multiple of four, so no top pixel is fully transparent or
            // fully opaque.
            top->data[i] = std::uint8_t(i * 7);
            screen->data[i] = std::uint8_t(i * 3);
        }
    }
    ~Buffers() {
        lv_draw_buf_destroy(top);
        lv_draw_buf_destroy(screen);
        lv_deinit();
    }
    lv_draw_buf_t* screen;
    lv_draw_buf_t* top;
};

void BM_BlendTopLayer1280x800(benchmark::State& state) {
    Buffers buffers;
    for (auto _ : state) {
        Ui::ScreenCapture::blendTopLayer(*buffers.screen, *buffers.top);
        benchmark::ClobberMemory();
    }
    // Counts one layer, 4,096,000 bytes per blend, not both.
    state.SetBytesProcessed(state.iterations() * 1280 * 800 * 4);
}
BENCHMARK(BM_BlendTopLayer1280x800)->Unit(benchmark::kMillisecond);

void BM_CopyRows1280x800(benchmark::State& state) {
    // Source rows are 5,184 bytes apart but hold 5,120 bytes of pixels, while the destination has
    // no padding. The rows therefore can't be copied as one block, and the throughput counts
    // pixels only.
    std::vector<unsigned char> source(std::size_t(1280 * 4 + 64) * 800, 0x55);
    std::vector<unsigned char> destination(std::size_t(1280) * 800 * 4);
    for (auto _ : state) {
        Tools::ScreenRecorder::copyRows(destination.data(), source.data(), 1280, 800, 1280 * 4 + 64);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1280 * 800 * 4);
}
BENCHMARK(BM_CopyRows1280x800)->Unit(benchmark::kMillisecond);

}  // namespace
