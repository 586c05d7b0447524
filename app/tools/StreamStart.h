#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>

namespace Tools {

// What of a stream reached a sink first: its lead (the stream's header and whatever frames its first
// block), then its first encoded frame. A file shorter than both together holds no frame. Counted on
// the streaming thread, read once the pipeline has stopped. Without a sink nothing is seen.
class StreamStart {
public:
    // Watches the sink pad of `sink`, which may be null.
    explicit StreamStart(GstElement* sink);
    ~StreamStart();
    StreamStart(const StreamStart&) = delete;
    StreamStart& operator=(const StreamStart&) = delete;

    // Whether a file of `size` bytes holds the stream's first frame whole.
    bool holdsContent(std::uintmax_t size) const;

private:
    static GstPadProbeReturn see(GstPad*, GstPadProbeInfo* info, gpointer self);

    GstPad* m_pad = nullptr;
    gulong m_probe = 0;
    std::atomic<std::uint64_t> m_lead{0};
    std::atomic<std::uint64_t> m_firstContent{0};
};

}  // namespace Tools
