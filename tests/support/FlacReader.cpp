/*
 * Decodes a FLAC file through libFLAC's callbacks into one FlacContent, and separately asks the
 * flac command for its own verdict. readFlac gives libFLAC a pointer to a Reading on its stack;
 * the callbacks fill in the header values, the samples and the error flag while the decoder's
 * calls run on the same thread, so nothing is locked.
 */
#include "support/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace TestSupport {

namespace {

// The callbacks' shared state: the result, and whether the header's MD5 has a non-zero byte, which
// finish() does not tell.
struct Reading {
    FlacContent content;
    bool md5Set = false;
};

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto* content = &static_cast<Reading*>(data)->content;
    // libFLAC hands over one array per channel. Walking the samples outside and the channels
    // inside interleaves them: {1, 2} and {3, 4} become 1, 3, 2, 4.
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            content->interleaved.push_back(buffer[c][i]);
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto* reading = static_cast<Reading*>(data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& md5 = metadata->data.stream_info.md5sum;
        reading->md5Set = std::any_of(std::begin(md5), std::end(md5), [](FLAC__byte b) { return b != 0; });
        auto* content = &reading->content;
        content->channels = metadata->data.stream_info.channels;
        content->bitsPerSample = metadata->data.stream_info.bits_per_sample;
        content->sampleRate = metadata->data.stream_info.sample_rate;
        content->totalSamples = metadata->data.stream_info.total_samples;
    }
}

// libFLAC can find its way back after a damaged frame and read on, so `decoded` may be true with
// `errors` set; look at both.
void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<Reading*>(data)->content.errors = true;
}

}  // namespace

FlacContent readFlac(const std::filesystem::path& path) {
    Reading reading;
    FlacContent& content = reading.content;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    // When the file cannot be opened, the content keeps its defaults, with `decoded` and `md5Ok`
    // false.
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), onWrite, onMetadata, onError, &reading) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        content.decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        // finish() reports the MD5 comparison, and true for a stream without a signature.
        content.md5Ok = FLAC__stream_decoder_finish(decoder) && content.decoded && reading.md5Set;
    }
    FLAC__stream_decoder_delete(decoder);
    return content;
}

bool passesFlacTest(const std::filesystem::path& path) {
    const std::string command =
        "flac --silent --warnings-as-errors --test '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace TestSupport
