/*
 * A buffer probe on the sink pad adds up the bytes that pass ahead of the first encoded frame,
 * stores that frame's size once and ignores everything after it. holdsContent then compares a
 * file's size with the sum of the two.
 */
#include "tools/StreamStart.h"

namespace Tools {

StreamStart::StreamStart(GstElement* sink) {
    if (sink) {
        m_pad = gst_element_get_static_pad(sink, "sink");
    }
    if (m_pad) {
        m_probe = gst_pad_add_probe(m_pad, GST_PAD_PROBE_TYPE_BUFFER, &StreamStart::see, this, nullptr);
    }
}

StreamStart::~StreamStart() {
    if (m_pad) {
        // The probe carries a bare pointer to this object, so it goes before the pad reference
        // does.
        if (m_probe) {
            gst_pad_remove_probe(m_pad, m_probe);
        }
        gst_object_unref(m_pad);
    }
}

bool StreamStart::holdsContent(std::uintmax_t size) const {
    const std::uint64_t content = m_firstContent.load(std::memory_order_acquire);
    // With a lead of 500 bytes and a first frame of 2000, a size of 2499 gives false and 2500
    // true. While no frame has been seen the answer is false for every size. The acquire pairs
    // with the release in see, so the relaxed read of the lead finds it complete.
    return content > 0 && size >= m_lead.load(std::memory_order_relaxed) + content;
}

GstPadProbeReturn StreamStart::see(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto& start = *static_cast<StreamStart*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || start.m_firstContent.load(std::memory_order_relaxed) > 0) {
        return GST_PAD_PROBE_OK;
    }
    // A muxer frames each block in small buffers of its own, which last no time: only an encoded
    // frame has a duration.
    const std::uint64_t size = gst_buffer_get_size(buffer);
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) || !GST_BUFFER_DURATION_IS_VALID(buffer) ||
        size == 0) {
        start.m_lead.fetch_add(size, std::memory_order_relaxed);
    } else {
        start.m_firstContent.store(size, std::memory_order_release);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace Tools
