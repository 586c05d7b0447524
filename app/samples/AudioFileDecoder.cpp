#include "samples/AudioFileDecoder.h"

#include "tools/Log.h"

#include <gst/app/gstappsink.h>
#include <gstreamermm.h>
#include <gstreamermm/appsink.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace Samples {

namespace {

// The pipelines being stopped on threads of their own. At exit the process waits a while for
// them: a stopping pipeline may still be loading GStreamer plug-ins, and loading a library while
// the process unloads its libraries aborts it. Never destroyed, so a thread that outlives the
// wait still finds it.
class AbandonedPipelines {
public:
    static AbandonedPipelines& get() {
        static AbandonedPipelines* instance = [] {
            auto* created = new AbandonedPipelines;
            std::atexit([] { get().waitForAll(std::chrono::seconds(5)); });
            return created;
        }();
        return *instance;
    }

    void started() {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void finished() {
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_done.notify_all();
    }
    void waitForAll(std::chrono::seconds limit) {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, limit, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};

// decodebin announces its source pad only once it knows the stream; link it then. Runs on a
// streaming thread of the pipeline, so nothing may escape.
void linkDecodedPad(const Glib::RefPtr<Gst::Pad>& pad, Gst::Element* next) noexcept {
    try {
        auto sink = next->get_static_pad("sink");
        if (!sink || sink->is_linked()) {
            return;
        }
        auto caps = pad->get_current_caps();
        if (!caps) {
            caps = pad->query_caps(Glib::RefPtr<Gst::Caps>());
        }
        if (caps && caps->size() > 0) {
            auto name = caps->get_structure(0).get_name();
            if (name.find("audio/") != 0) {
                return;
            }
        }
        pad->link(sink);
    } catch (const std::exception& e) {
        Tools::Log::error("AudioFileDecoder: could not link decoded stream:", e.what());
    } catch (...) {
        Tools::Log::error("AudioFileDecoder: could not link decoded stream");
    }
}

// A file source that hears of a new link downstream asks the reading queue again how to allocate.
// The queue drops a question that stands behind the parser's last buffer without waking the one who
// asked, so the source never sends its end of stream: the decoding stalled with the resampler's
// last frames held back. The source reads plain bytes, so nothing downstream can change how it
// reads, and the renewed question is kept from it.
GstPadProbeReturn keepReconfigureFromSource(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    return event && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// The framework's own words for an error message: what failed, not where in its code.
std::string errorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error && error->message ? error->message : "the media framework reported an error";
    if (error) {
        g_error_free(error);
    }
    g_free(debug);
    return text;
}

}  // namespace

AudioFileDecoder::AudioFileDecoder(DecodeQueue& queue, const std::filesystem::path& path, Callback&& callback)
    : AudioFileDecoder(queue, path, std::move(callback), Options{}) {}

AudioFileDecoder::AudioFileDecoder(DecodeQueue& queue, const std::filesystem::path& path, Callback&& callback,
                                   Options options)
    : m_queue(queue), m_path(path), m_callback(std::move(callback)), m_options(std::move(options)) {
    m_entry = m_queue.add([this](const std::atomic<bool>& cancel) { decode(cancel); });
}

AudioFileDecoder::~AudioFileDecoder() {
    m_queue.cancelAndWait(m_entry);
    stopPipeline();
}

void AudioFileDecoder::prioritize() const {
    m_queue.moveToFront(m_entry);
}

bool AudioFileDecoder::startPipeline() {
    // A tile without a sample asks for the empty path, and "/dev/null" means no sample on purpose:
    // neither is a file that failed.
    if (m_path.empty() || m_path == std::filesystem::path("/dev/null")) {
        return false;
    }
    std::error_code error;
    auto status = std::filesystem::status(m_path, error);
    if (error || !std::filesystem::exists(status)) {
        m_failure =
            error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
        return false;
    }
    if (m_options.fileKinds == FileKinds::RegularOnly && !std::filesystem::is_regular_file(status)) {
        m_failure = "not a regular file";
        return false;
    }

    auto pipeline = Gst::Pipeline::create();
    auto source = Gst::ElementFactory::create_element("filesrc");
    // Reading through a queue keeps every parser in push mode: AIFF's parser, pulling, now and then
    // pushed before decodebin had linked its pad and stopped with "not-linked", giving silence.
    auto reader = Gst::ElementFactory::create_element("queue");
    auto decoder = Gst::ElementFactory::create_element("decodebin");
    auto convert = Gst::ElementFactory::create_element("audioconvert");
    auto resample = Gst::ElementFactory::create_element("audioresample");
    auto filter = Gst::ElementFactory::create_element("capsfilter");
    auto sink = Gst::ElementFactory::create_element("appsink", "sink");
    if (!pipeline || !source || !reader || !decoder || !convert || !resample || !filter || !sink) {
        m_failure = "the media framework lacks an element of the decoding pipeline";
        return false;
    }
    m_pipeline = pipeline;

    // The name goes in as a property, never through a textual pipeline description, so quotes, blanks
    // and '!' in it mean nothing to the framework; and as bytes, so a name that is not UTF-8 works too.
    g_object_set(G_OBJECT(source->gobj()), "location", m_path.c_str(), nullptr);
    auto caps =
        Gst::Caps::create_from_string("audio/x-raw,format=F32LE,channels=2,rate=48000,layout=interleaved");
    g_object_set(G_OBJECT(filter->gobj()), "caps", caps->gobj(), nullptr);
    g_object_set(G_OBJECT(sink->gobj()), "sync", FALSE, "max-buffers", c_maxQueuedBuffers, "drop", FALSE,
                 nullptr);

    try {
        pipeline->add(source)->add(reader)->add(decoder)->add(convert)->add(resample)->add(filter)->add(sink);
        source->link(reader)->link(decoder);
        convert->link(resample)->link(filter)->link(sink);
    } catch (const std::exception& e) {
        m_failure = std::string("the decoding pipeline cannot be built: ") + e.what();
        return false;
    }
    if (GstPad* readerInput = gst_element_get_static_pad(reader->gobj(), "sink")) {
        gst_pad_add_probe(readerInput, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, keepReconfigureFromSource, nullptr,
                          nullptr);
        gst_object_unref(readerInput);
    }
    Gst::Element* next = convert.operator->();
    decoder->signal_pad_added().connect(
        [next](const Glib::RefPtr<Gst::Pad>& pad) { linkDecodedPad(pad, next); });

    pipeline->use_clock(Glib::RefPtr<Gst::Clock>());

    m_sink = Glib::RefPtr<Gst::AppSink>::cast_dynamic(pipeline->get_element("sink"));
    if (!m_sink) {
        m_failure = "the decoding pipeline has no sink";
        return false;
    }
    pipeline->set_state(Gst::STATE_PLAYING);
    return true;
}

void AudioFileDecoder::stopPipeline() {
    if (!m_pipeline) {
        return;
    }
    m_pipeline->set_state(Gst::STATE_NULL);
    m_sink.reset();
    m_pipeline.reset();
}

void AudioFileDecoder::abandonPipeline() noexcept {
    try {
        m_sink.reset();
        if (auto pipeline = std::move(m_pipeline)) {
            AbandonedPipelines& abandoned = AbandonedPipelines::get();
            abandoned.started();
            try {
                std::thread([pipeline, &abandoned]() mutable noexcept {
                    try {
                        pipeline->set_state(Gst::STATE_NULL);
                    } catch (...) {
                        Tools::Log::error("AudioFileDecoder: could not stop an abandoned pipeline");
                    }
                    pipeline.reset();  // the last reference: freed before the exit wait ends
                    abandoned.finished();
                }).detach();
            } catch (...) {
                abandoned.finished();
                m_pipeline = std::move(pipeline);
                throw;
            }
        }
    } catch (...) {
        // No thread: stop it here after all, however long that takes.
        stopPipeline();
    }
}

void AudioFileDecoder::reportLength() {
    if (m_lengthReported) {
        return;
    }
    gint64 nanoseconds = 0;
    if (!gst_element_query_duration(GST_ELEMENT(m_pipeline->gobj()), GST_FORMAT_TIME, &nanoseconds) ||
        nanoseconds <= 0) {
        return;
    }
    m_lengthReported = true;
    m_announcedFrames = static_cast<unsigned long>(
        gst_util_uint64_scale_ceil(static_cast<guint64>(nanoseconds), 48000, GST_SECOND));
    if (m_options.onLength) {
        m_options.onLength(m_announcedFrames);
    }
}

void AudioFileDecoder::decode(const std::atomic<bool>& cancel) {
    try {
        run(cancel);
    } catch (const std::exception& e) {
        Tools::Log::error("AudioFileDecoder: decoding", m_path, "failed:", e.what());
        finishAfterFailure(cancel);
    } catch (...) {
        Tools::Log::error("AudioFileDecoder: decoding", m_path, "failed");
        finishAfterFailure(cancel);
    }
}

// A file whose decoding broke off still has to end, with what it got, or it would wait forever.
void AudioFileDecoder::finishAfterFailure(const std::atomic<bool>& cancel) noexcept {
    try {
        stopPipeline();
        if (!cancel.load()) {
            m_callback({}, true);
        }
    } catch (...) {
        Tools::Log::error("AudioFileDecoder: could not end decoding of", m_path);
    }
}

void AudioFileDecoder::reportFailure() const {
    if (!m_failure.empty()) {
        Tools::Log::warning("Could not decode", m_path, ":", m_failure);
    }
}

void AudioFileDecoder::run(const std::atomic<bool>& cancel) {
    if (!startPipeline()) {
        reportFailure();
        stopPipeline();
        m_callback({}, true);
        return;
    }

    using Clock = std::chrono::steady_clock;
    auto lastData = Clock::now();
    auto bus = m_pipeline->get_bus();
    while (!cancel.load()) {
        GstSample* sample = gst_app_sink_try_pull_sample(m_sink->gobj(), c_pullTimeoutNs);
        if (sample) {
            reportLength();
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                std::vector<StereoFrame> frames(map.size / sizeof(StereoFrame));
                std::memcpy(frames.data(), map.data, frames.size() * sizeof(StereoFrame));
                gst_buffer_unmap(buffer, &map);
                m_deliveredFrames += frames.size();
                m_callback(std::move(frames), false);
            }
            gst_sample_unref(sample);
            lastData = Clock::now();
            continue;
        }
        if (gst_app_sink_is_eos(m_sink->gobj())) {
            break;
        }
        if (bus) {
            GstMessage* message = gst_bus_pop_filtered(bus->gobj(), GST_MESSAGE_ERROR);
            if (message) {
                m_failure = errorText(message);
                gst_message_unref(message);
                break;
            }
        }
        // The announced length rounds up to a whole frame, so one frame short counts as whole too.
        if (m_announcedFrames > 0 && m_deliveredFrames + 1 >= m_announcedFrames &&
            Clock::now() - lastData > m_options.endGrace) {
            break;
        }
        if (Clock::now() - lastData > m_options.stallLimit) {
            Tools::Log::error("Giving up on ", m_path, ": no data and no end of stream");
            abandonPipeline();
            break;
        }
    }
    if (cancel.load()) {
        // The one who cancelled waits for this job; a stalled source must not hold them.
        abandonPipeline();
        return;
    }
    stopPipeline();
    reportFailure();
    m_callback({}, true);
}

}  // namespace Samples
