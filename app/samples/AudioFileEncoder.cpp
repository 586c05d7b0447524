#include "samples/AudioFileEncoder.h"

#include "samples/SampleFile.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <contract/Contract.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Samples {

void AudioFileEncoder::EncoderDeleter::operator()(FLAC__StreamEncoder* encoder) const {
    FLAC__stream_encoder_delete(encoder);
}

void AudioFileEncoder::FileUnlocker::operator()(const SampleFile* file) const {
    file->unlock();
}

AudioFileEncoder::AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                                   std::shared_ptr<const Frames> frames)
    : m_file(file), m_path(path), m_frames(std::move(frames)), m_context(Glib::MainContext::get_default()) {
    m_encoder = openFlacEncoder(m_path);
    if (!m_encoder) {
        return;
    }
    m_opened = true;
    m_file.lock();
    m_lock.reset(&m_file);
    m_pump = m_context->signal_timeout().connect(sigc::mem_fun(*this, &AudioFileEncoder::onTick), c_tickMs,
                                                 Glib::PRIORITY_DEFAULT);
}

bool AudioFileEncoder::onTick() noexcept {
    try {
        return pumpChunk();
    } catch (const std::exception& e) {
        Tools::Log::error("AudioFileEncoder: writing failed:", e.what());
    } catch (...) {
        Tools::Log::error("AudioFileEncoder: writing failed");
    }
    stop();
    return false;
}

AudioFileEncoder::~AudioFileEncoder() {
    stop();
}

AudioFileEncoder::EncoderHandle AudioFileEncoder::openFlacEncoder(const std::filesystem::path& path) {
    EncoderHandle encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        std::cerr << "AudioFileEncoder failed to create FLAC encoder\n";
        return {};
    }
    FLAC__stream_encoder_set_channels(encoder.get(), 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 24);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), 48000);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    auto status = FLAC__stream_encoder_init_file(encoder.get(), path.c_str(), nullptr, nullptr);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        std::cerr << "AudioFileEncoder failed to init FLAC file encoder: "
                  << FLAC__StreamEncoderInitStatusString[status] << "\n";
        return {};
    }
    return encoder;
}

int32_t AudioFileEncoder::floatToPcm24(float value) {
    // NaN would pass the clamp unchanged and its conversion is undefined: write silence instead.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::lrintf(std::clamp(value, -1.0f, 1.0f) * 8388607.0f));
}

bool AudioFileEncoder::pumpChunk() {
    TAVREL_CHECK(m_encoder && "pumpChunk() must only run while encoder is active");
    const Frames& frames = *m_frames;
    if (m_written < frames.size()) {
        const size_t n = std::min<size_t>(frames.size() - m_written, c_framesPerChunk);
        m_buffer.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const StereoFrame& frame = frames[m_written + i];
            m_buffer[2 * i] = floatToPcm24(frame.left);
            m_buffer[2 * i + 1] = floatToPcm24(frame.right);
        }
        if (FLAC__stream_encoder_process_interleaved(m_encoder.get(), m_buffer.data(), n)) {
            m_written += n;
            if (m_written < frames.size()) {
                return true;
            }
        } else {
            std::cerr << "AudioFileEncoder FLAC encode failed: "
                      << FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m_encoder.get())]
                      << "\n";
        }
    }
    stop();
    return false;
}

void AudioFileEncoder::stop() {
    m_pump.disconnect();
    if (m_encoder) {
        EncoderHandle encoder = std::move(m_encoder);
        FLAC__stream_encoder_finish(encoder.get());
        encoder.reset();
        Tools::syncToDisk(m_path);
    }
    m_lock.reset();
}

}  // namespace Samples
