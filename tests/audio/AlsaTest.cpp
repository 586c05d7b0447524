/*
 * Runs the ALSA back end against a virtual sound card and checks which devices and formats it
 * tries, what its period loop does and how it ends. Settings for the card and the fake graph come
 * before the back end is constructed, since its audio thread uses them from then on. The test
 * thread polls the fake's atomic counters and counts exact messages in the captured log, which
 * shows how often a call failed.
 */
#include "audio/Alsa.h"

#include "Fakes.h"
#include "support/MainLoop.h"
#include "support/Polling.h"
#include "support/SharedLogCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

using TestSupport::countOf;
using TestSupport::waitUntil;

// Sums user and system time over all threads of the process, so the test's own polling counts as
// well as the audio thread.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Must match the logged text character for character, including the spacing of the call; the
// reason for the error follows it.
const std::string c_openCall =
    "Alsa Error: snd_pcm_open(&pcm, device.c_str(), direction, blocking ? 0 : SND_PCM_NONBLOCK) throws "
    "error: ";

// The members outlive a back end created in a test body, so the graph is still there while the
// audio thread calls into it. The environment's destructor clears the card's variables, which
// keeps a fault set by one test out of the next.
class AlsaBackEnd : public ::testing::Test {
protected:
    AudioTests::VirtualCardEnvironment environment;
    TestSupport::SharedLogCapture log;
    AudioTests::AudioGraph graph;
};

TEST_F(AlsaBackEnd, EmptyDeviceListRunsNoThread) {
    Audio::Alsa alsa(graph, {}, 3, 192);
    // At 48 kHz a period of 192 frames lasts 4 ms, so a running thread would pass about 12 periods
    // in this time.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(graph.realtime.periods(), 0u);
    EXPECT_EQ(alsa.getLatency(), 0ns);
    EXPECT_FALSE(graph.display.m_audioLoad.get());
    EXPECT_EQ(log.out(), "");
}

TEST_F(AlsaBackEnd, SkipsAMissingDeviceAndRunsOnTheVirtualCard) {
    Audio::Alsa alsa(graph, {"nonexistent", "tavrel_virtual"}, 3, 192);
    ASSERT_TRUE(waitUntil([&] { return graph.realtime.periods() >= 10; }, 20s));

    const std::string out = log.out();
    EXPECT_EQ(countOf(out, c_openCall + "No such file or directory"), 3u) << out;
    for (const char* format : {"S32_LE", "S24_3LE", "S16_LE"})
        EXPECT_EQ(countOf(out, std::string("=> Try to open device nonexistent with 4 channels for format ") +
                                   format + " ... "),
                  1u)
            << out;
    EXPECT_EQ(countOf(out, "=> failed."), 3u) << out;
    // Capture and playback are opened separately, hence two attempts for one format. A failing
    // format is reported once, because the first failure ends its attempt.
    EXPECT_EQ(countOf(out, "=> Try to open device tavrel_virtual with 4 channels for format S32_LE ... "),
              2u);
    EXPECT_EQ(countOf(out, "=> success."), 2u) << out;
    // The nonexistent device is reported before the virtual card is tried.
    EXPECT_LT(out.rfind("=> failed."), out.find("=> Try to open device tavrel_virtual"));

    EXPECT_EQ(graph.realtime.lastFrames(), 192u);
    // The buffer is the number of periods times their length: 3 * 192 = 576.
    EXPECT_EQ(graph.realtime.bufferFrames(), 576u);
    // At most the whole buffer is queued for playback.
    EXPECT_LE(alsa.getLatency(), std::chrono::nanoseconds(576 * 20833));
    EXPECT_TRUE(graph.display.m_audioLoad.get());
}

TEST_F(AlsaBackEnd, ThePeriodLoopAllocatesNothing) {
    // Set before the back end exists, because the audio thread reads these plain fields without
    // synchronisation. Starting at period 20 leaves start-up work out of the count.
    graph.realtime.countAllocationsBetween(20, 120);
    Audio::Alsa alsa(graph, {"tavrel_virtual"}, 3, 192);
    // The count is -1 until period 120 starts, so 0 or more means that the measurement is
    // complete.
    ASSERT_TRUE(waitUntil([&] { return graph.realtime.allocations() >= 0; }, 20s));
    EXPECT_EQ(graph.realtime.allocations(), 0);
}

TEST_F(AlsaBackEnd, FallsBackToTheFormatTheCardOffers) {
    environment.set("TAVREL_VIRTUAL_CARD_FORMATS", "S16_LE");
    Audio::Alsa alsa(graph, {"tavrel_virtual"}, 2, 64);
    ASSERT_TRUE(waitUntil([&] { return graph.realtime.periods() >= 10; }, 20s));
    const std::string out = log.out();
    // S32_LE and S24_3LE are refused once each; S16_LE then opens for both streams.
    EXPECT_EQ(countOf(out,
                      "Alsa Error: snd_pcm_hw_params_set_format(pcm, hwparams, SampleTrait::FORMAT) throws "
                      "error: Invalid argument"),
              2u)
        << out;
    EXPECT_EQ(countOf(out, "=> failed."), 2u) << out;
    EXPECT_EQ(countOf(out, "=> Try to open device tavrel_virtual with 4 channels for format S16_LE ... "),
              2u);
    EXPECT_EQ(graph.realtime.lastFrames(), 64u);
    EXPECT_EQ(graph.realtime.bufferFrames(), 128u);
}

TEST_F(AlsaBackEnd, ParametersTheCardCannotTakeAreTheFailingCall) {
    try {
        Audio::Alsa alsa(graph, {"tavrel_virtual"}, 3, 0);
        FAIL() << "a period of 0 frames cannot be set";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not open and run any of the given alsa out devices.");
    }
    // The period size is refused in each of the three formats, so the constructor runs out of
    // choices and throws as for a missing device.
    EXPECT_EQ(countOf(log.out(),
                      "Alsa Error: snd_pcm_hw_params_set_period_size(pcm, hwparams, framesPerPeriod, 0) "
                      "throws error: "),
              3u)
        << log.out();
    EXPECT_EQ(graph.realtime.periods(), 0u);
}

TEST_F(AlsaBackEnd, OnlyUnusableNamesThrowTheExactMessage) {
    try {
        Audio::Alsa alsa(graph, {"nonexistent", "missing_too"}, 3, 192);
        FAIL() << "no device runs";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not open and run any of the given alsa out devices.");
    }
    EXPECT_EQ(countOf(log.out(), "=> failed."), 6u);
    EXPECT_FALSE(graph.display.m_audioLoad.get());
}

TEST_F(AlsaBackEnd, ReportsTheMeanLoadOnceASecond) {
    // 1 ms of work in every 4 ms period is a load of about 25 %.
    graph.realtime.setBusyTime(1000us);
    auto alsa = std::make_unique<Audio::Alsa>(graph, std::vector<std::string>{"tavrel_virtual"}, 3, 192);
    // 130 periods of 4 ms are about half a second of sound; the load figure is then awaited with
    // the main loop running.
    ASSERT_TRUE(waitUntil([&] { return graph.realtime.periods() >= 130; }, 20s));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return alsa->getLoad() > 0.0f; }, 10s));
    EXPECT_GT(alsa->getLoad(), 15.0f);
    EXPECT_LT(alsa->getLoad(), 60.0f);
    const auto reader = graph.display.m_audioLoad.get();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader(), alsa->getLoad());
    // The reader goes with the back end.
    alsa.reset();
    EXPECT_FALSE(graph.display.m_audioLoad.get());
}

TEST_F(AlsaBackEnd, AStalledCardDoesNotHoldUpTheDestructor) {
    environment.set("TAVREL_VIRTUAL_CARD_FAULT", "stall@2400");
    auto alsa = std::make_unique<Audio::Alsa>(graph, std::vector<std::string>{"tavrel_virtual"}, 3, 192);
    // The card stops 50 ms of sound after a start; the thread then waits on a read that never
    // completes. On a loaded machine an xrun may restart the card first, which gives it another
    // 50 ms: what counts is that the periods stop.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Two readings 200 ms apart, the time of about 50 periods, must agree. The integer
            // division below gives 12 whole periods, or 2304 of the 2400 frames.
            const auto periods = graph.realtime.periods();
            std::this_thread::sleep_for(200ms);
            return periods >= 2400u / 192u && graph.realtime.periods() == periods;
        },
        20s));
    const auto before = std::chrono::steady_clock::now();
    alsa.reset();
    // The waits for the device last 100 ms each: far from the wait that never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(AlsaBackEnd, GivesUpOnACardThatIsGoneWithoutSpinning) {
    environment.set("TAVREL_VIRTUAL_CARD_FAULT", "gone@4800");
    Audio::Alsa alsa(graph, {"tavrel_virtual"}, 3, 192);
    // CPU time and wall clock start together, so the limit below grows with the time really
    // waited: 2 s allow 1.05 s of CPU.
    const double cpuBefore = processCpuSeconds();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil(
        [&] { return log.out().find("snd_pcm_recover(capture) throws error:") != std::string::npos; }, 10s))
        << log.out();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const double cpu = processCpuSeconds() - cpuBefore;
    EXPECT_EQ(countOf(log.out(), "Alsa Error: snd_pcm_recover(capture) throws error: No such device"), 1u)
        << log.out();
    // Backing off: the process stays far below one busy core while the recoveries fail.
    EXPECT_LT(cpu, 0.5 * seconds + 0.05);
    // About 25 periods would fit into the pause, so an unchanged count shows that audio processing
    // has ended.
    const auto periods = graph.realtime.periods();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(graph.realtime.periods(), periods);
}

}  // namespace
