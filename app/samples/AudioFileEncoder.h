#pragma once

#include "samples/FlacFileWriter.h"
#include "samples/StereoFrame.h"

#include <glibmm/dispatcher.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Samples {

class SampleFile;

// Writes a new recording to a FLAC file (2 channels, 24 bit, 48 kHz, level 5) on a thread of its
// own, holding a lock on the sample file until the file is finished and synced. A card that stalls
// (an SD card behind a large write) holds up every open and write for as long as it stalls: that
// thread waits, the main loop never does.
//
// A write that fails (a full card, most of all) ends the file (`FlacFileWriter`): a file it made
// that holds no audio frame is removed, so that no empty take stays behind; one that holds some is
// cut back to its whole frames, and its one Error line says how much of the take it keeps. An
// owner that says the failure itself hands over `Stopped`, which then takes the place of that
// line. A failure while opening is left to the owner to report (`failure`).
//
// Main thread, but for the writing thread, which touches nothing but the writer and the frames
// until it has ended: what became of the file is read only after that.
class AudioFileEncoder {
public:
    using Frames = std::vector<StereoFrame>;
    // On the main loop, once the file is finished by its last chunk or a failure (the open's
    // included): the failure, empty when the whole take is written. Not called when the encoder is
    // destroyed first.
    using Stopped = std::function<void(const std::string& failure)>;

    static constexpr std::size_t c_framesPerChunk = FlacFileWriter::kFramesPerChunk;

    // Locks the file and starts writing at once, the header first. The frames must not change
    // from here on: the writing thread reads them.
    AudioFileEncoder(const SampleFile& file, const std::filesystem::path& path,
                     std::shared_ptr<const Frames> frames, Stopped stopped = {});
    // While writing: stops after the chunk under way, finishes the file with what it holds and
    // waits for that, as long as the card makes it.
    ~AudioFileEncoder();

    AudioFileEncoder(const AudioFileEncoder&) = delete;
    AudioFileEncoder& operator=(const AudioFileEncoder&) = delete;

    // Until the end is said (`Stopped`).
    bool isWriting() const { return m_writing; }
    // At exit: waits until the whole take is written or the file failed, and says the end at once
    // rather than on the main loop. Does nothing once the end is said.
    void finish();

    // Once writing has ended (`isWriting` false), what became of the file:
    // Whether it was opened with its header.
    bool wasOpened() const { return m_opened; }
    // Why the file could not be written, naming it and saying whether it was removed or how much of
    // the take it keeps; empty while nothing failed.
    const std::string& failure() const { return m_failure; }
    // The errno behind the failure (ENOSPC for a full card); 0 while nothing failed.
    int error() const { return m_writer ? m_writer->error() : m_folderError; }
    // The frames of the take the file holds whole after a failure; 0 when it was removed.
    uint64_t keptFrames() const { return m_writer ? m_writer->keptFrames() : 0; }

    static int32_t floatToPcm24(float value) { return FlacFileWriter::floatToPcm24(value); }

private:
    struct FileUnlocker {
        void operator()(const SampleFile* file) const;
    };

    // The writing thread.
    void write(std::stop_token stop) noexcept;
    // The file's folder, made when it is not there; false, with the failure, when it cannot be.
    bool makeFolder();
    void onWritten() noexcept;
    // Joins the writing thread, says the end and releases the lock. Idempotent.
    void end();

    std::filesystem::path m_path;
    std::shared_ptr<const Frames> m_frames;
    Stopped m_stopped;
    bool m_writing = true;
    std::unique_ptr<const SampleFile, FileUnlocker> m_lock;
    // The writing thread's while it runs.
    std::optional<FlacFileWriter> m_writer;
    bool m_opened = false;
    bool m_broken = false;
    std::string m_failure;
    int m_folderError = 0;
    // Brings the end of the writing thread to the main loop.
    Glib::Dispatcher m_ended;
    // Last: the thread ends before anything it uses goes.
    std::jthread m_thread;
};

}  // namespace Samples
