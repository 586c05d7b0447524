#pragma once

#include "samples/FlacFileWriter.h"
#include "samples/StereoFrame.h"

#include <glibmm/main.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Samples {

class SampleFile;

// Writes a new recording to a FLAC file (2 channels, 24 bit, 48 kHz, level 5) a chunk per main-loop
// tick, holding a lock on the sample file until the file is finished and synced.
//
// A write that fails (a full card, most of all) ends the file (`FlacFileWriter`): a file it made
// that holds no audio frame is removed, so that no empty take stays behind; one that holds some is
// cut back to its whole frames, and its one Error line says how much of the take it keeps. An
// owner that says the failure itself hands over `Stopped`, which then takes the place of that
// line. A failure while opening is left to the owner to report (`failure`).
class AudioFileEncoder {
public:
    using Frames = std::vector<StereoFrame>;
    // Once the file is finished by its last chunk or a failed one: the failure, empty when the
    // whole take is written. Not called when the encoder is destroyed first.
    using Stopped = std::function<void(const std::string& failure)>;

    static constexpr unsigned c_framesPerChunk = 4096;
    static constexpr unsigned c_tickMs = 10;

    // Opens the file and writes the stream's header at once; `isOpen` tells whether that worked, and
    // `failure` why not.
    AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                     std::shared_ptr<const Frames> frames, Stopped stopped = {});
    ~AudioFileEncoder();

    AudioFileEncoder(const AudioFileEncoder&) = delete;
    AudioFileEncoder& operator=(const AudioFileEncoder&) = delete;

    bool isOpen() const { return m_opened; }
    bool isWriting() const { return m_writing; }
    uint64_t getWrittenFrames() const { return m_written; }
    // Why the file could not be written, naming it and saying whether it was removed or how much of
    // the take it keeps; empty while nothing failed.
    const std::string& failure() const { return m_failure; }
    // The errno behind the failure (ENOSPC for a full card); 0 while nothing failed.
    int error() const { return m_writer.error(); }
    // The frames of the take the file holds whole after a failure; 0 when it was removed.
    uint64_t keptFrames() const { return m_writer.keptFrames(); }

    // Encodes the next chunk; false once the file is finished (or failed).
    bool pumpChunk();
    // Finishes the file with what is written so far, syncs it and releases the lock. Idempotent.
    void stop();

    static int32_t floatToPcm24(float value) { return FlacFileWriter::floatToPcm24(value); }

private:
    struct FileUnlocker {
        void operator()(const SampleFile* file) const;
    };

    bool onTick() noexcept;

    const SampleFile& m_file;
    std::filesystem::path m_path;
    std::shared_ptr<const Frames> m_frames;
    Stopped m_stopped;
    Glib::RefPtr<Glib::MainContext> m_context;
    sigc::connection m_pump;
    FlacFileWriter m_writer;
    bool m_opened = false;
    bool m_writing = false;
    std::string m_failure;
    std::unique_ptr<const SampleFile, FileUnlocker> m_lock;
    uint64_t m_written = 0;
};

}  // namespace Samples
