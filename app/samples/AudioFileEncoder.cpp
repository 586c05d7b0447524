#include "samples/AudioFileEncoder.h"

#include "samples/SampleFile.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <contract/Contract.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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
    m_encoder = openFlacEncoder();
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

AudioFileEncoder::EncoderHandle AudioFileEncoder::openFlacEncoder() {
    std::error_code error;
    m_created = !std::filesystem::exists(std::filesystem::symlink_status(m_path, error));
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_failure = Tools::format("could not open %s for writing: %s", m_path.c_str(), std::strerror(errno));
        return {};
    }
    EncoderHandle encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        closeFile("could not create a FLAC encoder");
        return {};
    }
    FLAC__stream_encoder_set_channels(encoder.get(), 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 24);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), 48000);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    // The stream's header is written here: on a full card this is where the take fails.
    const auto status = FLAC__stream_encoder_init_stream(encoder.get(), &writeToFile, &seekInFile,
                                                         &tellInFile, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        encoder.reset();
        closeFile(FLAC__StreamEncoderInitStatusString[status]);
        return {};
    }
    return encoder;
}

FLAC__StreamEncoderWriteStatus AudioFileEncoder::writeToFile(const FLAC__StreamEncoder*,
                                                             const FLAC__byte buffer[], size_t bytes,
                                                             uint32_t samples, uint32_t, void* self) {
    auto& encoder = *static_cast<AudioFileEncoder*>(self);
    while (bytes > 0) {
        const ssize_t written = ::write(encoder.m_fd, buffer, bytes);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing without an error would be retried for ever.
            encoder.m_fileError = written < 0 ? errno : ENOSPC;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        buffer += written;
        bytes -= size_t(written);
    }
    // The header's blocks come with no samples; a frame of audio with its samples.
    if (samples > 0) {
        encoder.m_audioWritten = true;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus AudioFileEncoder::seekInFile(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                           void* self) {
    auto& encoder = *static_cast<AudioFileEncoder*>(self);
    if (::lseek(encoder.m_fd, off_t(offset), SEEK_SET) < 0) {
        encoder.m_fileError = errno;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus AudioFileEncoder::tellInFile(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                           void* self) {
    auto& encoder = *static_cast<AudioFileEncoder*>(self);
    const off_t at = ::lseek(encoder.m_fd, 0, SEEK_CUR);
    if (at < 0) {
        encoder.m_fileError = errno;
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    }
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool AudioFileEncoder::closeFile(const char* reason) {
    if (m_fd < 0) {
        return m_failure.empty();
    }
    if (::close(m_fd) != 0 && m_fileError == 0) {
        m_fileError = errno;
    }
    m_fd = -1;
    if (!reason && m_fileError == 0) {
        return true;
    }
    // The errno of the refused write says more than libFLAC's state, which only tells that one was.
    const std::string why = m_fileError != 0 ? std::strerror(m_fileError) : reason;
    std::error_code error;
    const bool remove = m_created && !m_audioWritten;
    const bool removed = remove && std::filesystem::remove(m_path, error);
    m_failure = Tools::format("could not write %s: %s", m_path.c_str(), why.c_str());
    if (removed) {
        m_failure += " - the empty file is removed";
    } else if (remove) {
        m_failure += " - the empty file could not be removed: " + error.message();
    } else if (m_audioWritten) {
        m_failure += " - the file keeps what reached it";
    }
    return false;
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
        if (!FLAC__stream_encoder_process_interleaved(m_encoder.get(), m_buffer.data(), n)) {
            stop(FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m_encoder.get())]);
            return false;
        }
        m_written += n;
        if (m_written < frames.size()) {
            return true;
        }
    }
    stop();
    return false;
}

void AudioFileEncoder::stop() {
    stop(nullptr);
}

void AudioFileEncoder::stop(const char* failure) {
    m_pump.disconnect();
    if (m_encoder) {
        EncoderHandle encoder = std::move(m_encoder);
        // After a refused write libFLAC writes nothing more: finishing then only releases it.
        if (!FLAC__stream_encoder_finish(encoder.get()) && !failure) {
            failure = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder.get())];
        }
        encoder.reset();
        if (!closeFile(failure)) {
            Tools::Log::error("Could not store the recording:", m_failure);
        }
        // What reached a file that failed is the musician's all the same: a power cut must not
        // lose it too.
        std::error_code error;
        if (std::filesystem::exists(m_path, error)) {
            Tools::syncToDisk(m_path);
        }
    }
    m_lock.reset();
}

}  // namespace Samples
