#include "support/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <cstdlib>
#include <string>

namespace TestSupport {

namespace {

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
    auto* content = static_cast<FlacContent*>(data);
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            content->interleaved.push_back(buffer[c][i]);
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto* content = static_cast<FlacContent*>(data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        content->channels = metadata->data.stream_info.channels;
        content->bitsPerSample = metadata->data.stream_info.bits_per_sample;
        content->sampleRate = metadata->data.stream_info.sample_rate;
        content->totalSamples = metadata->data.stream_info.total_samples;
    }
}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<FlacContent*>(data)->errors = true;
}

}  // namespace

FlacContent readFlac(const std::filesystem::path& path) {
    FlacContent content;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), onWrite, onMetadata, onError, &content) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        content.decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        // finish() reports the MD5 comparison; a stream without a signature counts as unchecked.
        content.md5Ok = FLAC__stream_decoder_finish(decoder) && content.decoded;
    }
    FLAC__stream_decoder_delete(decoder);
    return content;
}

bool passesFlacTest(const std::filesystem::path& path) {
    const std::string command = "flac --silent --test '" + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace TestSupport
