#include "dsp/PrelistenPipeline.h"

#include "tools/Log.h"

#include <glibmm/main.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Dsp {

namespace {

constexpr std::size_t kBytesPerFrame = sizeof(Samples::StereoFrame);
constexpr std::uint64_t kRefillThreshold = PrelistenPipeline::kCapacity / 2;
constexpr auto kMaxFillTime = std::chrono::milliseconds(50);
// Decoded buffers waiting in the sink. Once they are full the decoder thread waits, so decoding never
// runs further ahead of playback than this plus the FIFO.
constexpr guint kMaxQueuedBuffers = 4;

GstElement* makeElement(const char* factory, const char* name = nullptr) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element) {
        throw std::runtime_error(std::string("missing media element ") + factory);
    }
    return element;
}

// decodebin knows its output only once it has seen the stream; link the first audio pad then.
// Runs on a streaming thread: nothing in here may throw.
void onDecodedPad(GstElement*, GstPad* pad, gpointer convertElement) {
    auto* convert = static_cast<GstElement*>(convertElement);
    GstPad* sinkPad = gst_element_get_static_pad(convert, "sink");
    if (!sinkPad) {
        return;
    }
    if (!gst_pad_is_linked(sinkPad)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) {
            caps = gst_pad_query_caps(pad, nullptr);
        }
        bool isAudio = false;
        if (caps && gst_caps_get_size(caps) > 0) {
            const char* media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
            isAudio = media && std::strncmp(media, "audio/", 6) == 0;
        }
        if (caps) {
            gst_caps_unref(caps);
        }
        if (isAudio) {
            gst_pad_link(pad, sinkPad);
        }
    }
    gst_object_unref(sinkPad);
}

}  // namespace

PrelistenPipeline::PrelistenPipeline(const std::filesystem::path& file) : m_fifo(kCapacity) {
    // The C library is initialised directly: this pipeline uses no C++ wrapper, and the wrappers'
    // own start-up prints GObject warnings for types this GStreamer no longer has.
    gst_init(nullptr, nullptr);
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::status(file, error))) {
            return;
        }
        build(file);
        connectFillTimer();
    } catch (const std::exception& e) {
        Tools::Log::warning("Could not build prelisten pipeline", e.what());
    } catch (...) {
        Tools::Log::warning("Could not build prelisten pipeline");
    }
}

PrelistenPipeline::PrelistenPipeline(std::shared_ptr<const std::vector<Samples::StereoFrame>> frames)
    : m_fifo(kCapacity), m_frames(std::move(frames)) {
    if (!m_frames) {
        return;
    }
    // The first quarter of a second is there before the audio thread looks.
    fill();
    connectFillTimer();
}

void PrelistenPipeline::connectFillTimer() {
    m_fillTimer = Glib::signal_timeout().connect(
        [this]() {
            try {
                fill();
            } catch (const std::exception& e) {
                Tools::Log::error("Prelisten fill failed:", e.what());
            } catch (...) {
                Tools::Log::error("Prelisten fill failed");
            }
            return true;
        },
        10);
}

PrelistenPipeline::~PrelistenPipeline() {
    m_fillTimer.disconnect();
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        m_sink = nullptr;
    }
}

void PrelistenPipeline::build(const std::filesystem::path& file) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    if (!pipeline) {
        throw std::runtime_error("no media pipeline");
    }
    // Until the elements are in the bin, a failure must release them one by one.
    GstElement* elements[6] = {};
    try {
        elements[0] = makeElement("filesrc");
        elements[1] = makeElement("decodebin");
        elements[2] = makeElement("audioconvert");
        elements[3] = makeElement("audioresample");
        elements[4] = makeElement("capsfilter");
        elements[5] = makeElement("appsink", "sink");
    } catch (...) {
        for (GstElement* element : elements) {
            if (element) {
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
        gst_object_unref(pipeline);
        throw;
    }
    auto [source, decode, convert, resample, filter, sink] = elements;

    // The path is handed over as a property value and never becomes part of a pipeline description.
    g_object_set(source, "location", file.c_str(), nullptr);

    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "channels", G_TYPE_INT, 2,
                            "rate", G_TYPE_INT, 48000, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);

    g_object_set(sink, "blocksize", static_cast<guint>(4096), "max-buffers", kMaxQueuedBuffers, "drop", FALSE,
                 nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source, decode, convert, resample, filter, sink, nullptr);
    if (!gst_element_link(source, decode) ||
        !gst_element_link_many(convert, resample, filter, sink, nullptr)) {
        gst_object_unref(pipeline);
        throw std::runtime_error("could not link the prelisten pipeline");
    }
    g_signal_connect(decode, "pad-added", G_CALLBACK(onDecodedPad), convert);

    // Without a clock nothing paces decoding; the bounded sink queue and the FIFO do.
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), nullptr);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        throw std::runtime_error("could not start the prelisten pipeline");
    }
    m_pipeline = pipeline;
    m_sink = sink;
}

bool PrelistenPipeline::empty() const noexcept {
    return m_popCount.load(std::memory_order_acquire) >= m_pushCount.load(std::memory_order_acquire);
}

Samples::StereoFrame PrelistenPipeline::pop() noexcept {
    std::uint64_t count = m_popCount.load(std::memory_order_relaxed);
    Samples::StereoFrame frame = m_fifo[count % kCapacity];
    m_popCount.store(count + 1, std::memory_order_release);
    return frame;
}

bool PrelistenPipeline::finished() const noexcept {
    if (!hasPipeline()) {
        return true;
    }
    if (!m_finished.load(std::memory_order_acquire)) {
        return false;
    }
    return empty();
}

void PrelistenPipeline::push(const Samples::StereoFrame& frame) noexcept {
    if (getFreeSpace() == 0) {
        return;
    }
    std::uint64_t count = m_pushCount.load(std::memory_order_relaxed);
    m_fifo[count % kCapacity] = frame;
    m_pushCount.store(count + 1, std::memory_order_release);
}

std::uint64_t PrelistenPipeline::getFreeSpace() const noexcept {
    std::uint64_t used =
        m_pushCount.load(std::memory_order_relaxed) - m_popCount.load(std::memory_order_acquire);
    return used >= kCapacity ? 0 : kCapacity - used;
}

bool PrelistenPipeline::pushPending() {
    std::uint64_t room = getFreeSpace();
    while (room > 0 && m_pendingOffset < m_pending.size()) {
        push(m_pending[m_pendingOffset++]);
        --room;
    }
    if (m_pendingOffset < m_pending.size()) {
        return false;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    return true;
}

void PrelistenPipeline::markEnded() {
    m_ended = true;
}

void PrelistenPipeline::fillFromMemory() {
    const std::vector<Samples::StereoFrame>& frames = *m_frames;
    for (std::uint64_t room = getFreeSpace(); room > 0 && m_framePosition < frames.size(); --room) {
        push(frames[m_framePosition++]);
    }
    if (m_framePosition == frames.size()) {
        m_finished.store(true, std::memory_order_release);
    }
}

void PrelistenPipeline::fill() {
    if (m_frames) {
        fillFromMemory();
        return;
    }
    auto start = std::chrono::system_clock::now();
    // Held frames go in on every tick: the end of the stream is often seen (on the bus) while the last
    // decoded buffer is still larger than the room in the FIFO.
    bool drained = pushPending();
    if (m_sink && !m_ended) {
        while (drained && getFreeSpace() > kRefillThreshold) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(m_sink), 0);
            if (!sample) {
                if (gst_app_sink_is_eos(GST_APP_SINK(m_sink))) {
                    markEnded();
                }
                break;
            }
            if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
                GstMapInfo map;
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    std::size_t frames = map.size / kBytesPerFrame;  // an incomplete last frame is ignored
                    m_pending.resize(frames);
                    if (frames > 0) {
                        std::memcpy(m_pending.data(), map.data, frames * kBytesPerFrame);
                    }
                    m_pendingOffset = 0;
                    gst_buffer_unmap(buffer, &map);
                }
            }
            gst_sample_unref(sample);
            drained = pushPending();
            if (std::chrono::system_clock::now() - start > kMaxFillTime) {
                break;
            }
        }
    }
    if (m_pipeline) {
        if (GstBus* bus = gst_element_get_bus(m_pipeline)) {
            while (GstMessage* message = gst_bus_pop(bus)) {
                auto type = GST_MESSAGE_TYPE(message);
                if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                    markEnded();
                }
                gst_message_unref(message);
            }
            gst_object_unref(bus);
        }
    }
    // Frames still held from the last buffer belong to the stream: it has not ended before they are in.
    if (m_ended && m_pending.empty()) {
        m_finished.store(true, std::memory_order_release);
    }
}

}  // namespace Dsp
