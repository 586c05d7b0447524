#include "Fixtures.h"

#include "samples/AudioFileDecoder.h"
#include "samples/DecodeQueue.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>

namespace {

using SamplesTest::decodeFile;

// Largest deviation from a 440 Hz sine of amplitude 0.5 in both channels, skipping the edges where
// lossy codecs and the resampler ramp in and out.
float sineError(const std::vector<Samples::StereoFrame>& frames, long delay = 0, size_t count = SIZE_MAX) {
    float worst = 0;
    for (size_t i = 4000; i + 4000 < frames.size() && i < 4000 + count; ++i) {
        float expected = SamplesTest::sine(440, static_cast<size_t>(static_cast<long>(i) - delay), 48000);
        worst =
            std::max({worst, std::fabs(frames[i].left - expected), std::fabs(frames[i].right - expected)});
    }
    return worst;
}

TEST(AudioFileDecoder, WavAt44100MonoBecomes48kStereo) {
    TestSupport::TempDir dir;
    auto path = dir / "mono.wav";
    SamplesTest::writeWav(path, 44100, 1, 44100,
                          [](size_t f, unsigned) { return SamplesTest::sine(440, f, 44100); });
    auto decoded = decodeFile(path);
    EXPECT_EQ(decoded.lastCalls, 1);
    ASSERT_NEAR(static_cast<double>(decoded.frames.size()), 48000.0, 2.0);
    EXPECT_LT(sineError(decoded.frames), 0.01f);
}

struct Encoded {
    const char* name;
    const char* pipeline;
    const char* file;
    double lengthTolerance;  // lossy codecs pad their first and last frame
    long maxDelay;           // and shift the signal by their own delay
    float errorTolerance;
};

// Keeps the test names that the test runner lists readable.
void PrintTo(const Encoded& encoded, std::ostream* out) {
    *out << encoded.name;
}

class EncodedFormats : public ::testing::TestWithParam<Encoded> {};

TEST_P(EncodedFormats, DecodeToExpectedLengthAndContent) {
    const Encoded& format = GetParam();
    TestSupport::TempDir dir;
    auto path = dir / format.file;
    if (!SamplesTest::writeEncoded(path, format.pipeline, 48000)) {
        GTEST_SKIP() << "no encoder for " << format.name;
    }
    auto decoded = decodeFile(path);
    EXPECT_EQ(decoded.lastCalls, 1);
    EXPECT_NEAR(static_cast<double>(decoded.frames.size()), 48000.0, format.lengthTolerance);
    // audiotestsrc starts its sine one step in; lossy codecs add their own delay.
    long bestDelay = -1;
    float best = 1e9f;
    for (long delay = -2; delay <= format.maxDelay; ++delay) {
        float error = sineError(decoded.frames, delay, 400);
        if (error < best) {
            best = error;
            bestDelay = delay;
        }
    }
    best = sineError(decoded.frames, bestDelay);
    EXPECT_LT(best, format.errorTolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFormats,
                         ::testing::Values(Encoded{"flac", "flacenc", "a.flac", 0, 2, 1e-4f},
                                           Encoded{"vorbis", "vorbisenc quality=0.9 ! oggmux", "a.ogg", 0, 2,
                                                   0.05f},
                                           Encoded{"mp3", "lamemp3enc target=bitrate bitrate=320 ! id3v2mux",
                                                   "a.mp3", 2400, 3000, 0.05f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFileDecoder, NamesWithQuotesBlanksAndBangDecode) {
    TestSupport::TempDir dir;
    auto path = dir / "a \"quoted\" name ! here.wav";
    SamplesTest::writeWav(path, 48000, 2, 4800,
                          [](size_t f, unsigned) { return SamplesTest::sine(440, f, 48000); });
    auto decoded = decodeFile(path);
    EXPECT_EQ(decoded.lastCalls, 1);
    EXPECT_EQ(decoded.frames.size(), 4800u);
}

TEST(AudioFileDecoder, TruncatedFileKeepsWhatCouldBeRead) {
    TestSupport::TempDir dir;
    auto full = dir / "full.flac";
    ASSERT_TRUE(SamplesTest::writeEncoded(full, "flacenc", 48000));
    auto size = std::filesystem::file_size(full);
    std::filesystem::copy_file(full, dir / "cut.flac");
    std::filesystem::resize_file(dir / "cut.flac", size / 2);
    auto decoded = decodeFile(dir / "cut.flac");
    EXPECT_EQ(decoded.lastCalls, 1);
    EXPECT_GT(decoded.frames.size(), 0u);
    EXPECT_LT(decoded.frames.size(), 48000u);
}

TEST(AudioFileDecoder, UnreadableInputsGiveOneEmptyLastCall) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "garbage.wav") << "this is not audio at all, just some text";
    for (const std::filesystem::path& path : {dir / "missing.wav", std::filesystem::path(),
                                              std::filesystem::path("/dev/null"), dir / "garbage.wav"}) {
        auto decoded = decodeFile(path);
        EXPECT_EQ(decoded.lastCalls, 1) << path;
        EXPECT_EQ(decoded.snippets, 0) << path;
        EXPECT_TRUE(decoded.frames.empty()) << path;
    }
}

TEST(AudioFileDecoder, CancelWhileDecodingStopsWithoutLastCall) {
    TestSupport::TempDir dir;
    auto path = dir / "long.wav";
    SamplesTest::writeWav(path, 48000, 2, 48000 * 60, [](size_t, unsigned) { return 0.25f; });
    Samples::DecodeQueue queue;
    std::atomic<int> snippets{0};
    std::atomic<int> lastCalls{0};
    auto decoder = std::make_unique<Samples::AudioFileDecoder>(
        queue, path,
        [&](std::vector<Samples::StereoFrame>&&, bool last) { ++(last ? lastCalls : snippets); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (snippets == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(snippets.load(), 0);
    decoder.reset();  // returns only once the job has stopped
    int after = snippets.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(snippets.load(), after);
    EXPECT_EQ(lastCalls.load(), 0);
}

TEST(AudioFileDecoder, CancelWhileQueuedNeverRuns) {
    TestSupport::TempDir dir;
    Samples::DecodeQueue queue;
    std::promise<void> release;
    auto gate = release.get_future().share();
    auto blocker = queue.add([gate](const std::atomic<bool>&) { gate.wait(); });
    std::atomic<int> calls{0};
    {
        Samples::AudioFileDecoder decoder(queue, dir / "missing.wav",
                                          [&](std::vector<Samples::StereoFrame>&&, bool) { ++calls; });
    }
    release.set_value();
    queue.cancelAndWait(blocker);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
