#include "dsp/api/ControlTavrel.h"

#include "dsp/AudioKernel.h"
#include "dsp/processor/Processor.h"
#include "tools/Files.h"
#include "tools/Log.h"

#include <gstreamermm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace Dsp::Api::Control {
namespace {
using namespace std::chrono_literals;

// gstreamermm's own initialisation is not safe to enter from two threads at once; recording jobs
// start on threads of their own.
void initGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { Gst::init(); });
}

Glib::RefPtr<Gst::Element> makeElement(const char* factory, const char* name = nullptr) {
    auto element = name ? Gst::ElementFactory::create_element(factory, name)
                        : Gst::ElementFactory::create_element(factory);
    if (!element) {
        throw std::runtime_error(Tools::format("the media element %s is not installed", factory));
    }
    return element;
}

// The message of an error the pipeline posted since the last look, empty when there is none.
std::string pendingError(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
    auto message = pipeline->get_bus()->pop(Gst::MESSAGE_ERROR);
    if (!message) {
        return {};
    }
    auto error = Glib::RefPtr<Gst::MessageError>::cast_static(message);
    return error->parse_error().what();
}

// How long the end of a recording may take to reach the file. The encoder keeps far ahead of real
// time, so the end of stream arrives within milliseconds; the bound only keeps a stuck element from
// holding whoever stops the job (the UI's main thread) for longer.
constexpr GstClockTime c_endOfStreamWait = 5 * GST_SECOND;

// Waits on this thread for the pipeline to finish the file. The bus is popped directly: a bus poll
// would iterate the default main context, which the main thread owns while it runs the UI loop and
// joins this thread, and both would wait for ever.
void awaitEndOfStream(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
    GstBus* bus = gst_element_get_bus(GST_ELEMENT(pipeline->gobj()));
    GstMessage* message = gst_bus_timed_pop_filtered(bus, c_endOfStreamWait,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    // Without its end the file may lack its length and last frames: not a finished recording either.
    if (!message) {
        throw std::runtime_error("the recording pipeline did not finish within 5 seconds");
    }
    std::string failure;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        failure = error && error->message && *error->message ? error->message : "unknown pipeline error";
        g_clear_error(&error);
    }
    gst_message_unref(message);
    // A file whose end could not be written is not a finished recording.
    if (!failure.empty()) {
        throw std::runtime_error("the recording pipeline failed: " + failure);
    }
}

// What of a take reached the sink named "sink" first: the buffers of the stream's header, then its
// first buffer of audio. A file shorter than both together holds no whole frame of audio. Counted
// on the streaming thread, read once the pipeline has stopped. Without such a sink nothing is seen.
class TakeStart {
public:
    explicit TakeStart(const Glib::RefPtr<Gst::Pipeline>& pipeline) {
        if (auto sink = pipeline->get_element("sink")) {
            m_pad = gst_element_get_static_pad(sink->gobj(), "sink");
        }
        if (m_pad) {
            m_probe = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, &TakeStart::see, this, nullptr);
        }
    }
    ~TakeStart() {
        if (m_pad) {
            if (m_probe) {
                gst_pad_remove_probe(m_pad, m_probe);
            }
            gst_object_unref(m_pad);
        }
    }
    TakeStart(const TakeStart&) = delete;
    TakeStart& operator=(const TakeStart&) = delete;

    // Whether a file of `size` bytes holds the first frame of audio.
    bool holdsAudio(std::uintmax_t size) const {
        const std::uint64_t audio = m_firstAudio.load(std::memory_order_acquire);
        return audio > 0 && size >= m_header.load(std::memory_order_relaxed) + audio;
    }

private:
    static GstPadProbeReturn see(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto& start = *static_cast<TakeStart*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || start.m_firstAudio.load(std::memory_order_relaxed) > 0) {
            return GST_PAD_PROBE_OK;
        }
        const std::uint64_t size = gst_buffer_get_size(buffer);
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) {
            start.m_header.fetch_add(size, std::memory_order_relaxed);
        } else if (size > 0) {
            start.m_firstAudio.store(size, std::memory_order_release);
        }
        return GST_PAD_PROBE_OK;
    }

    GstPad* m_pad = nullptr;
    gulong m_probe = 0;
    std::atomic<std::uint64_t> m_header{0};
    std::atomic<std::uint64_t> m_firstAudio{0};
};

// A take that failed before a frame of its audio reached the file leaves no empty file behind:
// the file is removed when the job made it. True when it was removed.
bool removeEmptyTake(const std::filesystem::path& path, bool existedBefore, const TakeStart& start) {
    std::error_code error;
    if (existedBefore || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && !start.holdsAudio(size) && std::filesystem::remove(path, error);
}

// The failure's text and that its empty file is gone, in one line.
[[noreturn]] void rethrowRemoved(const std::exception_ptr& failure, const std::filesystem::path& path) {
    const std::string removed =
        " - no audio of the take reached " + path.string() + ", the empty file is removed";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + removed);
    } catch (const Glib::Error& e) {
        throw std::runtime_error(e.what().raw() + removed);
    }
}
}  // namespace

Tavrel::Tavrel(Processor& processor) : m_processor(processor) {
    initGstreamer();
}

void Tavrel::takeAudioKernel(AudioKernel* kernel) {
    m_processor.set(kernel);
}

std::unique_ptr<AudioKernel> Tavrel::takeSpareKernel() {
    return m_processor.takeSpareKernel();
}

std::unique_ptr<Tools::BackgroundJob> Tavrel::startRecording(const std::filesystem::path& path,
                                                             unsigned long preRollFrames) {
    return std::make_unique<Tools::BackgroundJob>(
        [this, path, preRollFrames](const std::atomic<bool>& cancelled) {
            record(path, preRollFrames, cancelled);
        });
}

void Tavrel::clearLiveSharedParts(AudioKernel& kernel) {
    kernel.prelisten = std::monostate{};
    kernel.recordingTarget = ::Recorder::Nothing{};
    kernel.monitoring = false;
    kernel.clockOutPositions.clear();
    kernel.clockSyncClient = false;
    kernel.firstTap.reset();
}

std::unique_ptr<Tools::BackgroundJob> Tavrel::bounce(AudioKernel* kernel, const std::filesystem::path& path) {
    std::unique_ptr<AudioKernel> owned(kernel);
    clearLiveSharedParts(*owned);
    // A std::function must be copyable, so the kernel travels in a shared holder and moves out of it
    // exactly once, on the job's thread.
    auto holder = std::make_shared<std::unique_ptr<AudioKernel>>(std::move(owned));
    return std::make_unique<Tools::BackgroundJob>([this, holder, path](const std::atomic<bool>& cancelled) {
        renderBounce(std::move(*holder), path, cancelled);
    });
}

void Tavrel::record(const std::filesystem::path& path, unsigned long preRollFrames,
                    const std::atomic<bool>& cancelled) {
    initGstreamer();
    recordThrough(createRecordingPipeline(path), path, preRollFrames, cancelled);
}

void Tavrel::recordThrough(const Glib::RefPtr<Gst::Pipeline>& pipeline, const std::filesystem::path& path,
                           unsigned long preRollFrames, const std::atomic<bool>& cancelled) {
    std::error_code error;
    const bool existedBefore = std::filesystem::exists(std::filesystem::symlink_status(path, error));
    const TakeStart start(pipeline);
    if (pipeline->set_state(Gst::STATE_PLAYING) == Gst::STATE_CHANGE_FAILURE) {
        pipeline->set_state(Gst::STATE_NULL);
        // The sink may have made the file before another element failed to start.
        removeEmptyTake(path, existedBefore, start);
        throw std::runtime_error(
            Tools::format("could not start recording to %s - is the directory writable?", path.c_str()));
    }
    std::exception_ptr failure;
    try {
        pumpRingInto(pipeline, preRollFrames, cancelled);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopping the pipeline closes the file, so the sync below covers all that reached it.
    pipeline->set_state(Gst::STATE_NULL);
    if (failure && removeEmptyTake(path, existedBefore, start)) {
        rethrowRemoved(failure, path);
    }
    // However the take ended, what reached the file is the musician's: a power cut must not lose it
    // because its last chunk or its end of stream failed.
    Tools::syncToDisk(path);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Glib::RefPtr<Gst::Pipeline> Tavrel::createRecordingPipeline(const std::filesystem::path& path) {
    auto pipeline = Gst::Pipeline::create();
    auto source = Glib::RefPtr<Gst::AppSrc>::cast_dynamic(makeElement("appsrc", "src"));
    auto filter = makeElement("capsfilter");
    auto convert = makeElement("audioconvert");
    auto resample = makeElement("audioresample");
    auto encoder = makeElement("flacenc");
    auto sink = makeElement("filesink", "sink");
    if (!source) {
        throw std::runtime_error("the media element appsrc is not an application source");
    }
    const auto caps = Gst::Caps::create_simple("audio/x-raw", "format", Glib::ustring("F32LE"), "rate", 48000,
                                               "channels", 2, "layout", Glib::ustring("interleaved"));
    filter->set_property("caps", caps);
    sink->set_property("location", Glib::ustring(path.string()));
    pipeline->add(source)->add(filter)->add(convert)->add(resample)->add(encoder)->add(sink);
    source->link(filter)->link(convert)->link(resample)->link(encoder)->link(sink);
    source->property_format() = Gst::FORMAT_TIME;
    source->property_caps() = caps;
    return pipeline;
}

void Tavrel::pumpRingInto(const Glib::RefPtr<Gst::Pipeline>& pipeline, unsigned long preRollFrames,
                          const std::atomic<bool>& cancelled) {
    auto source = Glib::RefPtr<Gst::AppSrc>::cast_dynamic(pipeline->get_element("src"));
    if (!source) {
        throw std::runtime_error("the recording pipeline has no application source");
    }
    OutputRing& ring = m_processor.getRing();
    constexpr std::uint64_t kRing = OutputRing::kFrames;
    Samples::StereoFrame chunk[kChunkFrames] = {};

    const std::uint64_t start = ring.writeCount.load(std::memory_order_acquire);
    std::uint64_t read = start > preRollFrames ? start - preRollFrames : 0;
    ring.readCount.store(read, std::memory_order_release);

    while (!cancelled.load(std::memory_order_acquire)) {
        const std::uint64_t written = ring.writeCount.load(std::memory_order_acquire);
        if (written - read > kRing) {
            // The slots from here on were already overwritten: go on with the oldest frame the ring
            // still holds rather than record a second of wrong audio.
            const std::uint64_t oldest = written - kRing;
            Tools::Log::warning("The recording fell behind the audio engine; skipped", oldest - read,
                                "frames");
            read = oldest;
            ring.readCount.store(read, std::memory_order_release);
        }
        const std::uint64_t n = std::min({written - read, std::uint64_t{kChunkFrames}, kRing - read % kRing});
        if (n == 0) {
            std::this_thread::sleep_for(100ms);
            if (const auto error = pendingError(pipeline); !error.empty()) {
                throw std::runtime_error("the recording pipeline failed: " + error);
            }
            continue;
        }
        std::memcpy(chunk, &ring.frames[read % kRing], n * sizeof(Samples::StereoFrame));
        // The writer may have lapped us while we copied; then part of the chunk is newer audio.
        if (ring.writeCount.load(std::memory_order_acquire) - read > kRing) {
            continue;
        }
        read += n;
        ring.readCount.store(read, std::memory_order_release);
        pushFrames(source, chunk, n);
    }

    source->end_of_stream();
    awaitEndOfStream(pipeline);
}

void Tavrel::pushFrames(const Glib::RefPtr<Gst::AppSrc>& source, const Samples::StereoFrame* frames,
                        unsigned long count) {
    const std::size_t bytes = count * sizeof(Samples::StereoFrame);
    auto buffer = Gst::Buffer::create(bytes);
    Gst::MapInfo map;
    if (!buffer->map(map, Gst::MAP_WRITE)) {
        throw std::runtime_error("the recording pipeline rejected audio data");
    }
    std::memcpy(map.get_data(), frames, bytes);
    buffer->unmap(map);
    if (source->push_buffer(buffer) != Gst::FLOW_OK) {
        throw std::runtime_error("the recording pipeline rejected audio data");
    }
}

void Tavrel::renderBounce(std::unique_ptr<AudioKernel> kernel, const std::filesystem::path& path,
                          const std::atomic<bool>& cancelled) {
    auto recording = startRecording(path, OutputRing::kFrames);
    std::int64_t total = 0;
    for (const auto& tile : kernel->tiles) {
        total = std::max(total, tile.loopLength);
    }
    takeAudioKernel(kernel.release());

    OutputRing& ring = m_processor.getRing();
    const InFrame silence{};
    std::int64_t remaining = total;
    bool drain = true;
    for (;;) {
        if (cancelled.load(std::memory_order_acquire)) {
            drain = remaining == 0;
            break;
        }
        if (remaining == 0) {
            break;
        }
        if (recording->isDone()) {
            drain = false;
            break;
        }
        if (ring.writeCount.load(std::memory_order_relaxed) -
                ring.readCount.load(std::memory_order_acquire) >=
            OutputRing::kFrames) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        m_processor.doAudio(silence, 0, std::nullopt);
        --remaining;
    }

    if (drain) {
        while (ring.readCount.load(std::memory_order_acquire) !=
                   ring.writeCount.load(std::memory_order_relaxed) &&
               !cancelled.load(std::memory_order_acquire) && !recording->isDone()) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(200ms);
    }
    recording.reset();
}

}  // namespace Dsp::Api::Control
