#pragma once

#include <filesystem>

namespace TestSupport {

// What a player gets from a Matroska file with one video and one audio stream, read through
// GStreamer's demuxer to its end: the end of the last frame of each stream, in seconds, negative
// for a stream it found no frame of. A file cut short has no index and no duration in its header,
// which leaves gst-discoverer to guess its length; this reads every frame instead.
struct MatroskaPlayback {
    double videoSeconds = -1;
    double audioSeconds = -1;
    // The demuxer read to the file's end without an error.
    bool whole = false;

    double seconds() const { return videoSeconds > audioSeconds ? videoSeconds : audioSeconds; }
};

MatroskaPlayback playMatroska(const std::filesystem::path& file);

}  // namespace TestSupport
