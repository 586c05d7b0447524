#pragma once

#include "samples/DecodeQueue.h"
#include "samples/StereoFrame.h"

#include <glibmm/refptr.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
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

    AudioFileDecoder(DecodeQueue& queue, const std::filesystem::path& path, Callback&& callback);
    ~AudioFileDecoder();

    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    void prioritize() const;

    // How long the pipeline may deliver nothing, without end of stream or error, before the decoder
    // gives up on the file.
    static constexpr int64_t c_stallLimitNs = 10'000'000'000;
    static constexpr uint64_t c_pullTimeoutNs = 50'000'000;

private:
    void decode(const std::atomic<bool>& cancel);
    void run(const std::atomic<bool>& cancel);
    void finishAfterFailure(const std::atomic<bool>& cancel) noexcept;
    bool startPipeline();
    void stopPipeline();

    DecodeQueue& m_queue;
    std::filesystem::path m_path;
    Callback m_callback;
    Glib::RefPtr<Gst::Pipeline> m_pipeline;
    Glib::RefPtr<Gst::AppSink> m_sink;
    std::shared_ptr<DecodeQueue::Entry> m_entry;
};

}  // namespace Samples
