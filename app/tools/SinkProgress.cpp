#include "tools/SinkProgress.h"

#include <algorithm>

namespace Tools {
namespace {

constexpr std::size_t kLatestFrames = 4096;

}  // namespace

SinkProgress::SinkProgress(GstElement* sink) : m_latest(kLatestFrames) {
    if (sink) {
        m_pad = gst_element_get_static_pad(sink, "sink");
    }
    if (m_pad) {
        m_probe = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, &SinkProgress::see, this, nullptr);
    }
}

SinkProgress::~SinkProgress() {
    if (m_pad) {
        if (m_probe) {
            gst_pad_remove_probe(m_pad, m_probe);
        }
        gst_object_unref(m_pad);
    }
}

std::optional<SinkProgress::Kept> SinkProgress::keptIn(std::uintmax_t size) const {
    if (!m_first || size < m_first->bytes) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i <= m_count; ++i) {
        const Kept& frame = m_latest[(m_next + kLatestFrames - i) % kLatestFrames];
        if (frame.bytes <= size) {
            return frame;
        }
    }
    // Older than all the latest frames: only the first is known to be whole.
    return m_first;
}

GstPadProbeReturn SinkProgress::see(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto& progress = *static_cast<SinkProgress*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) {
        return GST_PAD_PROBE_OK;
    }
    // A muxer says where each buffer goes: it also goes back to fill in sizes it learnt later.
    const std::uint64_t start =
        GST_BUFFER_OFFSET_IS_VALID(buffer) ? GST_BUFFER_OFFSET(buffer) : progress.m_position;
    const std::uint64_t end = start + gst_buffer_get_size(buffer);
    progress.m_position = end;
    // A muxer frames each block in small buffers of its own, which last no time: only an encoded
    // frame has a duration.
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) || !GST_BUFFER_DURATION_IS_VALID(buffer) ||
        end == start) {
        return GST_PAD_PROBE_OK;
    }
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        progress.m_reached =
            std::max<std::uint64_t>(progress.m_reached, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
    }
    const Kept frame{.bytes = end, .nanoseconds = progress.m_reached};
    if (!progress.m_first) {
        progress.m_first = frame;
    }
    progress.m_latest[progress.m_next] = frame;
    progress.m_next = (progress.m_next + 1) % kLatestFrames;
    progress.m_count = std::min(progress.m_count + 1, kLatestFrames);
    return GST_PAD_PROBE_OK;
}

}  // namespace Tools
