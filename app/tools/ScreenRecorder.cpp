#include "tools/ScreenRecorder.h"

#include "tools/Log.h"

#include <gstreamermm.h>

#include <cstring>

namespace Tools {

ScreenRecorder::ScreenRecorder(std::filesystem::path folder) : m_folder(std::move(folder)) {
    Gst::init();
    std::filesystem::create_directories(m_folder);
}

ScreenRecorder::~ScreenRecorder() {
    stop();
}

bool ScreenRecorder::isRecording() const {
    return m_recording.get();
}

void ScreenRecorder::setState(bool recording) {
    m_active.store(recording, std::memory_order_release);
    m_recording.set(recording);
}

void ScreenRecorder::pushAudio(const float* samples, unsigned long frames) {
    if (!m_active.load(std::memory_order_acquire)) {
        return;
    }
    Glib::RefPtr<Gst::AppSrc> source;
    std::uint64_t first = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_audioSource) {
            return;
        }
        source = m_audioSource;
        first = m_audioFrameCount;
        m_audioFrameCount += frames;
    }
    constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
    constexpr std::uint64_t kFramesPerSecond = 48'000;
    const std::uint64_t bytes = std::uint64_t{frames} * 2 * sizeof(float);
    auto buffer = Gst::Buffer::create(bytes);
    Gst::MapInfo map;
    if (buffer->map(map, Gst::MAP_WRITE)) {
        std::memcpy(map.get_data(), samples, bytes);
        buffer->unmap(map);
    }
    buffer->set_pts(first * kNanosecondsPerSecond / kFramesPerSecond);
    buffer->set_duration(std::uint64_t{frames} * kNanosecondsPerSecond / kFramesPerSecond);
    source->push_buffer(buffer);
}

void ScreenRecorder::stop() {
    setState(false);
    Glib::RefPtr<Gst::Pipeline> pipeline;
    Glib::RefPtr<Gst::AppSrc> video;
    Glib::RefPtr<Gst::AppSrc> audio;
    {
        std::lock_guard lock(m_mutex);
        pipeline = std::move(m_pipeline);
        video = std::move(m_videoSource);
        audio = std::move(m_audioSource);
        m_pipeline.reset();
        m_videoSource.reset();
        m_audioSource.reset();
    }
    if (!pipeline) {
        return;
    }
    video->end_of_stream();
    audio->end_of_stream();
    pipeline->get_bus()->poll(Gst::MESSAGE_EOS | Gst::MESSAGE_ERROR, 5 * Gst::SECOND);
    pipeline->set_state(Gst::STATE_NULL);
    Log::info("Screencast recording stopped");
}

}  // namespace Tools
