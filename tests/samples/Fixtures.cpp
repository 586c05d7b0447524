/*
 * Produces audio files for tests, decodes them into memory and turns the main loop while a test
 * waits. decodeFile blocks on a condition variable without running the main loop, so it shares its
 * result under a mutex with whichever thread calls back. The pump functions instead dispatch main
 * loop work on the calling thread, between short sleeps.
 */
#include "Fixtures.h"

#include "samples/AudioFileDecoder.h"
#include "samples/DecodeQueue.h"
#include "support/WavFile.h"

#include <glibmm/main.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace SamplesTest {

// The phase comes straight from the frame number, so no error builds up. Frame 100 of 440 Hz at
// 48000 is 0.9167 turns, whose sine is -0.5; amplitude 0.5 makes it -0.25.
float sine(double frequency, size_t frame, unsigned rate, float amplitude) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * frame / rate));
}

void writeWav(const std::filesystem::path& path, unsigned rate, unsigned channels, size_t frames,
              const std::function<float(size_t, unsigned)>& sample) {
    TestSupport::writeWav(path, rate, channels, frames, [&](size_t frame, unsigned channel) {
        // Clamped before scaling, as 1.5 would become about 49150, beyond int16_t.
        const float v = std::clamp(sample(frame, channel), -1.0f, 1.0f);
        return static_cast<int16_t>(std::lrint(v * 32767.0f));
    });
}

bool writeEncoded(const std::filesystem::path& path, const std::string& encoder, size_t frames) {
    gst_init(nullptr, nullptr);
    // 1000 buffers of frames/1000 would round; one exact buffer count instead.
    std::string description =
        "audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=" + std::to_string(frames) +
        " num-buffers=1 ! audio/x-raw,format=F32LE,rate=48000,channels=2 ! "
        "audioconvert ! " +
        encoder + " ! filesink name=out";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        g_error_free(error);
        // gst_parse_launch can return a partly built pipeline along with an error, so both are
        // released.
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(G_OBJECT(sink), "location", path.c_str(), nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // A null message means the 20 seconds ran out, which counts as failure.
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

Decoded decodeFile(const std::filesystem::path& path) {
    Samples::DecodeQueue queue;
    Decoded result;
    std::mutex mutex;
    std::condition_variable cv;
    {
        // The inner scope destroys the decoder while the mutex, cv and result its callback uses
        // still exist. The lock, declared after it, is released first, so a callback still running
        // can finish.
        Samples::AudioFileDecoder decoder(
            queue, path, [&](std::vector<Samples::StereoFrame>&& frames, bool last) {
                std::lock_guard lock(mutex);
                if (last) {
                    ++result.lastCalls;
                    cv.notify_all();
                    return;
                }
                ++result.snippets;
                result.frames.insert(result.frames.end(), frames.begin(), frames.end());
            });
        std::unique_lock lock(mutex);
        // The predicate also catches a last call made before the wait began.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return result.lastCalls > 0; });
    }
    return result;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto context = Glib::MainContext::get_default();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done is asked before the clock, so a condition that already holds succeeds even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        context->iteration(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<Samples::StereoFrame> noise(std::size_t frames) {
    std::vector<Samples::StereoFrame> result(frames);
    std::uint32_t state = 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map to about -0.8 to 0.8. The fixed seed makes
        // the first state 1015568748, which gives about -0.42.
        return float(state >> 8) / float(1u << 24) * 1.6f - 0.8f;
    };
    for (auto& frame : result)
        frame = {next(), next()};
    return result;
}

void pumpFor(int ms) {
    auto context = Glib::MainContext::get_default();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        context->iteration(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace SamplesTest
