/*
 * Plays a Matroska file into sinks that drop the data, to learn how far each stream reaches. Pad
 * probes on the two sinks note the latest frame end from GStreamer's streaming threads, while the
 * calling thread waits on the bus for the end, an error or a timeout. The atomics in playMatroska
 * carry the values between them.
 */
#include "support/MatroskaPlayback.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace TestSupport {
namespace {

GstPadProbeReturn seeFrame(GstPad*, GstPadProbeInfo* info, gpointer end) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
        // A frame without a duration counts as ending where it starts.
        const std::uint64_t frameEnd =
            GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
        auto& latest = *static_cast<std::atomic<std::uint64_t>*>(end);
        std::uint64_t seen = latest.load();
        // Keeps the maximum, since frames may arrive out of display order: ends of 40, 120 and 80
        // leave 120. A failed exchange reloads `seen`, so the loop retries only while this frame
        // still ends later.
        while (frameEnd > seen && !latest.compare_exchange_weak(seen, frameEnd)) {
        }
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

MatroskaPlayback playMatroska(const std::filesystem::path& file) {
    gst_init(nullptr, nullptr);
    MatroskaPlayback playback;
    gchar* location = g_strescape(file.c_str(), nullptr);
    // Each queue gives its stream a thread, so one sink waiting for its first frame does not block
    // the demuxer from feeding the other. With sync=false frames are not held to the clock, and
    // the file is read as fast as it goes.
    const std::string description = std::string("filesrc location=\"") + location +
                                    "\" ! matroskademux name=demux "
                                    "demux.video_0 ! queue ! fakesink name=video sync=false "
                                    "demux.audio_0 ! queue ! fakesink name=audio sync=false";
    g_free(location);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline and an error together, so either counts as failure
    // and both are released.
    if (!pipeline || error) {
        g_clear_error(&error);
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        return playback;
    }
    // The latest end of a frame of each stream in nanoseconds, 0 while none was seen.
    std::atomic<std::uint64_t> ends[2] = {0, 0};
    const char* sinks[2] = {"video", "audio"};
    for (int i = 0; i < 2; ++i) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), sinks[i]);
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        // Added before the pipeline starts, so the first frames are seen too.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, seeFrame, &ends[i], nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // No message within 30 s also leaves `whole` false; the times reached so far are still
    // reported.
    playback.whole = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Stops the streaming threads, so no probe touches `ends` after this and the values read below
    // are final.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // 2500000000 ns become 2.5; 0 means that no frame was seen and becomes -1.
    const auto seconds = [](std::uint64_t end) { return end == 0 ? -1.0 : double(end) / 1e9; };
    playback.videoSeconds = seconds(ends[0].load());
    playback.audioSeconds = seconds(ends[1].load());
    return playback;
}

}  // namespace TestSupport
