#pragma once

#include "samples/StereoFrame.h"

#include <glibmm/main.h>
#include <sigc++/connection.h>

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Samples {

class SampleFile;

// Writes a new recording to a FLAC file (2 channels, 24 bit, 48 kHz, level 5) a chunk per main-loop
// tick, holding a lock on the sample file until the file is finished and synced.
//
// A write that fails (a full card, most of all) ends the file: a file it made that holds no audio
// frame is removed, so that no empty take stays behind; one that holds some keeps what reached it.
// A failure while opening is left to the owner to report (`failure`); one while writing is one
// Error line.
class AudioFileEncoder {
public:
    using Frames = std::vector<StereoFrame>;

    static constexpr unsigned c_framesPerChunk = 4096;
    static constexpr unsigned c_tickMs = 10;

    // Opens the file and writes the stream's header at once; `isOpen` tells whether that worked, and
    // `failure` why not.
    AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                     std::shared_ptr<const Frames> frames);
    ~AudioFileEncoder();

    AudioFileEncoder(const AudioFileEncoder&) = delete;
    AudioFileEncoder& operator=(const AudioFileEncoder&) = delete;

    bool isOpen() const { return m_opened; }
    bool isWriting() const { return static_cast<bool>(m_encoder); }
    uint64_t getWrittenFrames() const { return m_written; }
    // Why the file could not be written, naming it and saying whether it was removed; empty while
    // nothing failed.
    const std::string& failure() const { return m_failure; }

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
    // `stop` after the failure `reason` of libFLAC's (nullptr when nothing failed yet).
    void stop(const char* reason);
    EncoderHandle openFlacEncoder();
    // Closes the file; after a failure (`reason`, or the first refused write) removes it when it
    // holds no audio and this encoder made it, and keeps the reason. False when anything failed.
    bool closeFile(const char* reason);

    // libFLAC writes through these rather than through a FILE of its own, whose buffered writes it
    // would close without looking at the result: every refused write is seen, with its errno.
    static FLAC__StreamEncoderWriteStatus writeToFile(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, uint32_t samples, uint32_t frame,
                                                      void* self);
    static FLAC__StreamEncoderSeekStatus seekInFile(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                    void* self);
    static FLAC__StreamEncoderTellStatus tellInFile(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                    void* self);

    const SampleFile& m_file;
    std::filesystem::path m_path;
    std::shared_ptr<const Frames> m_frames;
    Glib::RefPtr<Glib::MainContext> m_context;
    sigc::connection m_pump;
    // The output file, open from the constructor until the file is finished.
    int m_fd = -1;
    // Whether this encoder made the file: only then may a failure remove it.
    bool m_created = false;
    // Whether a whole audio frame has reached the file.
    bool m_audioWritten = false;
    // The errno of the first write, seek or close the file refused; 0 while there was none.
    int m_fileError = 0;
    std::string m_failure;
    EncoderHandle m_encoder;
    bool m_opened = false;
    std::unique_ptr<const SampleFile, FileUnlocker> m_lock;
    std::vector<FLAC__int32> m_buffer;
    uint64_t m_written = 0;
};

}  // namespace Samples
