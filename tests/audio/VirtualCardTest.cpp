// The virtual card's playback file, read while the card is open: a program's output can be taken
// apart (sox) before the program ends.
#include "Fakes.h"
#include "support/TempDir.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

constexpr unsigned c_channels = 4;
constexpr std::size_t c_frameBytes = c_channels * sizeof(std::int16_t);
constexpr std::uint32_t c_second = 48000;

std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t u16(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// The file as a reader that trusts its header takes it: the frames its data chunk says it has,
// or a failure that names what is wrong.
struct Played {
    std::string fault;
    std::uint32_t frames = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

Played readPlayed(const std::filesystem::path& path) {
    const auto b = readBytes(path);
    Played played;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) {
        played.fault = "no WAV header";
        return played;
    }
    const std::uint32_t dataBytes = u32(b, 40);
    if (u16(b, 20) != 1 || u16(b, 22) != c_channels || u32(b, 24) != c_second || u16(b, 34) != 16)
        played.fault = "not 16-bit PCM of four channels at 48 kHz";
    else if (u32(b, 4) != 36 + dataBytes)
        played.fault = "RIFF size " + std::to_string(u32(b, 4)) + " for data of " + std::to_string(dataBytes);
    else if (dataBytes != b.size() - 44)
        played.fault = "data size " + std::to_string(dataBytes) + " in a file of " + std::to_string(b.size());
    else if (dataBytes % c_frameBytes != 0)
        played.fault = "data size " + std::to_string(dataBytes) + " is not whole frames";
    if (!played.fault.empty())
        return played;
    played.frames = dataBytes / c_frameBytes;
    played.samples.resize(dataBytes / sizeof(std::int16_t));
    std::memcpy(played.samples.data(), b.data() + 44, dataBytes);
    return played;
}

// Sample `channel` of frame `frame` in what the tests play: no two neighbours alike.
std::int16_t rampSample(std::size_t frame, unsigned channel) {
    return std::int16_t(std::uint16_t(frame * c_channels + channel + 1));
}

std::vector<std::int16_t> ramp(std::size_t frames) {
    std::vector<std::int16_t> samples(frames * c_channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < c_channels; ++c)
            samples[f * c_channels + c] = rampSample(f, c);
    return samples;
}

// The index of the first frame in [from, to) that is not the ramp's frame `frame - from`.
std::size_t firstOffRamp(const Played& played, std::size_t from, std::size_t to) {
    for (std::size_t f = from; f < to; ++f)
        for (unsigned c = 0; c < c_channels; ++c)
            if (played.samples[f * c_channels + c] != rampSample(f - from, c))
                return f;
    return to;
}

class VirtualCardPlayback : public ::testing::Test {
protected:
    VirtualCardPlayback() {
        environment.set("TAVREL_VIRTUAL_CARD_PLAYBACK", output.string());
        environment.set("TAVREL_VIRTUAL_CARD_FORMATS", "S16_LE");
    }
    ~VirtualCardPlayback() override {
        if (pcm)
            snd_pcm_close(pcm);
    }

    // Two seconds of buffer: what is written waits in it until the start, which plays it all at
    // once, so no late write on a loaded machine puts the card's silence between its frames.
    void open() {
        ASSERT_EQ(snd_pcm_open(&pcm, "tavrel_virtual", SND_PCM_STREAM_PLAYBACK, 0), 0);
        ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, c_channels,
                                     c_second, 0, 2'000'000),
                  0);
    }
    void play(std::size_t frames) {
        const auto samples = ramp(frames);
        ASSERT_EQ(snd_pcm_writei(pcm, samples.data(), frames), snd_pcm_sframes_t(frames));
        ASSERT_EQ(snd_pcm_start(pcm), 0);
    }
    void close() {
        ASSERT_EQ(snd_pcm_close(pcm), 0);
        pcm = nullptr;
    }

    AudioTests::VirtualCardEnvironment environment;
    TestSupport::TempDir dir;
    std::filesystem::path output = dir / "out.wav";
    snd_pcm_t* pcm = nullptr;
};

TEST_F(VirtualCardPlayback, ReadsAsTheSecondsPlayedSoFarWhileOpenAndInFullOnceClosed) {
    open();
    play(c_second * 3 / 2);
    const Played running = readPlayed(output);
    ASSERT_EQ(running.fault, "");
    EXPECT_EQ(running.frames, c_second) << "every whole second of the time line";
    EXPECT_EQ(firstOffRamp(running, 0, running.frames), running.frames);

    close();
    const Played closed = readPlayed(output);
    ASSERT_EQ(closed.fault, "");
    EXPECT_EQ(closed.frames, c_second * 3 / 2);
    EXPECT_EQ(firstOffRamp(closed, 0, closed.frames), closed.frames);
}

// Stopped and started again a second later, the card fills the time it did not play with
// silence, which reaches over second boundaries of the file.
TEST_F(VirtualCardPlayback, SilenceBetweenTwoStartsKeepsTheHeaderTellingTheFile) {
    constexpr std::size_t c_batch = c_second / 2;
    open();
    play(c_batch);
    ASSERT_EQ(snd_pcm_drop(pcm), 0);
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(snd_pcm_prepare(pcm), 0);
    play(c_batch);
    const Played running = readPlayed(output);
    ASSERT_EQ(running.fault, "");
    EXPECT_GE(running.frames, c_second) << "at least the second that passed";
    EXPECT_EQ(running.frames % c_second, 0u);

    close();
    const Played closed = readPlayed(output);
    ASSERT_EQ(closed.fault, "");
    // The second start came 1.2 s after the first at least, and all of its batch was written.
    ASSERT_GE(closed.frames, c_second * 6 / 5 + c_batch);
    const std::size_t second = closed.frames - c_batch;
    EXPECT_EQ(firstOffRamp(closed, 0, c_batch), c_batch);
    for (std::size_t f = c_batch; f < second; ++f)
        for (unsigned c = 0; c < c_channels; ++c)
            ASSERT_EQ(closed.samples[f * c_channels + c], 0) << "frame " << f;
    EXPECT_EQ(firstOffRamp(closed, second, closed.frames), closed.frames);
}

}  // namespace
