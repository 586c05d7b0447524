#include "Fixtures.h"

#include "samples/AudioFileDecoder.h"
#include "samples/DecodeQueue.h"

#include "support/SharedLogCapture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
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

// The source's last block meets the decodebin's linking at a different moment for each length: a
// resampled file that loses its end of stream keeps its last frames and stalls instead of ending.
TEST(AudioFileDecoder, ResampledFilesOfManyLengthsEndWhole) {
    TestSupport::TempDir dir;
    for (size_t blocks = 1; blocks <= 60; ++blocks) {
        const size_t frames = (blocks * 4096 - 44) / 2;  // the source reads the file in 4096-byte blocks
        const auto path = dir / ("mono-" + std::to_string(blocks) + ".wav");
        SamplesTest::writeWav(path, 44100, 1, frames,
                              [](size_t f, unsigned) { return SamplesTest::sine(440, f, 44100); });
        const auto decoded = decodeFile(path);
        EXPECT_EQ(decoded.lastCalls, 1) << blocks << " blocks";
        EXPECT_NEAR(static_cast<double>(decoded.frames.size()),
                    static_cast<double>(frames) * 48000.0 / 44100.0, 2.0)
            << blocks << " blocks";
    }
}

struct Encoded {
    const char* name;
    const char* pipeline;  // a GStreamer encoder, or with `sox` set the options of sox's output
    const char* file;
    double lengthTolerance;  // lossy codecs pad their first and last frame
    long maxDelay;           // and shift the signal by their own delay
    float errorTolerance;
    bool sox = false;
    bool decodable = true;  // false: no decoder here; the file must end empty, not hang or crash
};

// The sine of the media pipeline's files as a WAV, converted by sox into what `options` say.
bool writeWithSox(const std::filesystem::path& path, const std::string& options) {
    const auto wav = path.parent_path() / "sox-input.wav";
    SamplesTest::writeWav(wav, 48000, 2, 48000,
                          [](size_t f, unsigned) { return SamplesTest::sine(440, f, 48000); });
    const std::string command =
        "sox '" + wav.string() + "' " + options + " '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Keeps the test names that the test runner lists readable.
void PrintTo(const Encoded& encoded, std::ostream* out) {
    *out << encoded.name;
}

class EncodedFormats : public ::testing::TestWithParam<Encoded> {};

TEST_P(EncodedFormats, DecodeToExpectedLengthAndContent) {
    const Encoded& format = GetParam();
    TestSupport::TempDir dir;
    auto path = dir / format.file;
    const bool written = format.sox ? writeWithSox(path, format.pipeline)
                                    : SamplesTest::writeEncoded(path, format.pipeline, 48000);
    ASSERT_TRUE(written) << "no encoder for " << format.name;
    auto decoded = decodeFile(path);
    EXPECT_EQ(decoded.lastCalls, 1);
    if (!format.decodable) {
        EXPECT_TRUE(decoded.frames.empty());
        return;
    }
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

// One row for each extension the sample browser lists, and IMA-ADPCM in a WAV.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedFormats,
    ::testing::Values(Encoded{.name = "wav",
                              .pipeline = "wavenc",
                              .file = "a.wav",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      Encoded{.name = "ima_adpcm_wav",
                              .pipeline = "-e ima-adpcm",
                              .file = "ima.wav",
                              .lengthTolerance = 1024,
                              .maxDelay = 2,
                              .errorTolerance = 0.05f,
                              .sox = true},
                      Encoded{.name = "flac",
                              .pipeline = "flacenc",
                              .file = "a.flac",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      Encoded{.name = "aif",
                              .pipeline = "aiffmux",
                              .file = "a.aif",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      Encoded{.name = "aiff",
                              .pipeline = "aiffmux",
                              .file = "a.aiff",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      Encoded{.name = "aifc",
                              .pipeline = "-t aifc",
                              .file = "a.aifc",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f,
                              .sox = true},
                      Encoded{.name = "mp3",
                              .pipeline = "lamemp3enc target=bitrate bitrate=320 ! id3v2mux",
                              .file = "a.mp3",
                              .lengthTolerance = 2400,
                              .maxDelay = 3000,
                              .errorTolerance = 0.05f},
                      Encoded{.name = "ogg",
                              .pipeline = "vorbisenc quality=0.9 ! oggmux",
                              .file = "a.ogg",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 0.05f},
                      Encoded{.name = "oga",
                              .pipeline = "flacenc ! oggmux",
                              .file = "a.oga",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      Encoded{.name = "opus",
                              .pipeline = "opusenc bitrate=256000 ! oggmux",
                              .file = "a.opus",
                              .lengthTolerance = 1000,
                              .maxDelay = 1000,
                              .errorTolerance = 0.05f},
                      Encoded{.name = "m4a",
                              .pipeline = "avenc_aac bitrate=256000 ! mp4mux",
                              .file = "a.m4a",
                              .lengthTolerance = 2100,
                              .maxDelay = 2100,
                              .errorTolerance = 0.05f},
                      Encoded{.name = "aac",
                              .pipeline = "voaacenc bitrate=256000 ! audio/mpeg,stream-format=adts",
                              .file = "a.aac",
                              .lengthTolerance = 2100,
                              .maxDelay = 2100,
                              .errorTolerance = 0.05f},
                      Encoded{.name = "wma",
                              .pipeline = "avenc_wmav2 bitrate=320000 ! asfmux",
                              .file = "a.wma",
                              .lengthTolerance = 4096,
                              .maxDelay = 4096,
                              .errorTolerance = 0.1f},
                      Encoded{.name = "wv",
                              .pipeline = "wavpackenc",
                              .file = "a.wv",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f},
                      // GStreamer 1.22 has no CAF demuxer in any plugin set (only libav's muxer): such a file
                      // ends empty, as any file the framework cannot read.
                      Encoded{.name = "caf",
                              .pipeline = "avmux_caf",
                              .file = "a.caf",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f,
                              .decodable = false},
                      Encoded{.name = "au",
                              .pipeline = "-t au",
                              .file = "a.au",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f,
                              .sox = true},
                      Encoded{.name = "snd",
                              .pipeline = "-t au",
                              .file = "a.snd",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f,
                              .sox = true},
                      Encoded{.name = "mka",
                              .pipeline = "flacenc ! matroskamux",
                              .file = "a.mka",
                              .lengthTolerance = 0,
                              .maxDelay = 2,
                              .errorTolerance = 1e-4f}),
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

// A file that gives no audio is reported once, with its path and the reason; the empty path of a tile
// without a sample, "/dev/null" and a file that decodes say nothing.
TEST(AudioFileDecoder, AFileThatCannotBeDecodedIsReportedOnceWithItsReason) {
    TestSupport::TempDir dir;
    std::ofstream(dir / "text.wav") << "this is not audio at all, just some text";
    {
        std::ofstream random(dir / "random.flac", std::ios::binary);
        std::mt19937 bytes(49);
        for (int i = 0; i < 65536; ++i)
            random.put(static_cast<char>(bytes() & 0xFF));
    }
    std::filesystem::create_directory(dir / "folder.wav");
    SamplesTest::writeWav(dir / "good.wav", 48000, 2, 4800, [](size_t, unsigned) { return 0.25f; });
    struct Case {
        std::filesystem::path path;
        std::string reason;  // empty: nothing is logged
    };
    for (const Case& c : {Case{dir / "missing.wav", "No such file or directory"}, Case{dir / "text.wav", "?"},
                          Case{dir / "random.flac", "?"}, Case{dir / "folder.wav", "not a regular file"},
                          Case{{}, ""}, Case{"/dev/null", ""}, Case{dir / "good.wav", ""}}) {
        SCOPED_TRACE(c.path);
        TestSupport::SharedLogCapture log;
        auto decoded = decodeFile(c.path);
        EXPECT_EQ(decoded.lastCalls, 1);
        const std::string out = log.out();
        EXPECT_EQ(log.err(), "");
        if (c.reason.empty()) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_TRUE(decoded.frames.empty());
        const std::string start = "Warning:  Could not decode \"" + c.path.string() + "\" : ";
        ASSERT_THAT(out, testing::HasSubstr(start));
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        const std::string reason = out.substr(out.find(start) + start.size());
        if (c.reason == "?")
            EXPECT_GT(reason.size(), 3u) << "the framework's own reason";
        else
            EXPECT_EQ(reason, c.reason + " \n");
    }
}

// A FIFO or a device would block the worker in its open or its first read for as long as nobody
// writes; only regular files are decoded, also behind a link.
TEST(AudioFileDecoder, OnlyRegularFilesAreOpened) {
    TestSupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "fifo.wav", dir / "link.wav");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    for (const auto& path : {dir / "fifo.wav", dir / "link.wav", dir / "zero.wav"}) {
        const auto start = std::chrono::steady_clock::now();
        auto decoded = decodeFile(path);
        // Refused, not stuck in an open or a read that waits for a writer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << path;
        EXPECT_EQ(decoded.lastCalls, 1) << path;
        EXPECT_TRUE(decoded.frames.empty()) << path;
    }
}

// A source that delivers part of a file and then blocks in a read: the decoder gives up at its
// stall limit, keeps what came, and neither its job nor its destruction waits for the read.
TEST(AudioFileDecoder, StalledSourceIsGivenUpAtTheLimit) {
    TestSupport::TempDir dir;
    SamplesTest::writeWav(dir / "whole.wav", 48000, 2, 48000 * 2,
                          [](size_t f, unsigned) { return SamplesTest::sine(440, f, 48000); });
    std::string bytes;
    {
        std::ifstream in(dir / "whole.wav", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.resize(44 + 4 * 24000);  // the header and the first half second
    const auto path = dir / "stalling.wav";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Read and write: opening never waits for a reader, and the reader never sees the end.
    const int writer = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    std::thread feeding([&] {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(writer, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    });

    TestSupport::SharedLogCapture capture;
    Samples::DecodeQueue queue;
    std::mutex mutex;
    std::condition_variable ended;
    size_t frames = 0;
    int lastCalls = 0;
    std::chrono::steady_clock::time_point lastData{}, gaveUp{};
    constexpr auto kLimit = std::chrono::milliseconds(400);
    Samples::AudioFileDecoder::Options options;
    options.stallLimit = kLimit;
    options.fileKinds = Samples::AudioFileDecoder::FileKinds::Any;
    const auto start = std::chrono::steady_clock::now();
    auto decoder = std::make_unique<Samples::AudioFileDecoder>(
        queue, path,
        [&](std::vector<Samples::StereoFrame>&& snippet, bool last) {
            std::lock_guard lock(mutex);
            frames += snippet.size();
            if (last) {
                ++lastCalls;
                gaveUp = std::chrono::steady_clock::now();
                ended.notify_all();
            } else {
                lastData = std::chrono::steady_clock::now();
            }
        },
        options);
    {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::seconds(60), [&] { return lastCalls > 0; });
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(lastCalls, 1);
    EXPECT_GT(took, kLimit);
    EXPECT_GT(frames, 0u);
    // Counted from the last data, so that the start of the process's first pipeline, slow on a
    // loaded machine, is not part of it.
    EXPECT_GE(gaveUp - lastData, kLimit);
    EXPECT_LT(gaveUp - lastData, kLimit + std::chrono::seconds(3));
    EXPECT_LE(frames, 24000u);
    EXPECT_THAT(capture.err(), testing::HasSubstr("Error:  Giving up on  \"" + path.string() +
                                                  "\" : no data and no end of stream \n"));
    // The queue runs the next job at once, and the decoder goes without waiting for the read.
    const auto beforeNext = std::chrono::steady_clock::now();
    auto next = decodeFile(dir / "whole.wav");
    EXPECT_EQ(next.frames.size(), 96000u);
    decoder.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - beforeNext, std::chrono::seconds(20));
    feeding.join();
    ::close(writer);  // the abandoned source reads its end and the pipeline stops
}

TEST(AudioFileDecoder, CancelWhileDecodingStopsWithoutLastCall) {
    TestSupport::TempDir dir;
    auto path = dir / "long.wav";
    SamplesTest::writeWav(path, 48000, 2, 48000 * 60, [](size_t, unsigned) { return 0.25f; });
    Samples::DecodeQueue queue;
    std::atomic<int> snippets{0};
    std::atomic<int> lastCalls{0};
    // A slow consumer: with warm plug-ins an unhindered decode of the minute can end before a busy
    // machine runs this thread again, and then there is nothing left to cancel.
    auto decoder = std::make_unique<Samples::AudioFileDecoder>(
        queue, path, [&](std::vector<Samples::StereoFrame>&&, bool last) {
            ++(last ? lastCalls : snippets);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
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
