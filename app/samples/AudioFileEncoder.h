#pragma once

#include "samples/StereoFrame.h"

#include <glibmm/main.h>
#include <sigc++/connection.h>

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Samples {

class SampleFile;

// Writes a new recording to a FLAC file (2 channels, 24 bit, 48 kHz, level 5) a chunk per main-loop
// tick, holding a lock on the sample file until the file is finished and synced.
class AudioFileEncoder {
public:
    using Frames = std::vector<StereoFrame>;

    static constexpr unsigned c_framesPerChunk = 4096;
    static constexpr unsigned c_tickMs = 10;

    // Opens the file at once; `isOpen` tells whether that worked (the reason is on standard error).
    AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                     std::shared_ptr<const Frames> frames);
    ~AudioFileEncoder();

    AudioFileEncoder(const AudioFileEncoder&) = delete;
    AudioFileEncoder& operator=(const AudioFileEncoder&) = delete;

    bool isOpen() const { return m_opened; }
    bool isWriting() const { return static_cast<bool>(m_encoder); }
    uint64_t getWrittenFrames() const { return m_written; }

    // Encodes the next chunk; false once the file is finished (or failed).
    bool pumpChunk();
    // Finishes the file with what is written so far, syncs it and releases the lock. Idempotent.
    void stop();

    static int32_t floatToPcm24(float value);

private:
    struct EncoderDeleter {
        void operator()(FLAC__StreamEncoder* encoder) const;
    };
    struct FileUnlocker {
        void operator()(const SampleFile* file) const;
    };
    using EncoderHandle = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

    bool onTick() noexcept;
    static EncoderHandle openFlacEncoder(const std::filesystem::path& path);

    const SampleFile& m_file;
    std::filesystem::path m_path;
    std::shared_ptr<const Frames> m_frames;
    Glib::RefPtr<Glib::MainContext> m_context;
    sigc::connection m_pump;
    EncoderHandle m_encoder;
    bool m_opened = false;
    std::unique_ptr<const SampleFile, FileUnlocker> m_lock;
    std::vector<FLAC__int32> m_buffer;
    uint64_t m_written = 0;
};

}  // namespace Samples
