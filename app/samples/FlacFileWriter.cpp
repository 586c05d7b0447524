#include "samples/FlacFileWriter.h"

#include "tools/Files.h"
#include "tools/Log.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Samples {

namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned kBytesPerSample = 3;
constexpr unsigned kSampleRate = 48000;

// Where the stream's header keeps what a cut-back file must correct: the header starts with "fLaC"
// and the first metadata block's own header (its type, STREAMINFO, and its length, 34); then come
// the block sizes (4 bytes) and frame sizes (6 bytes, left 0: unknown), 20 bits of sample rate,
// 3 of channels and 5 of bits per sample, and 36 bits of total samples, whose top 4 bits share
// byte 21 with the bits per sample; then the MD5 of the samples, 16 bytes.
constexpr std::size_t kStreamInfoEnd = 42;
constexpr std::size_t kTotalSamplesAt = 21;
constexpr std::size_t kMd5At = 26;
constexpr std::array<unsigned char, 8> kStreamInfoStart = {'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 34};

std::string seconds(std::uint64_t frames) {
    return Tools::format("%.1f s", double(frames) / kSampleRate);
}

bool writeAllAt(int fd, const unsigned char* bytes, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
        at += written;
    }
    return true;
}

}  // namespace

struct FlacFileWriter::Md5 {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
    std::vector<unsigned char> bytes;

    Md5() = default;
    ~Md5() { g_checksum_free(checksum); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
};

void FlacFileWriter::EncoderDeleter::operator()(FLAC__StreamEncoder* encoder) const {
    FLAC__stream_encoder_delete(encoder);
}

FlacFileWriter::FlacFileWriter(const std::filesystem::path& path)
    : m_path(path), m_md5(std::make_unique<Md5>()) {
    std::error_code error;
    m_created = !std::filesystem::exists(std::filesystem::symlink_status(m_path, error));
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_openError = errno;
        m_reason =
            Tools::format("could not open %s for writing: %s", m_path.c_str(), std::strerror(m_openError));
        return;
    }
    EncoderHandle encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        closeFile("could not create a FLAC encoder");
        return;
    }
    FLAC__stream_encoder_set_channels(encoder.get(), kChannels);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 8 * kBytesPerSample);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), kSampleRate);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    const auto status = FLAC__stream_encoder_init_stream(encoder.get(), &writeToFile, &seekInFile,
                                                         &tellInFile, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        encoder.reset();
        closeFile(FLAC__StreamEncoderInitStatusString[status]);
        return;
    }
    m_encoder = std::move(encoder);
}

FlacFileWriter::~FlacFileWriter() {
    finish();
}

int32_t FlacFileWriter::floatToPcm24(float value) {
    // NaN would pass the clamp unchanged and its conversion is undefined: write silence instead.
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::lrintf(std::clamp(value, -1.0f, 1.0f) * 8388607.0f));
}

bool FlacFileWriter::write(const StereoFrame* frames, std::size_t count) {
    if (!m_encoder) {
        return false;
    }
    const std::size_t from = m_pending.size();
    m_pending.resize(from + kChannels * count);
    for (std::size_t i = 0; i < count; ++i) {
        m_pending[from + kChannels * i] = floatToPcm24(frames[i].left);
        m_pending[from + kChannels * i + 1] = floatToPcm24(frames[i].right);
    }
    m_givenFrames += count;
    const bool written =
        FLAC__stream_encoder_process_interleaved(m_encoder.get(), m_pending.data() + from, unsigned(count));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingKept));
    m_pendingKept = 0;
    if (!written) {
        finish(FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(m_encoder.get())]);
        return false;
    }
    return true;
}

std::size_t FlacFileWriter::writeInChunks(const std::vector<StereoFrame>& frames, std::stop_token stop) {
    std::size_t done = 0;
    // A stop counts only after a chunk: a file of a header alone holds nothing of the take, and
    // nothing reads it as whole.
    while (done < frames.size()) {
        const std::size_t n = std::min(frames.size() - done, kFramesPerChunk);
        if (!write(frames.data() + done, n)) {
            break;
        }
        done += n;
        if (stop.stop_requested()) {
            break;
        }
    }
    return done;
}

bool FlacFileWriter::finish() {
    return finish(nullptr);
}

bool FlacFileWriter::finish(const char* reason) {
    if (!m_encoder) {
        return m_reason.empty();
    }
    EncoderHandle encoder = std::move(m_encoder);
    // After a refused write libFLAC writes nothing more: finishing then only releases it.
    if (!FLAC__stream_encoder_finish(encoder.get()) && !reason) {
        reason = FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder.get())];
    }
    encoder.reset();
    const bool closed = closeFile(reason);
    // However the take ended, what reached the file is the musician's: a power cut must not lose it
    // because its last chunk failed. A file whose header never got in holds nothing of the take.
    std::error_code error;
    if (std::filesystem::exists(m_path, error)) {
        Tools::syncToDisk(m_path);
    }
    return closed;
}

FLAC__StreamEncoderWriteStatus FlacFileWriter::writeToFile(const FLAC__StreamEncoder*,
                                                           const FLAC__byte buffer[], size_t bytes,
                                                           uint32_t samples, uint32_t, void* self) {
    auto& writer = *static_cast<FlacFileWriter*>(self);
    while (bytes > 0) {
        const ssize_t written = ::write(writer.m_fd, buffer, bytes);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing without an error would be retried for ever.
            writer.m_fileError = written < 0 ? errno : ENOSPC;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        buffer += written;
        bytes -= size_t(written);
        writer.m_position += std::uint64_t(written);
    }
    // libFLAC hands over each frame in one call, and the header's blocks with no samples.
    writer.m_wholeEnd = std::max(writer.m_wholeEnd, writer.m_position);
    if (samples > 0) {
        writer.keep(samples);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void FlacFileWriter::keep(std::uint32_t samples) {
    const std::size_t values = std::min<std::size_t>(kChannels * samples, m_pending.size() - m_pendingKept);
    m_md5->bytes.resize(values * kBytesPerSample);
    unsigned char* out = m_md5->bytes.data();
    for (std::size_t i = 0; i < values; ++i) {
        const auto sample = std::uint32_t(m_pending[m_pendingKept + i]);
        *out++ = static_cast<unsigned char>(sample);
        *out++ = static_cast<unsigned char>(sample >> 8);
        *out++ = static_cast<unsigned char>(sample >> 16);
    }
    g_checksum_update(m_md5->checksum, m_md5->bytes.data(), gssize(m_md5->bytes.size()));
    m_pendingKept += values;
    m_keptSamples += samples;
}

FLAC__StreamEncoderSeekStatus FlacFileWriter::seekInFile(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                         void* self) {
    auto& writer = *static_cast<FlacFileWriter*>(self);
    if (::lseek(writer.m_fd, off_t(offset), SEEK_SET) < 0) {
        writer.m_fileError = errno;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    writer.m_position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus FlacFileWriter::tellInFile(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                         void* self) {
    *offset = static_cast<FlacFileWriter*>(self)->m_position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

void FlacFileWriter::keepWholeFrames() {
    // Giving back the cut frame's blocks is what leaves room for anything else on a full card.
    if (::ftruncate(m_fd, off_t(m_wholeEnd)) != 0) {
        Tools::Log::warning("Could not cut", m_path, "back to its whole frames:", std::strerror(errno));
        return;
    }
    std::array<unsigned char, kStreamInfoEnd> header{};
    if (m_keptSamples == 0 || m_wholeEnd < kStreamInfoEnd ||
        ::pread(m_fd, header.data(), header.size(), 0) != ssize_t(header.size()) ||
        !std::equal(kStreamInfoStart.begin(), kStreamInfoStart.end(), header.begin())) {
        return;
    }
    header[kTotalSamplesAt] =
        static_cast<unsigned char>((header[kTotalSamplesAt] & 0xF0) | ((m_keptSamples >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        header[kTotalSamplesAt + 1 + i] = static_cast<unsigned char>(m_keptSamples >> (24 - 8 * i));
    }
    gsize size = 16;
    g_checksum_get_digest(m_md5->checksum, header.data() + kMd5At, &size);
    // These bytes overwrite blocks the file already has, which a full card still allows.
    if (!writeAllAt(m_fd, header.data(), header.size(), 0)) {
        Tools::Log::warning("Could not write the length of", m_path,
                            "into its header:", std::strerror(errno));
    }
}

bool FlacFileWriter::closeFile(const char* reason) {
    if (m_fd < 0) {
        return m_reason.empty();
    }
    // A device such as /dev/full has no end to cut back to.
    struct stat status {};
    if ((reason || m_fileError != 0) && ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode)) {
        keepWholeFrames();
    }
    if (::close(m_fd) != 0 && m_fileError == 0) {
        m_fileError = errno;
    }
    m_fd = -1;
    if (!reason && m_fileError == 0) {
        return true;
    }
    // The errno of the refused write says more than libFLAC's state, which only tells that one was.
    m_reason = Tools::format("could not write %s: %s", m_path.c_str(),
                             m_fileError != 0 ? std::strerror(m_fileError) : reason);
    if (m_created && m_keptSamples == 0) {
        std::error_code error;
        m_reason += std::filesystem::remove(m_path, error)
                        ? " - the empty file is removed"
                        : " - the empty file could not be removed: " + error.message();
    }
    return false;
}

std::string FlacFileWriter::failure(std::uint64_t takeFrames, const char* take) const {
    if (!keptAudio()) {
        return m_reason;
    }
    const std::uint64_t length = std::max(takeFrames, m_givenFrames);
    const std::string kept = length > m_keptSamples ? "the first " + seconds(m_keptSamples) + " of the " +
                                                          seconds(length) + " " + take
                                                    : "all " + seconds(length) + " of the " + take;
    return m_reason + " - the file keeps what reached it, " + kept;
}

}  // namespace Samples
