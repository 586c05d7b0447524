/*
 * Writes 16-bit PCM WAV files and reads integer PCM ones back as floats, both around a fixed
 * 44-byte header. The writer builds the whole file in memory before it opens the output, and the
 * overload for interleaved samples feeds it through a callback. The reader takes its fields from
 * fixed offsets and treats everything after the header as samples.
 */
#include "support/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace TestSupport {

void writeWav(const std::filesystem::path& path, std::uint32_t rate, unsigned channels, std::size_t frames,
              const std::function<std::int16_t(std::size_t, unsigned)>& sample) {
    // The size field has 32 bits, so the samples and header together must stay below 4 GiB.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    std::vector<char> bytes;
    bytes.reserve(44 + dataBytes);
    auto tag = [&](const char* fourCc) { bytes.insert(bytes.end(), fourCc, fourCc + 4); };
    auto u16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xffff));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 100 stereo frames make 400 data bytes,
    // a 444-byte file and the value 436 here.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(static_cast<std::uint16_t>(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    tag("data");
    u32(dataBytes);
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            u16(static_cast<std::uint16_t>(sample(f, c)));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

void writeWav(const std::filesystem::path& path, std::uint32_t rate, unsigned channels,
              const std::vector<std::int16_t>& samples) {
    // Division drops an incomplete last frame: 5 samples in 2 channels give 2 frames. `channels`
    // must not be 0.
    writeWav(path, rate, channels, samples.size() / channels,
             [&](std::size_t frame, unsigned channel) { return samples[frame * channels + channel]; });
}

Wav readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return wav;
    wav.channels = bytes[22] | bytes[23] << 8;
    wav.bits = bytes[34] | bytes[35] << 8;
    const std::size_t sampleBytes = wav.bits / 8;
    // Guards the division below; the result then keeps the header's channels and bits but has no
    // samples.
    if (wav.channels == 0 || sampleBytes == 0)
        return wav;
    const std::size_t frames = (bytes.size() - 44) / (sampleBytes * wav.channels);
    wav.samples.assign(wav.channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < wav.channels; ++c) {
            const unsigned char* s = bytes.data() + 44 + (f * wav.channels + c) * sampleBytes;
            // The little-endian bytes go to the top of the 32-bit word, so the sample's sign bit
            // becomes the word's. With 16 bits, bytes 00 40 are shifted by 16 and 24 to
            // 0x40000000, which gives 0.5.
            std::uint32_t raw = 0;
            for (std::size_t b = 0; b < sampleBytes; ++b)
                raw |= std::uint32_t(s[b]) << (8 * (4 - sampleBytes + b));
            wav.samples[c][f] = float(double(std::int32_t(raw)) / 2147483648.0);
        }
    }
    return wav;
}

}  // namespace TestSupport
