#pragma once

#include "samples/StereoFrame.h"

#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace Samples {

// A new FLAC file (2 channels, 24 bit, 48 kHz, level 5) that libFLAC writes through callbacks on a
// file descriptor of this writer's own, so that every refused write is seen with its errno. Used by
// one thread at a time: the writer thread of a new recording's encoder or of a take that waits in
// memory, or a recording job's writer thread; their owners read what became of the file once that
// thread has ended.
//
// A refused write (a full card, most of all) ends the file as a whole one: libFLAC then never comes
// back to its header, and the frame that did not fit is cut, so the writer cuts the file back to
// the end of the last frame written whole and writes the samples of the frames it keeps, with their
// MD5, into the header. A file it made that holds no frame of audio is removed instead, so that no
// empty take stays behind.
class FlacFileWriter {
public:
    // A whole take goes in chunks of this many frames, so that a stop waits for one chunk at most.
    static constexpr std::size_t kFramesPerChunk = 4096;

    // Opens `path` and writes the stream's header: on a full card this is where a take fails first.
    explicit FlacFileWriter(const std::filesystem::path& path);
    // Finishes the file if no `finish` came.
    ~FlacFileWriter();

    FlacFileWriter(const FlacFileWriter&) = delete;
    FlacFileWriter& operator=(const FlacFileWriter&) = delete;

    bool isOpen() const { return static_cast<bool>(m_encoder); }
    // The errno of an `open` that made no file at all (a folder that is not there or not
    // writable); 0 once the file was opened, even if its header then failed.
    int openError() const { return m_openError; }
    // The errno of the first write, seek or close the file refused, or else of the open; 0 while
    // there was none. ENOSPC says the card is full.
    int error() const { return m_fileError != 0 ? m_fileError : m_openError; }
    // Encodes `count` frames; false once the file failed (then the file is already closed).
    bool write(const StereoFrame* frames, std::size_t count);
    // Encodes a whole take chunk by chunk until it is all in, the file fails or `stop` is asked for,
    // which counts from the first chunk on; the frames that went in. On the writing thread, which
    // may wait for the card at every chunk.
    std::size_t writeInChunks(const std::vector<StereoFrame>& frames, std::stop_token stop);
    // Writes the last frame and the header, closes the file and syncs what it keeps; false when
    // anything failed. Idempotent.
    bool finish();

    // The frames that reached the file as whole FLAC frames.
    std::uint64_t keptFrames() const { return m_keptSamples; }
    // Whether a failure left a file with audio in it.
    bool keptAudio() const { return !m_reason.empty() && m_keptSamples > 0; }
    // Why the file could not be written, naming it and saying what became of it: removed, or kept
    // with how much of the take (`takeFrames` long, or as many frames as were given) it holds, the
    // take called what it is (a "bounce", say). Empty while nothing failed.
    std::string failure(std::uint64_t takeFrames = 0, const char* take = "take") const;

    static int32_t floatToPcm24(float value);

private:
    struct EncoderDeleter {
        void operator()(FLAC__StreamEncoder* encoder) const;
    };
    using EncoderHandle = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

    // `finish` after libFLAC's failure `reason` (nullptr when nothing failed before).
    bool finish(const char* reason);
    // Closes the file; after a failure (`reason`, or the first refused write) mends or removes it
    // and keeps the reason. False when anything failed.
    bool closeFile(const char* reason);
    // Cuts the file back to its last whole frame and writes what those frames hold into its header.
    void keepWholeFrames();
    // Adds the samples of the frame libFLAC just wrote whole to the kept ones' MD5.
    void keep(std::uint32_t samples);

    static FLAC__StreamEncoderWriteStatus writeToFile(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                      size_t bytes, uint32_t samples, uint32_t frame,
                                                      void* self);
    static FLAC__StreamEncoderSeekStatus seekInFile(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                    void* self);
    static FLAC__StreamEncoderTellStatus tellInFile(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                    void* self);

    std::filesystem::path m_path;
    // Open from the constructor until the file is finished.
    int m_fd = -1;
    // Whether this writer made the file: only then may a failure remove it.
    bool m_created = false;
    // Where the fd stands, and the end of the last write that went through whole.
    std::uint64_t m_position = 0;
    std::uint64_t m_wholeEnd = 0;
    // The errno of the first write, seek or close the file refused; 0 while there was none.
    int m_fileError = 0;
    int m_openError = 0;
    std::string m_reason;
    std::uint64_t m_givenFrames = 0;
    std::uint64_t m_keptSamples = 0;
    // The samples given to libFLAC that no whole frame holds yet, interleaved; `m_pendingKept` of
    // them at the front already belong to a kept frame.
    std::vector<FLAC__int32> m_pending;
    std::size_t m_pendingKept = 0;
    // The MD5 of the kept samples, as libFLAC computes it: each sample in three bytes, little end
    // first. Only a file cut back needs it; libFLAC writes its own into a finished one.
    struct Md5;
    std::unique_ptr<Md5> m_md5;
    EncoderHandle m_encoder;
};

}  // namespace Samples
