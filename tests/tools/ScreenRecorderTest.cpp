#include "tools/ScreenRecorder.h"

#include "reactive/Reactive.h"
#include "support/FrozenDisk.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/MatroskaPlayback.h"
#include "support/Polling.h"
#include "support/ProcessMemory.h"
#include "support/SharedLogCapture.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "tools/Log.h"

#include <cairo.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The screencasts in the folder; an ext4 card also holds its lost+found.
std::vector<fs::path> screencastsIn(const fs::path& folder) {
    auto files = filesIn(folder);
    std::erase_if(files, [](const fs::path& file) { return file.extension() != ".mkv"; });
    return files;
}

// Until every screencast switched off is finished: its file ended, its line said and its notice shown.
bool finished(const Tools::ScreenRecorder& recorder) {
    return TestSupport::runMainLoopUntil([&] { return !recorder.isEnding(); }, 60s);
}

// A BGRA image whose every pixel tells its position, in rows `stride` bytes apart; the bytes past
// each row's end are garbage that must not reach any file.
std::vector<unsigned char> testImage(int width, int height, int stride) {
    std::vector<unsigned char> pixels(std::size_t(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[std::size_t(y) * stride + std::size_t(x) * 4];
            p[0] = static_cast<unsigned char>(x * 2);      // blue
            p[1] = static_cast<unsigned char>(y * 5);      // green
            p[2] = static_cast<unsigned char>(x + y * 3);  // red
            p[3] = 0xFF;
        }
    }
    return pixels;
}

// The text gst-discoverer-1.0 prints for the file.
std::string discover(const fs::path& file) {
    const std::string command = "gst-discoverer-1.0 '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
            output.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    return output;
}

// The duration gst-discoverer-1.0 reports, in seconds; negative when none.
double discoveredSeconds(const std::string& report) {
    std::smatch match;
    if (!std::regex_search(report, match, std::regex("Duration: (\\d+):(\\d+):(\\d+\\.\\d+)"))) {
        return -1;
    }
    return std::stoi(match[1]) * 3600.0 + std::stoi(match[2]) * 60.0 + std::stod(match[3]);
}

TEST(ScreenRecorder, TheOnOffStateReachesTheAudioThreadAndTheScreen) {
    TestSupport::TempDir dir;
    const auto folder = dir.path() / "Recordings" / "Screen";
    Tools::ScreenRecorder recorder(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder is created with its parents";

    int runs = 0;
    bool seen = false;
    Reactive::Computations watch;
    watch.add([&] {
        seen = recorder.isRecording();
        ++runs;
    });
    EXPECT_FALSE(recorder.isRecordingAudio());

    recorder.setState(true);
    EXPECT_TRUE(recorder.isRecordingAudio());
    EXPECT_TRUE(seen);
    recorder.setState(true);
    EXPECT_EQ(runs, 2) << "an unchanged state notifies nobody";

    // Switched on, but no screencast pipeline yet: audio is dropped.
    std::array<float, 512> audio{};
    recorder.pushAudio(audio.data(), 256);
    recorder.pushAudio(audio.data(), 0);

    recorder.stop();
    EXPECT_FALSE(recorder.isRecordingAudio());
    EXPECT_FALSE(seen);
}

TEST(ScreenRecorder, SwitchingOnOnlyArmsItAndSwitchingOffBeforeAnyFrameLeavesNoFile) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    TestSupport::LogCapture log;

    recorder.setRecording(false);  // idle stays idle
    EXPECT_FALSE(recorder.isRecording());
    recorder.toggle();
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.isRecordingAudio());
    recorder.setRecording(true);  // armed stays armed
    EXPECT_TRUE(recorder.isRecording());
    recorder.toggle();
    EXPECT_FALSE(recorder.isRecording());
    recorder.setRecording(true);
    recorder.setRecording(false);
    EXPECT_FALSE(recorder.isRecordingAudio());

    EXPECT_TRUE(filesIn(dir / "Screen").empty());
    EXPECT_EQ(log.out(), "") << "nothing started, so nothing stopped";
    EXPECT_EQ(log.err(), "");

    // A frame while idle starts nothing either.
    const auto image = testImage(8, 8, 32);
    EXPECT_FALSE(recorder.pushVideoFrame(image.data(), 8, 8, 32));
    EXPECT_TRUE(filesIn(dir / "Screen").empty());
}

TEST(ScreenRecorder, AudioTimesFollowTheRunningFrameCount) {
    struct Row {
        std::uint64_t first;
        unsigned long frames;
        std::uint64_t pts;
        std::uint64_t duration;
    };
    const Row rows[] = {
        {0, 256, 0, 5'333'333},
        {256, 256, 5'333'333, 5'333'333},
        {512, 256, 10'666'666, 5'333'333},
        {48'000, 256, 1'000'000'000, 5'333'333},
        {48'000ull * 3600 * 24, 1, 86'400'000'000'000, 20'833},  // a day in: no overflow
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        const auto times = Tools::ScreenRecorder::audioTimes(row.first, row.frames);
        EXPECT_EQ(times.pts, row.pts);
        EXPECT_EQ(times.duration, row.duration);
    }
}

TEST(ScreenRecorder, AScreenshotIsThePngOfTheImageRowsWithoutTheirPadding) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    const auto image = testImage(100, 50, 416);
    TestSupport::LogCapture log;
    const fs::path path = recorder.saveScreenshot(image.data(), 100, 50, 416);

    EXPECT_TRUE(std::regex_match(path.filename().string(),
                                 std::regex(R"(Tavrel-Screenshot-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
        << path;
    EXPECT_EQ(path.parent_path(), dir / "Screen");
    EXPECT_NE(log.out().find("Info:  Screenshot saved: " + path.string() + " size 100 x 50 \n"),
              std::string::npos)
        << log.out();
    EXPECT_EQ(log.err(), "");

    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(png), 100);
    ASSERT_EQ(cairo_image_surface_get_height(png), 50);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    int wrong = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const unsigned char* want = &image[std::size_t(y) * 416 + std::size_t(x) * 4];
            const unsigned char* got = data + std::size_t(y) * stride + std::size_t(x) * 4;
            wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        }
    }
    cairo_surface_destroy(png);
    EXPECT_EQ(wrong, 0);

    // A second one within the same second gets a name of its own.
    const fs::path second = recorder.saveScreenshot(image.data(), 100, 50, 416);
    EXPECT_NE(second, path);
    EXPECT_EQ(filesIn(dir / "Screen").size(), 2u);
}

TEST(ScreenRecorder, AScreenshotThatCannotBeWrittenIsReportedAsSuch) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    const auto image = testImage(16, 8, 64);
    {
        TestSupport::LogCapture log;
        recorder.saveScreenshot(nullptr, 16, 8, 64);
        recorder.saveScreenshot(image.data(), 16, 8, 40);  // rows shorter than the width
        recorder.saveScreenshot(image.data(), 0, 8, 64);
        EXPECT_EQ(TestSupport::countOf(log.err(), "Could not save screenshot:"), 3u) << log.err();
        EXPECT_EQ(log.out().find("Screenshot saved:"), std::string::npos);
    }
    // The folder is gone and a file stands in its place: the file sink fails inside the pipeline.
    fs::remove_all(dir / "Screen");
    { std::ofstream(dir / "Screen") << "x"; }
    TestSupport::LogCapture log;
    const fs::path path = recorder.saveScreenshot(image.data(), 16, 8, 64);
    EXPECT_EQ(path.parent_path(), dir / "Screen");
    EXPECT_NE(log.err().find("Error:  Could not save screenshot: "), std::string::npos) << log.err();
    EXPECT_EQ(log.out().find("Screenshot saved:"), std::string::npos) << log.out();
}

// An image of noise, which no encoder makes small.
std::vector<unsigned char> noiseImage(int width, int height, unsigned seed) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 4);
    std::minstd_rand random(seed);
    for (unsigned char& byte : pixels) {
        byte = static_cast<unsigned char>(random());
    }
    return pixels;
}

// A card that runs full, as on stage once the recordings fill it: a screenshot or a screencast of
// which no frame reached the card leaves no file, with the failure's one line saying so; a
// screencast whose frames reached it keeps what it holds, which plays. On tmpfs and on ext4, which
// keeps what a refused write had reserved (and so takes a little more than it reports free).
TEST(ScreenRecorder, OnAFullCardWhatHoldsNoFrameLeavesNoFileAndAScreencastWithFramesStays) {
    enum class Screencast { Removed, KeptWhenAFrameFits, Kept };
    struct Case {
        const char* name;
        std::size_t freeBytes;
        Screencast screencast;
    };
    const Case cases[] = {
        {.name = "no byte free", .freeBytes = 0, .screencast = Screencast::Removed},
        {.name = "room for a header", .freeBytes = 4096, .screencast = Screencast::KeptWhenAFrameFits},
        {.name = "room for some frames", .freeBytes = 128 * 1024, .screencast = Screencast::Kept},
    };
    // Noise, which no encoder makes small: the PNG takes more than any of these cards has free.
    constexpr int kSide = 320;
    const auto background = noiseImage(kSide, kSide, 1);
    TestSupport::onEachFilledDisk(4 << 20, cases, [&](const TestSupport::SmallDisk& card, const Case& c) {
        Tools::ScreenRecorder recorder(card.path());
        {
            TestSupport::LogCapture log;
            const fs::path path = recorder.saveScreenshot(background.data(), kSide, kSide, kSide * 4);
            EXPECT_NE(log.err().find("Error:  Could not save screenshot: "), std::string::npos) << log.err();
            EXPECT_NE(log.err().find(" - the unfinished file is removed \n"), std::string::npos) << log.err();
            EXPECT_EQ(log.out(), "");
            EXPECT_FALSE(fs::exists(path)) << "a PNG cut short is no picture";
        }
        TestSupport::LogCapture log;
        recorder.setRecording(true);
        // No audio: its first frame is small enough to fit where no frame of the screen does. The
        // images come as the screen capture sends them, until the refusal ends the screencast; an
        // encoder makes some 6 kB of each, so that even the roomiest card here cannot take them all.
        for (unsigned frame = 0; frame < 40 && recorder.isRecording(); ++frame) {
            const auto image = noiseImage(kSide, kSide, frame + 2);
            recorder.pushVideoFrame(image.data(), kSide, kSide, kSide * 4);
            std::this_thread::sleep_for(66ms);
        }
        recorder.setRecording(false);
        ASSERT_TRUE(finished(recorder));
        EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
        EXPECT_EQ(TestSupport::countOf(log.err(), "Error:"), 1u) << log.err();
        EXPECT_NE(log.err().find("Error:  Could not record the screencast: "), std::string::npos)
            << log.err();
        const auto files = screencastsIn(card.path());
        const std::string removed = " no frame reached ";
        if (files.empty()) {
            EXPECT_NE(c.screencast, Screencast::Kept);
            EXPECT_NE(log.err().find(removed), std::string::npos) << log.err();
            EXPECT_NE(log.err().find(" - the empty file is removed \n"), std::string::npos) << log.err();
            EXPECT_EQ(recorder.failureNotice(), "Card full - nothing kept");
        } else {
            EXPECT_NE(c.screencast, Screencast::Removed);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(log.err().find(removed), std::string::npos) << log.err();
            EXPECT_NE(log.err().find(" - the file keeps the first "), std::string::npos) << log.err();
            EXPECT_EQ(recorder.failureNotice().rfind("Card full - kept the first ", 0), 0u)
                << recorder.failureNotice();
            const std::string report = discover(files[0]);
            EXPECT_NE(report.find("H.264"), std::string::npos)
                << "the frames that reached the card play: " << report;
        }
    });
}

// The audio thread while it runs: 256-frame blocks at the pace of 48 kHz, a soft saw.
class SoundFeed {
public:
    explicit SoundFeed(Tools::ScreenRecorder& recorder) : m_thread([this, &recorder] { feed(recorder); }) {}
    ~SoundFeed() {
        m_runs = false;
        m_thread.join();
    }
    SoundFeed(const SoundFeed&) = delete;
    SoundFeed& operator=(const SoundFeed&) = delete;

private:
    void feed(Tools::ScreenRecorder& recorder) {
        std::array<float, 512> block{};
        for (std::size_t i = 0; i < block.size(); i += 2) {
            block[i] = block[i + 1] = 0.25f * float(i % 64) / 64.0f;
        }
        auto next = std::chrono::steady_clock::now();
        while (m_runs.load()) {
            recorder.pushAudio(block.data(), 256);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> m_runs{true};
    std::thread m_thread;
};

// The device's screen, 1280 x 800: a gradient with a square of noise that moves on with each
// image, so that every frame differs, yet an encoder makes a few kilobytes of it.
class DeviceScreen {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 800;
    static constexpr int kSquare = 96;

    DeviceScreen() : m_pixels(testImage(kWidth, kHeight, kWidth * 4)) {}

    const unsigned char* next() {
        const int x = (m_images * 24) % (kWidth - kSquare);
        const int y = (m_images * 8) % (kHeight - kSquare);
        ++m_images;
        for (int row = y; row < y + kSquare; ++row) {
            unsigned char* p = &m_pixels[(std::size_t(row) * kWidth + std::size_t(x)) * 4];
            for (int i = 0; i < kSquare * 4; ++i) {
                p[i] = static_cast<unsigned char>(m_random());
            }
        }
        return m_pixels.data();
    }

private:
    std::vector<unsigned char> m_pixels;
    std::minstd_rand m_random{7};
    int m_images = 0;
};

// An encoder that hands on each frame as it comes, with a memory that does not depend on the
// machine: x264 with its defaults holds back some 60 frames for its look-ahead and threads, many
// hundreds of MB at the screen's size, before the first leaves it.
constexpr const char* kPromptEncoder = "x264enc tune=zerolatency speed-preset=ultrafast";

// What the resident memory did while the device fed a screencast.
struct MemoryWhileFed {
    // After the first seconds, and the highest from then on.
    std::uint64_t settled = 0;
    std::uint64_t highest = 0;
    // The feed stopped early: the memory grew by more than the bound.
    bool outgrown = false;
};

// Feeds the recorder for `length` as the device does, whether or not it still records: an image of
// the screen every 66 ms here, the sound from a thread. The memory is read from the end of the
// first seconds on; the feed stops once it grows by `bound`, so that a recorder that keeps every
// image never takes the machine's memory.
MemoryWhileFed feedAsTheDevice(Tools::ScreenRecorder& recorder, std::chrono::seconds length,
                               std::uint64_t bound) {
    constexpr auto kSettle = 3s;
    MemoryWhileFed memory;
    const std::uint64_t before = TestSupport::residentBytes();
    DeviceScreen screen;
    SoundFeed sound(recorder);
    const auto begin = std::chrono::steady_clock::now();
    for (auto now = begin; now - begin < length; now = std::chrono::steady_clock::now()) {
        recorder.pushVideoFrame(screen.next(), DeviceScreen::kWidth, DeviceScreen::kHeight,
                                DeviceScreen::kWidth * 4);
        const std::uint64_t resident = TestSupport::residentBytes();
        if (now - begin < kSettle) {
            // Even the first seconds must not take the machine's memory.
            memory.outgrown = resident > before + 4 * bound;
        } else if (memory.settled == 0) {
            memory.settled = memory.highest = resident;
        } else {
            memory.highest = std::max(memory.highest, resident);
            memory.outgrown = memory.highest > memory.settled + bound;
        }
        if (memory.outgrown) {
            break;
        }
        std::this_thread::sleep_for(66ms);
    }
    return memory;
}

// The seconds that a line's "keeps the first 1.4 s" or "keeps 1.4 s" gives; negative when none.
double keptSeconds(const std::string& line) {
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("keeps (the first )?(\\d+\\.\\d) s"))) {
        return -1;
    }
    return std::stod(match[2]);
}

// The one line of `text` that holds `part`, without its end of line; empty when none.
std::string lineWith(const std::string& text, const std::string& part) {
    const auto at = text.find(part);
    if (at == std::string::npos) {
        return {};
    }
    const auto begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// Screen images of 4 MB every 66 ms onto a card that runs full, as on stage: nothing drains the
// pipeline once the card refused a write, and every image stayed in memory until the program was
// killed. The refusal ends the screencast at once; the file keeps its whole frames, plays, and the
// one line and the screen say how much.
TEST(ScreenRecorder, ACardThatFillsEndsTheScreencastWithOneLineAndItsMemoryStaysPut) {
    struct Case {
        const char* name;
        std::size_t freeBytes;
    };
    const Case cases[] = {{.name = "128 KB free", .freeBytes = 128 * 1024}};
    const std::uint64_t kBound = 150'000'000 + TestSupport::sanitizerQuarantineBytes();
    TestSupport::onEachFilledDisk(16 << 20, cases, [&](const TestSupport::SmallDisk& card, const Case&) {
        Tools::ScreenRecorder recorder(card.path());
        recorder.setVideoEncoder(kPromptEncoder);
        TestSupport::LogCapture log;
        recorder.setRecording(true);
        const MemoryWhileFed memory = feedAsTheDevice(recorder, 20s, kBound);
        ASSERT_TRUE(finished(recorder));
        std::printf("resident memory after the first seconds %.0f MB, highest after %.0f MB\n",
                    double(memory.settled) / 1e6, double(memory.highest) / 1e6);
        EXPECT_FALSE(memory.outgrown)
            << "grew from " << memory.settled << " to " << memory.highest << " bytes";
        EXPECT_FALSE(recorder.isRecording()) << "the refusal switched it off";

        EXPECT_EQ(TestSupport::countOf(log.err(), "Error:"), 1u) << log.err();
        EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
        const std::string line = lineWith(log.err(), "Error:  Could not record the screencast: ");
        ASSERT_FALSE(line.empty()) << log.err();
        std::printf("%s\n", line.c_str());
        EXPECT_NE(line.find(" - the file keeps the first "), std::string::npos) << line;
        const double kept = keptSeconds(line);
        EXPECT_GT(kept, 0.0) << line;

        const auto files = filesIn(card.path());
        const auto screencast = std::find_if(files.begin(), files.end(),
                                             [](const fs::path& file) { return file.extension() == ".mkv"; });
        ASSERT_NE(screencast, files.end());
        const std::string report = discover(*screencast);
        EXPECT_NE(report.find("H.264"), std::string::npos) << report;
        EXPECT_NE(report.find("Opus"), std::string::npos) << report;
        // A player plays what the line says: the frame the card refused part of is gone.
        const TestSupport::MatroskaPlayback playback = TestSupport::playMatroska(*screencast);
        EXPECT_TRUE(playback.whole);
        EXPECT_NEAR(playback.seconds(), kept, 0.1);
        EXPECT_GT(playback.audioSeconds, 0.0);
        EXPECT_EQ(recorder.failureNotice(), Tools::format("Card full - kept the first %.1f s", kept));

        // Until the next screencast.
        recorder.setRecording(true);
        EXPECT_EQ(recorder.failureNotice(), "");
        recorder.setRecording(false);
    });
}

// What the screen says of a screencast that the card cut short comes once its file is finished: one
// switched on before that speaks for itself, and the screen shows nothing of the last one.
TEST(ScreenRecorder, SwitchedOnAgainBeforeTheLastOneIsFinishedTheScreenShowsNothingOfThatOne) {
    TestSupport::SmallDisk card(4 << 20);
    SKIP_UNLESS_MOUNTED(card);
    card.fill(128 * 1024);
    Tools::ScreenRecorder recorder(card.path());
    recorder.setVideoEncoder(kPromptEncoder);
    TestSupport::SharedLogCapture log;
    recorder.setRecording(true);
    {
        // Noise, which the card takes only a few images of, and the sound, which the muxer waits for.
        SoundFeed sound(recorder);
        constexpr int kSide = 320;
        for (unsigned frame = 0; frame < 300 && recorder.isRecording(); ++frame) {
            const auto image = noiseImage(kSide, kSide, frame);
            recorder.pushVideoFrame(image.data(), kSide, kSide, kSide * 4);
            std::this_thread::sleep_for(66ms);
        }
    }
    ASSERT_FALSE(recorder.isRecording()) << "the full card ended it";
    // Before the main loop has heard of the end.
    recorder.setRecording(true);
    ASSERT_TRUE(finished(recorder));
    EXPECT_EQ(TestSupport::countOf(log.err(), "Error:  Could not record the screencast: "), 1u) << log.err();
    EXPECT_EQ(recorder.failureNotice(), "");
    recorder.setRecording(false);
}

// An encoder that takes 0.2 s for every image, whatever the machine, a third of the pace of the
// screen: the images it cannot take are dropped where they come in, and counted, instead of
// piling up in memory. The screencast goes on with the images that got through.
TEST(ScreenRecorder, AnEncoderThatCannotKeepUpDropsImagesAndTheMemoryStaysPut) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    recorder.setVideoEncoder(std::string("identity sleep-time=200000 ! ") + kPromptEncoder);
    const std::uint64_t kBound = 150'000'000 + TestSupport::sanitizerQuarantineBytes();
    TestSupport::LogCapture log;
    recorder.setRecording(true);
    const MemoryWhileFed memory = feedAsTheDevice(recorder, 20s, kBound);
    std::printf("resident memory after the first seconds %.0f MB, highest after %.0f MB\n",
                double(memory.settled) / 1e6, double(memory.highest) / 1e6);
    EXPECT_FALSE(memory.outgrown) << "grew from " << memory.settled << " to " << memory.highest << " bytes";
    EXPECT_TRUE(recorder.isRecording());
    recorder.setRecording(false);
    ASSERT_TRUE(finished(recorder));

    EXPECT_EQ(log.err(), "");
    const std::string line = lineWith(log.out(), "Screencast recording stopped");
    std::printf("%s\n", line.c_str());
    EXPECT_NE(line.find("Warning:  Screencast recording stopped - it could not keep up: "), std::string::npos)
        << log.out();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("(\\d+) of the (\\d+) images of the screen")))
        << line;
    EXPECT_GT(std::stoi(match[1]), 0);
    EXPECT_LT(std::stoi(match[1]), std::stoi(match[2]));
    const double kept = keptSeconds(line);
    // The images that got through still span the screencast.
    EXPECT_GT(kept, 15.0) << line;

    const auto files = filesIn(dir / "Screen");
    ASSERT_EQ(files.size(), 1u);
    const std::string report = discover(files[0]);
    EXPECT_NE(report.find("H.264"), std::string::npos) << report;
    EXPECT_NEAR(discoveredSeconds(report), kept, 0.1) << report;
    EXPECT_NEAR(TestSupport::playMatroska(files[0]).seconds(), kept, 0.1);
    EXPECT_EQ(recorder.failureNotice(), "") << "nothing cut it short";
}

TEST(ScreenRecorder, AScreencastHoldsH264VideoAndOpusAudioOfItsLength) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    TestSupport::LogCapture log;
    recorder.toggle();

    // The audio thread: 256-frame blocks at the pace of 48 kHz, from the first frame on.
    std::atomic<bool> audioRuns{true};
    std::atomic<bool> videoStarted{false};
    std::thread audio([&] {
        std::array<float, 512> block{};
        for (std::size_t i = 0; i < block.size(); i += 2) {
            block[i] = block[i + 1] = 0.25f * float(i % 64) / 64.0f;
        }
        while (!videoStarted.load()) {
            std::this_thread::sleep_for(1ms);
        }
        auto next = std::chrono::steady_clock::now();
        while (audioRuns.load()) {
            recorder.pushAudio(block.data(), 256);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    });

    auto image = testImage(64, 48, 256);
    const auto begin = std::chrono::steady_clock::now();
    int pushed = 0;
    bool otherSizeDropped = false;
    while (std::chrono::steady_clock::now() - begin < 2s) {
        image[std::size_t(pushed % 48) * 256] ^= 0xFF;  // something moves
        pushed += recorder.pushVideoFrame(image.data(), 64, 48, 256);
        videoStarted = true;
        if (pushed == 10) {
            const auto other = testImage(32, 32, 128);
            otherSizeDropped = !recorder.pushVideoFrame(other.data(), 32, 32, 128);
            // A screenshot meanwhile has a pipeline of its own.
            recorder.saveScreenshot(image.data(), 64, 48, 256);
        }
        std::this_thread::sleep_for(66ms);
    }
    EXPECT_TRUE(recorder.isRecording());
    recorder.toggle();
    ASSERT_TRUE(finished(recorder));
    audioRuns = false;
    audio.join();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(otherSizeDropped);
    EXPECT_GE(pushed, 5);

    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording started:"), 1u) << log.out();
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screenshot saved:"), 1u) << log.out();
    EXPECT_EQ(log.err(), "");

    fs::path screencast;
    for (const auto& file : filesIn(dir / "Screen")) {
        if (file.extension() == ".mkv") {
            screencast = file;
        }
    }
    ASSERT_FALSE(screencast.empty());
    EXPECT_TRUE(std::regex_match(screencast.filename().string(),
                                 std::regex(R"(Tavrel-Screencast-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mkv)")));
    const std::string report = discover(screencast);
    EXPECT_NE(report.find("video #"), std::string::npos) << report;
    EXPECT_NE(report.find("H.264"), std::string::npos) << report;
    EXPECT_NE(report.find("Opus"), std::string::npos) << report;
    const double seconds = discoveredSeconds(report);
    EXPECT_GT(seconds, 1.5) << report;
    EXPECT_LT(seconds, 4.0) << report;
}

TEST(ScreenRecorder, DestroyingItWhileRecordingFinishesTheFile) {
    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    {
        Tools::ScreenRecorder recorder(dir / "Screen");
        recorder.setRecording(true);
        const auto image = testImage(32, 16, 128);
        std::array<float, 512> block{};
        ASSERT_TRUE(recorder.pushVideoFrame(image.data(), 32, 16, 128));
        for (int i = 0; i < 40; ++i) {
            recorder.pushAudio(block.data(), 256);
        }
        std::this_thread::sleep_for(70ms);
        EXPECT_TRUE(recorder.pushVideoFrame(image.data(), 32, 16, 128));
    }
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
    const auto files = filesIn(dir / "Screen");
    ASSERT_EQ(files.size(), 1u);
    const std::string report = discover(files[0]);
    EXPECT_NE(report.find("H.264"), std::string::npos) << report;
    EXPECT_NE(report.find("Opus"), std::string::npos) << report;
}

// A card that stalls behind a large write, as an SD card does on stage, holds back the end of the
// file: the stop returns at once all the same, so that the screen, the knobs and the board go on
// while the card stands still. Once it goes on, the file is finished, plays, and its line is said.
TEST(ScreenRecorder, StoppedWhileTheCardStallsItReturnsAtOnceAndTheFileIsFinishedOnceTheCardGoesOn) {
    TestSupport::SmallDisk card(64 << 20, TestSupport::SmallDisk::FileSystem::Ext4);
    SKIP_UNLESS_MOUNTED(card);
    TestSupport::SharedLogCapture log;
    Tools::ScreenRecorder recorder(card.path());
    recorder.setVideoEncoder(kPromptEncoder);
    recorder.setRecording(true);
    DeviceScreen screen;
    const auto pushImage = [&] {
        recorder.pushVideoFrame(screen.next(), DeviceScreen::kWidth, DeviceScreen::kHeight,
                                DeviceScreen::kWidth * 4);
        std::this_thread::sleep_for(66ms);
    };
    {
        SoundFeed sound(recorder);
        // Until the file holds the first frames, as a screencast under way does.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        const auto holdsFrames = [&] {
            const auto files = screencastsIn(card.path());
            return files.size() == 1 && fs::file_size(files[0]) > 0;
        };
        while (!holdsFrames() && std::chrono::steady_clock::now() < deadline) {
            pushImage();
        }
        ASSERT_TRUE(holdsFrames()) << log.out() << log.err();
        TestSupport::FrozenDisk frozen(card, 30s);
        ASSERT_TRUE(frozen.frozen()) << frozen.whyNot();
        // Images that the encoder hands on meanwhile wait for the card.
        for (int i = 0; i < 10; ++i) {
            pushImage();
        }
        const auto from = std::chrono::steady_clock::now();
        recorder.setRecording(false);
        const std::chrono::duration<double, std::milli> stopping = std::chrono::steady_clock::now() - from;
        EXPECT_FALSE(frozen.hadToThaw()) << "the stop waited until the card went on";
        std::printf("the stop while the card stalled took %.2f ms\n", stopping.count());
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.isRecordingAudio());
    }
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return TestSupport::countOf(log.out(), "Screencast recording stopped") > 0; }, 60s))
        << log.err();
    ASSERT_TRUE(finished(recorder));
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
    const auto files = screencastsIn(card.path());
    ASSERT_EQ(files.size(), 1u);
    const TestSupport::MatroskaPlayback playback = TestSupport::playMatroska(files[0]);
    EXPECT_TRUE(playback.whole) << log.err();
    EXPECT_GT(playback.videoSeconds, 0.0);
    EXPECT_GT(playback.audioSeconds, 0.0);
}

// Switched on again while the last screencast still ends, its encoder taking 0.2 s for each image it
// still holds: the new one starts at once in a file of its own, and the recorder, destroyed as the
// program exits, waits until both are finished.
TEST(ScreenRecorder, ANewScreencastStartsWhileTheLastOneEndsAndBothFilesAreFinished) {
    TestSupport::TempDir dir;
    TestSupport::SharedLogCapture log;
    {
        Tools::ScreenRecorder recorder(dir / "Screen");
        recorder.setVideoEncoder(std::string("identity sleep-time=200000 ! ") + kPromptEncoder);
        const auto image = testImage(32, 16, 128);
        std::array<float, 512> block{};
        for (int screencast = 0; screencast < 2; ++screencast) {
            recorder.setRecording(true);
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(recorder.pushVideoFrame(image.data(), 32, 16, 128));
                recorder.pushAudio(block.data(), 256);
            }
            recorder.setRecording(false);
            EXPECT_FALSE(recorder.isRecording());
        }
    }
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording started:"), 2u) << log.out();
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 2u) << log.out();
    EXPECT_EQ(log.err(), "");
    const auto files = filesIn(dir / "Screen");
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file);
        const TestSupport::MatroskaPlayback playback = TestSupport::playMatroska(file);
        EXPECT_TRUE(playback.whole);
        EXPECT_GE(playback.videoSeconds, 0.0);
        EXPECT_GE(playback.audioSeconds, 0.0);
    }
}

// The settings page switches the screencast off from a callback of the program's UI loop, which
// owns the default main context: finishing the file must not need it.
TEST(ScreenRecorder, SwitchedOffFromACallbackOfTheRunningUiLoopItFinishesTheFile) {
    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    Tools::ScreenRecorder recorder(dir / "Screen");
    const auto image = testImage(32, 16, 128);
    std::array<float, 512> block{};
    recorder.setRecording(true);
    ASSERT_TRUE(recorder.pushVideoFrame(image.data(), 32, 16, 128));
    for (int i = 0; i < 40; ++i) {
        recorder.pushAudio(block.data(), 256);
    }
    std::chrono::steady_clock::duration stopping{};
    const bool ended = TestSupport::runProgramMainLoop(
        [&](const std::function<void()>& quit) {
            const auto from = std::chrono::steady_clock::now();
            recorder.setRecording(false);
            stopping = std::chrono::steady_clock::now() - from;
            quit();
        },
        20s);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(finished(recorder));
    std::printf("the screencast's stop inside the running loop took %.3f s\n",
                std::chrono::duration<double>(stopping).count());
    // The file is finished on a thread of its own, which the stop does not wait for.
    EXPECT_LT(stopping, 5s);
    EXPECT_EQ(TestSupport::countOf(log.out(), "Screencast recording stopped"), 1u) << log.out();
    const auto files = filesIn(dir / "Screen");
    ASSERT_EQ(files.size(), 1u);
    const std::string report = discover(files[0]);
    EXPECT_NE(report.find("H.264"), std::string::npos) << report;
    EXPECT_NE(report.find("Opus"), std::string::npos) << report;
}

TEST(ScreenRecorder, AMissingEncoderSwitchesTheScreencastBackOff) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    // As if the plug-in were not installed: the registry forgets the encoder for this test.
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* encoder = gst_registry_lookup_feature(registry, "x264enc");
    ASSERT_NE(encoder, nullptr);
    gst_registry_remove_feature(registry, encoder);

    TestSupport::LogCapture log;
    recorder.toggle();
    const auto image = testImage(16, 16, 64);
    EXPECT_FALSE(recorder.pushVideoFrame(image.data(), 16, 16, 64));
    gst_registry_add_feature(registry, encoder);  // takes the reference

    EXPECT_NE(log.err().find("Error:  Could not start screencast recording: "), std::string::npos)
        << log.err();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.isRecordingAudio());
    EXPECT_TRUE(filesIn(dir / "Screen").empty());
    // The settings page says so under the switch that just fell back to off, until it is switched on.
    EXPECT_EQ(recorder.failureNotice(), "Could not start");
    recorder.setRecording(true);
    EXPECT_EQ(recorder.failureNotice(), "");
}

// The muxer takes sound only as far as the screen's images go: while none come, the sound waits in
// its source. The audio thread pushes a minute of it at once, and what the source cannot hold is
// dropped where it comes in, counted and said, without a wait.
TEST(ScreenRecorder, SoundTheMuxerCannotTakeYetIsDroppedAtItsSourceAndCounted) {
    TestSupport::TempDir dir;
    Tools::ScreenRecorder recorder(dir / "Screen");
    recorder.setVideoEncoder(kPromptEncoder);
    TestSupport::LogCapture log;
    recorder.setRecording(true);
    const auto image = testImage(64, 48, 256);
    ASSERT_TRUE(recorder.pushVideoFrame(image.data(), 64, 48, 256));
    std::array<float, 512> block{};
    for (int i = 0; i < 60 * 48000 / 256; ++i) {
        recorder.pushAudio(block.data(), 256);
    }
    recorder.setRecording(false);
    ASSERT_TRUE(finished(recorder));

    const std::string line = lineWith(log.out(), "Screencast recording stopped");
    std::printf("%s\n", line.c_str());
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        line, match, std::regex("it could not keep up: (\\d+\\.\\d) s of the sound were dropped")))
        << log.out();
    // The source holds 10 s, its queue one more.
    EXPECT_GT(std::stod(match[1]), 45.0);
    EXPECT_LE(std::stod(match[1]), 50.0);
    const auto files = filesIn(dir / "Screen");
    ASSERT_EQ(files.size(), 1u);
    // What got in plays, up to where the line says: the sound that came after a drop, too.
    const TestSupport::MatroskaPlayback playback = TestSupport::playMatroska(files[0]);
    EXPECT_GT(playback.audioSeconds, 9.0);
    EXPECT_NEAR(playback.seconds(), keptSeconds(line), 0.1) << line;
}

TEST(ScreenRecorder, AFolderThatCannotBeCreatedFailsTheConstructor) {
    TestSupport::TempDir dir;
    const auto file = dir.path() / "file";
    { std::ofstream(file) << "x"; }
    EXPECT_THROW(Tools::ScreenRecorder(file / "Screen"), std::filesystem::filesystem_error);
}
}  // namespace
