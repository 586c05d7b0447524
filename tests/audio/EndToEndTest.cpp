#include "audio/Alsa.h"

#include "Fakes.h"
#include "support/CardSilence.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double c_pi = 3.14159265358979323846;
constexpr std::size_t c_silentFrames = 24000;  // half a second before the tone starts
constexpr double c_amplitude = 0.5;

using TestSupport::readWav;
using TestSupport::Wav;

std::size_t firstAbove(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return i;
    return samples.size();
}

// What the ALSA plug-in writes to standard error (the card's own reports), kept in a file for the
// object's lifetime.
class CardReports {
public:
    explicit CardReports(const std::filesystem::path& file) : m_file(file) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CardReports() { restore(); }
    CardReports(const CardReports&) = delete;
    CardReports& operator=(const CardReports&) = delete;

    // Restores standard error and returns what was written to it meanwhile (which is also passed on).
    std::string restore() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            std::ifstream in(m_file);
            m_text.assign(std::istreambuf_iterator<char>(in), {});
            std::fputs(m_text.c_str(), stderr);
        }
        return m_text;
    }

private:
    std::filesystem::path m_file;
    int m_saved = -1;
    std::string m_text;
};

// Whether the file frame lies in one of the card's stretches of silence, each extended by the
// `period` of silence that the back end writes ahead when playback restarts after it.
bool inGap(const std::vector<std::pair<std::int64_t, std::int64_t>>& gaps, std::size_t frame,
           std::int64_t period) {
    const auto at = std::int64_t(frame);
    for (const auto& [from, length] : gaps)
        if (at >= from && at < from + length + period)
            return true;
    return false;
}

TEST(EndToEnd, ASineOnLineInArrivesOnTheMainOutputsThroughTheVirtualCard) {
    AudioTests::VirtualCardEnvironment environment;
    TestSupport::SharedLogCapture log;
    TestSupport::TempDir dir;
    const auto input = dir / "line-in.wav";
    const auto output = dir / "playback.wav";
    // Four channels: microphone and guitar silent, the tone on line in (2 and 3).
    TestSupport::writeWav(
        input, 48000, 4, 4 * 48000, [](std::size_t frame, unsigned channel) -> std::int16_t {
            if (channel < 2 || frame < c_silentFrames)
                return 0;
            return std::int16_t(
                std::lround(c_amplitude * 32767.0 *
                            std::sin(2.0 * c_pi * 1000.0 * double(frame - c_silentFrames) / 48000.0)));
        });
    environment.set("TAVREL_VIRTUAL_CARD_CAPTURE", input.string());
    environment.set("TAVREL_VIRTUAL_CARD_PLAYBACK", output.string());

    AudioTests::AudioGraph graph;
    CardReports reports(dir / "card.txt");
    auto alsa = std::make_unique<Audio::Alsa>(graph, std::vector<std::string>{"tavrel_virtual"}, 3, 192);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return graph.realtime.frames() >= 4800; }, 30s));
    const double cpuStart = graph.realtime.threadCpuSeconds();
    const auto framesStart = graph.realtime.frames();
    std::vector<std::chrono::nanoseconds> latencies;
    while (graph.realtime.frames() < framesStart + 72000) {
        std::this_thread::sleep_for(50ms);
        latencies.push_back(alsa->getLatency());
    }
    const double cpu = graph.realtime.threadCpuSeconds() - cpuStart;
    const double audioSeconds = double(graph.realtime.frames() - framesStart) / 48000.0;
    alsa.reset();
    const auto gaps = TestSupport::cardSilence(reports.restore());

    const double cpuPerSecond = cpu / audioSeconds;
    std::printf("audio thread CPU time per second of audio: %.3f ms\n", cpuPerSecond * 1000.0);
    RecordProperty("audio_thread_cpu_ms_per_audio_second", std::to_string(cpuPerSecond * 1000.0));
    EXPECT_LT(cpuPerSecond, 0.1);

    // The back end's own latency figure: the queued playback, at most the buffer.
    for (auto latency : latencies) {
        EXPECT_GE(latency, 0ns);
        EXPECT_LE(latency, std::chrono::nanoseconds(576 * 20833));
    }

    const Wav played = readWav(output);
    ASSERT_EQ(played.channels, 4u);
    EXPECT_EQ(played.bits, 32u);  // the first format tried
    ASSERT_GT(played.samples[2].size(), 48000u);

    // The tone's first sample above the threshold, in the capture file and in the playback file
    // (both count frames from the start of capture).
    const float threshold = 0.05f;
    const std::size_t capturedAt =
        c_silentFrames +
        std::size_t(std::ceil(std::asin(threshold / c_amplitude) / (2.0 * c_pi * 1000.0) * 48000.0));
    const std::size_t playedAt = firstAbove(played.samples[2], threshold);
    ASSERT_LT(playedAt, played.samples[2].size());
    const long latencyFrames = long(playedAt) - long(capturedAt);
    std::printf("line in to main output: %ld frames (%zu stretches of the card's silence)\n", latencyFrames,
                gaps.size());
    RecordProperty("round_trip_frames", std::to_string(latencyFrames));
    // A period to capture, one of silence ahead of playback, and what scheduling adds; each restart
    // of playback before the tone may have begun with a period of silence more.
    const auto restartsBefore = std::count_if(gaps.begin(), gaps.end(), [&](const auto& gap) {
        return gap.first > 0 && gap.first < std::int64_t(playedAt);
    });
    EXPECT_GE(latencyFrames, 2 * 192);
    EXPECT_LE(latencyFrames, 2 * 192 + 1440 + 192 * restartsBefore);
    EXPECT_EQ(firstAbove(played.samples[3], threshold), playedAt);

    // Level: a steady half-scale sine on both main channels; headphones silent. The card's silence,
    // where a loaded machine let the program fall behind, is no part of the program's output: half
    // a second of that output is measured, however much of the card's silence lies between.
    const std::size_t from = playedAt + 480;
    const std::size_t to = played.samples[2].size();
    ASSERT_GT(to, from + 4800);
    for (unsigned channel : {2u, 3u}) {
        double sum = 0, peak = 0;
        std::size_t counted = 0;
        for (std::size_t i = from; i < to && counted < 24000; ++i) {
            if (inGap(gaps, i, 192))
                continue;
            ++counted;
            sum += double(played.samples[channel][i]) * played.samples[channel][i];
            peak = std::max(peak, std::fabs(double(played.samples[channel][i])));
        }
        ASSERT_GT(counted, 4800u) << channel;
        const double rms = std::sqrt(sum / double(counted));
        EXPECT_NEAR(peak, c_amplitude, 0.005) << channel;
        EXPECT_NEAR(rms, c_amplitude / std::sqrt(2.0), 0.02) << channel;
    }
    for (unsigned channel : {0u, 1u})
        EXPECT_EQ(firstAbove(played.samples[channel], 0.0f), played.samples[channel].size()) << channel;
}

// The card's files count frames from the first start of a back end's streams, also when another back
// end of the same process ran the card before: the second run's playback file begins at its own
// start, not with the silence of the time since the first.
TEST(EndToEnd, EachBackEndStartsTheCardsFilesAtFrameZero) {
    AudioTests::VirtualCardEnvironment environment;
    TestSupport::TempDir dir;
    const auto output = dir / "playback.wav";
    const auto runUntil = [](AudioTests::AudioGraph& graph, std::uint64_t frames) {
        return TestSupport::waitUntil([&] { return graph.realtime.frames() >= frames; }, 30s);
    };
    {
        AudioTests::AudioGraph graph;
        Audio::Alsa first(graph, {"tavrel_virtual"}, 3, 192);
        ASSERT_TRUE(runUntil(graph, 9600));
    }
    std::this_thread::sleep_for(200ms);
    environment.set("TAVREL_VIRTUAL_CARD_PLAYBACK", output.string());
    std::int64_t processed = 0;
    std::int64_t silence = 0;
    {
        AudioTests::AudioGraph graph;
        CardReports reports(dir / "card.txt");
        auto second =
            std::make_unique<Audio::Alsa>(graph, std::vector<std::string>{"tavrel_virtual"}, 3, 192);
        ASSERT_TRUE(runUntil(graph, 4800));
        second.reset();
        processed = std::int64_t(graph.realtime.frames());
        // Only stretches after the start: one at frame 0 is what this test looks for.
        for (const auto& [from, length] : TestSupport::cardSilence(reports.restore()))
            if (from > 0)
                silence += std::int64_t(length);
    }
    const Wav played = readWav(output);
    ASSERT_EQ(played.channels, 4u);
    // What the program wrote: the frames it processed, at most its buffer and 100 ms of a loaded
    // machine's late close more, and the silence the card wrote later on where the program fell
    // behind; the first run and the pause after it would add 19,200 at the start.
    EXPECT_GE(std::int64_t(played.samples[2].size()), processed - 576);
    EXPECT_LE(std::int64_t(played.samples[2].size()), processed + 576 + 4800 + silence)
        << "no silence for the time before this back end started";
}

}  // namespace
