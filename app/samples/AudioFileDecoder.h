#pragma once

#include "samples/DecodeQueue.h"
#include "samples/StereoFrame.h"

#include <glibmm/refptr.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gst {
class Pipeline;
class AppSink;
}  // namespace Gst

namespace Samples {

// Decodes one audio file of any format the media framework reads into 48 kHz stereo float frames,
// as one job on the decode queue. The callback gets zero or more snippets, then exactly one call with
// `last` set, unless the job was cancelled.
class AudioFileDecoder {
public:
    using Callback = std::function<void(std::vector<StereoFrame>&&, bool last)>;

    // Which files the decoder opens. Only regular files (after following links) can be decoded
    // without the risk of a read that never returns; a FIFO, a device or a socket would hold the
    // decode worker, and every later decode, for as long as nobody writes to it.
    enum class FileKinds {
        RegularOnly,
        // Tests that script a stalling source through a FIFO.
        Any,
    };

    struct Options {
        // How long the pipeline may deliver nothing, without end of stream or error, before the
        // decoder gives up on the file.
        std::chrono::nanoseconds stallLimit = std::chrono::seconds(10);
        // How long a stream that has delivered every frame its length announced may stay silent
        // before it counts as ended. Now and then the framework loses the end of stream of a short
        // file after its last buffer; waiting for the stall limit would keep the sample loading
        // for ten seconds, and giving up would report a failure for a file that decoded whole.
        std::chrono::nanoseconds endGrace = std::chrono::milliseconds(500);
        FileKinds fileKinds = FileKinds::RegularOnly;
        // Called on the worker, before the first snippet or soon after, once the stream's length
        // is known: the frames it will give at 48 kHz. Not called for a stream of unknown length.
        std::function<void(unsigned long frames)> onLength;
    };

    AudioFileDecoder(DecodeQueue& queue, const std::filesystem::path& path, Callback&& callback);
    AudioFileDecoder(DecodeQueue& queue, const std::filesystem::path& path, Callback&& callback,
                     Options options);
    ~AudioFileDecoder();

    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    void prioritize() const;

    static constexpr uint64_t c_pullTimeoutNs = 50'000'000;
    // The sink holds at most this many decoded buffers; the pipeline waits while it is full, so a
    // file decoded faster than it is taken never piles up in memory beside the sample's own copy.
    static constexpr unsigned c_maxQueuedBuffers = 8;

private:
    void decode(const std::atomic<bool>& cancel);
    void run(const std::atomic<bool>& cancel);
    void finishAfterFailure(const std::atomic<bool>& cancel) noexcept;
    bool startPipeline();
    void stopPipeline();
    // Stops the pipeline on a thread of its own and returns at once: a source blocked in a read
    // would otherwise hold the worker until the read returns.
    void abandonPipeline() noexcept;
    void reportLength();
    // One Warning line with the path and why nothing, or not all of it, could be decoded.
    void reportFailure() const;

    DecodeQueue& m_queue;
    std::filesystem::path m_path;
    Callback m_callback;
    Options m_options;
    bool m_lengthReported = false;
    unsigned long m_announcedFrames = 0;  // the stream's length at 48 kHz, 0 while unknown
    unsigned long m_deliveredFrames = 0;
    std::string m_failure;  // why the file could not be decoded, empty while nothing failed
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
    Glib::RefPtr<Gst::AppSink> m_sink;
    std::shared_ptr<DecodeQueue::Entry> m_entry;
};

}  // namespace Samples
