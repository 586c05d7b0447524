#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Tools {

// How far a muxed stream got into the file its sink writes: where its first frame ends, and where
// each of its latest frames ends together with the stream time the file holds up to there. A sink
// that fails part-way (a full card) leaves a file whose data ends inside a frame; the last frame
// that ends within the data is what the file keeps whole. Seen on the streaming thread under the
// sink pad's stream lock, read once the pipeline has stopped. Without a sink nothing is seen.
class SinkProgress {
public:
    struct Kept {
        // The file from its start to the end of the frame.
        std::uint64_t bytes = 0;
        // The stream time up to the end of the frame.
        std::uint64_t nanoseconds = 0;
    };

    // Watches the sink pad of `sink`, which may be null.
    explicit SinkProgress(GstElement* sink);
    ~SinkProgress();
    SinkProgress(const SinkProgress&) = delete;
    SinkProgress& operator=(const SinkProgress&) = delete;

    // What a file whose first `size` bytes hold data keeps whole; none when not even its first frame.
    std::optional<Kept> keptIn(std::uintmax_t size) const;

private:
    static GstPadProbeReturn see(GstPad*, GstPadProbeInfo* info, gpointer self);

    GstPad* m_pad = nullptr;
    gulong m_probe = 0;
    // Where the next buffer goes when it does not say.
    std::uint64_t m_position = 0;
    // The latest end of a frame so far: frames reach the muxer's output in decoding order.
    std::uint64_t m_reached = 0;
    std::optional<Kept> m_first;
    // The latest frames' ends, oldest overwritten: made once, so that the streaming thread never
    // allocates. A sink holds back no more than its buffer (64 KB) of what reached it, which these
    // cover many times over.
    std::vector<Kept> m_latest;
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

}  // namespace Tools
