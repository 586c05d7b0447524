/*
 * Checks both directions of MIDI clock. When following, 0xF8 ticks go through ClockIn to the
 * recording engine as pulses and are measured into a tempo, while 0xFA and 0xFC drive the
 * transport parameter. When sending, sendSync() marks a clock position and a sender writes 0xF8 to
 * the port, with 0xFA and 0xFC as the transport changes. The settings choose which implementation
 * exists, so a test first writes them through the core and then works with the result. The fixture
 * tests take their time from an atomic counter, while the last two tests run a separate audio
 * thread.
 */
#include "MidiTestSupport.h"
#include "core/Api.h"
#include "core/Tavrel.h"
#include "dsp/Tavrel.h"
#include "midi/Sync.h"
#include "support/LoopSpan.h"
#include "support/SharedLogCapture.h"
#include "support/graph/TestDependencies.h"
#include "support/midi/FakeMidi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {
using namespace MidiTest;
using Setting = Core::SettingParameterId;
using Global = Core::GlobalParameterId;

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The test graph with a realtime interface that records what the clock in hands the engine.
class ClockGraph : public TestSupport::TestDependencies {
public:
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return &realtime; }
    RecordingRealtime realtime;
};

class SyncTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the Sync object exists before its card does; no
    // setting names the card until configure().
    SyncTest() { fake.addCard(2, "Clock Box", "Clock"); }

    Core::Api::Interface& core() { return *graph.getCoreApi(); }

    void configure(Core::ClockSync mode, Core::MidiClockPort device = Midi::Sync::Device{"Clock", 0, 0}) {
        // One scope around both writes, so that the change of device and mode is acted on together
        // when it closes. The tests rely on this having happened by the time configure() returns,
        // as they read getImpl() and the open count at once.
        Reactive::Deferrer scope;
        core().setParameter(Setting::ClockSyncDevice, device);
        core().setParameter(Setting::ClockSyncMode, mode);
    }

    void setGlobal(Global id, const Core::ParameterValue& value) {
        Reactive::Deferrer scope;
        core().setParameter(id, value);
    }

    template <typename T>
    T global(Global id) {
        return std::get<T>(core().getParameter(id));
    }

    std::shared_ptr<TestSupport::MidiPeer> peer() { return fake.peer("hw:Clock,0,0"); }

    // Waits until the port sent `n` bytes in all, then returns all of them.
    std::vector<std::uint8_t> waitForBytes(std::size_t n, std::chrono::milliseconds deadline = 5000ms) {
        return peer()->waitForBytes(n, deadline);
    }

    TestSupport::FakeMidiPlatform fake;
    ClockGraph graph;
    // In nanoseconds, and moved by the tests alone. It is atomic because a tick that came through
    // the port may read it on the input thread.
    std::atomic<std::int64_t> now{0};
    // Declared last and so destroyed first, while the graph, the counter and the fake platform
    // still exist.
    std::unique_ptr<Midi::Sync> sync = std::make_unique<Midi::Sync>(graph, [this] { return now.load(); });
};

TEST_F(SyncTest, TheSettingsChooseTheImplementation) {
    EXPECT_EQ(sync->getImpl(), nullptr);
    configure(Core::ClockSync::Follow);
    // The cast gives null both for no implementation and for one of the other kind.
    EXPECT_NE(dynamic_cast<Midi::Sync::ClockIn*>(sync->getImpl()), nullptr);
    EXPECT_EQ(fake.openCount("hw:Clock,0,0"), 1);
    configure(Core::ClockSync::Send);
    EXPECT_NE(dynamic_cast<Midi::Sync::ClockOut*>(sync->getImpl()), nullptr);
    EXPECT_EQ(fake.openCount("hw:Clock,0,0"), 2);
    configure(Core::ClockSync::Send, std::nullopt);
    EXPECT_EQ(sync->getImpl(), nullptr);
    configure(Core::ClockSync::Send, Midi::Sync::Device{"Absent", 0, 0});
    EXPECT_NE(sync->getImpl(), nullptr) << "waits for its device";
    configure(Core::ClockSync::Off);
    EXPECT_EQ(sync->getImpl(), nullptr);
}

class ClockIn : public SyncTest {
protected:
    ClockIn() {
        configure(Core::ClockSync::Follow);
        // Sync owns the object, so this pointer is invalid once a setting replaces the
        // implementation. It may be null here, which is why each test checks it first.
        clockIn = dynamic_cast<Midi::Sync::ClockIn*>(sync->getImpl());
    }

    // One tick `span` nanoseconds after the previous one, handled as the input thread does.
    void tick(std::int64_t span) {
        now += span;
        clockIn->onMessage(Message{0xF8, 0, 0});
    }

    // Cut down from 20,833,333.3; 24 of them make 499,999,992 ns, which is 120 BPM within float
    // precision.
    static constexpr std::int64_t c_tick120 = 20'833'333;  // 60 s / 120 / 24

    Midi::Sync::ClockIn* clockIn = nullptr;
};

TEST_F(ClockIn, MeasuresFromThe25thTickAndWritesOnlyRealChanges) {
    ASSERT_NE(clockIn, nullptr);
    TestSupport::SharedLogCapture log;
    now = 1'000'000'000;
    // 24 ticks enclose just 23 intervals. The 25th closes the 24th interval and with it the first
    // quarter note.
    for (int i = 0; i < 24; ++i)
        tick(c_tick120);
    EXPECT_EQ(clockIn->getSmoothedTempo(), 0.0f) << "no quarter note measured yet";
    tick(c_tick120);
    EXPECT_FLOAT_EQ(clockIn->getSmoothedTempo(), 120.0f);
    // Written 1 ms after the first measurement, not at the end of the 250 ms throttle period.
    EXPECT_TRUE(
        TestSupport::holdsAfterLoopSpan([&] { return global<float>(Global::Tempo) == 120.0f; }, 100ms));
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return global<float>(Global::Tempo) == 120.0f; }, 10s));
    EXPECT_EQ(count(log.out(), "Warning:  Setting tempo from midi sync: 120 \n"), 1) << log.out();

    // Jitter below 5 % writes nothing: the tempo a user set stays.
    setGlobal(Global::Tempo, 100.0f);
    std::mt19937 random(3);
    // At most 833,333 ns either way, 4 % of a tick, so a quarter note measures between 115.4 and
    // 125 BPM, inside the 5 % band of 114 to 126. The fixed seed repeats the same sequence in each
    // run.
    std::uniform_int_distribution<std::int64_t> jitter(-c_tick120 / 25, c_tick120 / 25);
    for (int i = 0; i < 200; ++i)
        tick(c_tick120 + jitter(random));
    TestSupport::runMainLoopFor(300ms);
    // 100 is far from the measured 120, yet it stays: the 5 % are taken against the tempo last
    // written from the clock, not against the current parameter.
    EXPECT_EQ(global<float>(Global::Tempo), 100.0f);
    EXPECT_EQ(count(log.out(), "Setting tempo from midi sync"), 1);

    // Every tick went to the engine, counted from 0.
    const auto pulses = graph.realtime.pulses();
    ASSERT_EQ(pulses.size(), 225u);
    for (std::size_t i = 0; i < pulses.size(); ++i)
        ASSERT_EQ(pulses[i], i);
}

TEST_F(ClockIn, FollowsATempoChangeOnceTheSmoothedValuePassesFivePercent) {
    ASSERT_NE(clockIn, nullptr);
    for (int i = 0; i < 60; ++i)
        tick(c_tick120);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return global<float>(Global::Tempo) == 120.0f; }, 10s));
    TestSupport::SharedLogCapture log;
    constexpr std::int64_t tick130 = 60'000'000'000 / 130 / 24;
    int ticks = 0;
    // The smoothed tempo moves gradually from 120 towards 130, and 126 = 120 * 1.05 is the limit
    // it has to pass. Leaving at the crossing keeps the written value above 126 and below 130; the
    // cap of 500 ticks ends a loop that does not cross.
    while (true) {
        now += tick130;
        ++ticks;
        // Decide before the tick that crosses: the one before it must have written nothing.
        const float before = clockIn->getSmoothedTempo();
        clockIn->onMessage(Message{0xF8, 0, 0});
        if (clockIn->getSmoothedTempo() > 126.0f) {
            EXPECT_LE(before, 126.0f);
            break;
        }
        ASSERT_LT(ticks, 500);
    }
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return global<float>(Global::Tempo) != 120.0f; }, 10s));
    EXPECT_GT(global<float>(Global::Tempo), 126.0f);
    EXPECT_LT(global<float>(Global::Tempo), 130.0f);
    EXPECT_EQ(count(log.out(), "Setting tempo from midi sync"), 1);
}

TEST_F(ClockIn, StartAndStopDriveTheTransportThroughThePort) {
    ASSERT_NE(clockIn, nullptr);
    setGlobal(Global::Transport, Core::TransportState::Stopped);
    setGlobal(Global::FirstTap, std::optional<Core::TimePoint>());
    peer()->write({0xF8, 0xF8, 0xF8});
    // Pulses 0, 1 and 2 are in before the start message goes out, so a 0 as the fourth pulse can
    // come only from a restart.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return graph.realtime.pulses().size() == 3; }, 10s));

    const auto before = std::chrono::system_clock::now();
    peer()->write({0xFA, 0xF8});
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return global<Core::TransportState>(Global::Transport) == Core::TransportState::Running; },
        10s));
    const auto start = global<std::optional<Core::TimePoint>>(Global::FirstTap);
    ASSERT_TRUE(start);
    EXPECT_GE(*start, before);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return graph.realtime.pulses().size() == 4; }, 10s));
    EXPECT_EQ(graph.realtime.pulses().back(), 0u) << "the pulse count restarts";

    peer()->write({0xFC});
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return global<Core::TransportState>(Global::Transport) == Core::TransportState::Stopped; },
        10s));
    EXPECT_EQ(global<std::optional<Core::TimePoint>>(Global::FirstTap), start) << "the first stop only stops";
    // Puts time between the two stops, so that the rewind's new FirstTap differs from the old one.
    std::this_thread::sleep_for(2ms);
    peer()->write({0xFC});
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return global<std::optional<Core::TimePoint>>(Global::FirstTap) != start; }, 10s));
    EXPECT_GT(*global<std::optional<Core::TimePoint>>(Global::FirstTap), *start) << "a second stop rewinds";
}

TEST_F(ClockIn, WhatItPostedDoesNothingOnceItIsGone) {
    ASSERT_NE(clockIn, nullptr);
    setGlobal(Global::Transport, Core::TransportState::Stopped);
    // The start is only posted here, as the main loop has not run; the implementation is then
    // removed before the loop can carry it out.
    clockIn->onMessage(Message{0xFA, 0, 0});
    configure(Core::ClockSync::Off);
    TestSupport::runMainLoopFor(50ms);
    EXPECT_EQ(global<Core::TransportState>(Global::Transport), Core::TransportState::Stopped);
}

class ClockOut : public SyncTest {
protected:
    ClockOut() {
        // Stopped before the sender exists, so that no 0xFA goes out ahead of the test.
        setGlobal(Global::Transport, Core::TransportState::Stopped);
        configure(Core::ClockSync::Send);
    }

    // One clock position, as the audio thread reports it; waits until the sender took it.
    void position(std::size_t expectedBytes) {
        // sendSync() only leaves a mark for the sender, and two marks in quick succession can
        // merge into one clock. expectedBytes is the total since the port opened, starts and stops
        // included.
        sync->sendSync();
        waitForBytes(expectedBytes, 10s);
    }
};

TEST_F(ClockOut, SendsStartClockAndStopAsTheTransportSays) {
    ASSERT_NE(peer(), nullptr);
    // These calls are dropped, not saved up: once the transport runs, 0xFA comes first and no late
    // clocks follow it.
    for (int i = 0; i < 5; ++i)
        sync->sendSync();
    TestSupport::runMainLoopFor(50ms);
    peer()->drain();
    EXPECT_TRUE(peer()->received().empty()) << "nothing while stopped";

    setGlobal(Global::Transport, Core::TransportState::Running);
    EXPECT_EQ(waitForBytes(1), (std::vector<std::uint8_t>{0xFA}));
    position(2);
    position(3);
    EXPECT_EQ(waitForBytes(3), (std::vector<std::uint8_t>{0xFA, 0xF8, 0xF8}));

    setGlobal(Global::FirstTap, std::optional<Core::TimePoint>(std::chrono::system_clock::now()));
    EXPECT_EQ(waitForBytes(4).back(), 0xFA) << "a new start time restarts the external device";

    setGlobal(Global::Transport, Core::TransportState::Stopped);
    EXPECT_EQ(waitForBytes(5).back(), 0xFC);
    sync->sendSync();
    TestSupport::runMainLoopFor(20ms);
    peer()->drain();
    EXPECT_EQ(peer()->received().size(), 5u) << "no clock while stopped";

    setGlobal(Global::Transport, Core::TransportState::Running);
    EXPECT_EQ(waitForBytes(6).back(), 0xFA);
    configure(Core::ClockSync::Off);
    TestSupport::runMainLoopFor(50ms);
    EXPECT_TRUE(peer()->portClosed());
    EXPECT_EQ(peer()->received().size(), 6u) << "leaving clock out sends no stop";
}

TEST_F(ClockOut, ADeviceThatComesBackIsStartedAgain) {
    setGlobal(Global::Transport, Core::TransportState::Running);
    EXPECT_EQ(waitForBytes(1), (std::vector<std::uint8_t>{0xFA}));
    fake.removeCard(2);
    // Reported by hand, so the test does not depend on when the monitor notices the change.
    sync->getImpl()->onDeviceLost(Midi::Monitor::Entry{"Clock Box", "Clock", 0, 0, "Clock"});
    fake.addCard(2, "Clock Box", "Clock");
    sync->getImpl()->onDeviceFound(Midi::Monitor::Entry{"Clock Box", "Clock", 0, 0, "Clock"});
    EXPECT_EQ(fake.openCount("hw:Clock,0,0"), 2);
    // peer() now stands for the newly opened port, whose count begins at zero, so the one byte is
    // the second start.
    EXPECT_EQ(waitForBytes(1), (std::vector<std::uint8_t>{0xFA}));
}

TEST(SyncEndToEnd, TheRealEngineAt120BpmSendsAboutFortyEightClocksASecond) {
    TestSupport::FakeMidiPlatform fake;
    fake.addCard(0, "Clock Box", "Clock");
    TestSupport::TestDependencies graph;
    graph.getCore()->initialize();
    auto& core = *graph.getCoreApi();
    {
        Reactive::Deferrer scope;
        core.setParameter(Global::Tempo, 120.f);
        core.setParameter(Global::Transport, Core::TransportState::Running);
        core.setParameter(Setting::ClockSyncDevice, Core::MidiClockPort(Midi::Sync::Device{"Clock", 0, 0}));
        core.setParameter(Setting::ClockSyncMode, Core::ClockSync::Send);
    }
    Midi::Sync& sync = *graph.getSync();  // on this thread: the audio thread only ever finds it
    Dsp::Api::Realtime::Interface& realtime = *graph.getDsp()->getRealtimeApi();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return fake.peer("hw:Clock,0,0") != nullptr; }, 10s));
    auto peer = fake.peer("hw:Clock,0,0");
    // Counts over everything received so far, so the callers below work with differences. drain()
    // has to be called first to bring in new bytes.
    const auto clocks = [&] { return std::count(peer->received().begin(), peer->received().end(), 0xF8); };

    // 480-frame periods, 10 ms of sound each. Counted by the sound rendered, not by the clock on
    // the wall: after a period that reached a clock position the audio thread waits until that
    // clock went out, so that a slow machine never lets two of them meet in the sender's one flag.
    // The peer is read only by the audio thread until it ends; the main loop meanwhile hands the
    // kernel with the clock positions over and finds the port.
    constexpr int kCountedPeriods = 200;  // two seconds of sound
    // failed is written before done, so the main thread sees the right result once done is set.
    // pulses and counted are plain variables and are read only after join().
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::uint64_t pulses = 0;
    long counted = 0;
    std::thread audio([&] {
        std::vector<Dsp::InFrame> in(480);
        std::vector<Dsp::OutFrame> out(480);
        // 480 frames for 10 ms mean 48,000 a second, or 1,000 frames per clock position at 48
        // positions a second. A period therefore reaches one position at most, and some reach
        // none.
        const auto render = [&] { realtime.doAudio(in.data(), out.data(), in.size(), in.size() * 2, {}); };
        const auto waitForClocks = [&](long atLeast) {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (peer->drain(), clocks() < atLeast) {
                if (std::chrono::steady_clock::now() > until)
                    return false;
                std::this_thread::sleep_for(1ms);
            }
            return true;
        };
        const auto end = [&](bool failure) {
            failed = failure;
            done = true;
        };
        // Until the kernel is there and the sender runs: the first clock has come out.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while ((peer->drain(), clocks() == 0) && std::chrono::steady_clock::now() < until) {
            render();
            std::this_thread::sleep_for(10ms);
        }
        if (clocks() == 0)
            return end(true);
        // Taken after the warm-up, whose length varies, so that just the 200 counted periods enter
        // the result.
        const long clocksFrom = clocks();
        const std::uint64_t pulsesFrom = sync.getPulsesSent();
        for (int i = 0; i < kCountedPeriods; ++i) {
            const std::uint64_t before = sync.getPulsesSent();
            const long clocksBefore = clocks();
            render();
            const auto reached = long(sync.getPulsesSent() - before);
            if (reached > 0 && !waitForClocks(clocksBefore + reached))
                return end(true);
        }
        pulses = sync.getPulsesSent() - pulsesFrom;
        counted = clocks() - clocksFrom;
        end(false);
    });
    // The test thread has to keep the main loop running here, because the audio thread's warm-up
    // waits for work that is done on it.
    TestSupport::runMainLoopUntil([&] { return done.load(); }, 120s);
    audio.join();
    ASSERT_FALSE(failed) << "no clock came out; received " << peer->received().size() << " bytes";
    ASSERT_FALSE(peer->received().empty());
    EXPECT_EQ(peer->received().front(), 0xFA);
    // 24 clock positions per quarter note at 2 quarter notes a second, over two seconds of sound.
    EXPECT_GE(pulses, 95u);
    EXPECT_LE(pulses, 97u);
    EXPECT_GT(counted, 80);
    EXPECT_LT(counted, 112);
}

TEST(SyncStress, SendSyncWhileTheImplementationChangesIsSafe) {
    TestSupport::FakeMidiPlatform fake;
    fake.addCard(0, "Clock Box", "Clock");
    fake.addCard(1, "Other", "Other");
    TestSupport::TestDependencies graph;
    auto& core = *graph.getCoreApi();
    Midi::Sync sync(graph);
    std::atomic<bool> stop{false};
    // Runs without a pause, so calls can fall before, during and after a replacement.
    std::thread audio([&] {
        while (!stop.load())
            sync.sendSync();
    });
    {
        Reactive::Deferrer scope;
        core.setParameter(Global::Transport, Core::TransportState::Running);
    }
    // Each round swaps the card, rounds 4, 9, 14 and so on follow the clock where the others send,
    // and rounds 3, 10, 17 and so on also unplug and replug card 0 and report the loss directly.
    for (int round = 0; round < 40; ++round) {
        Reactive::Deferrer scope;
        const char* card = round % 2 ? "Clock" : "Other";
        core.setParameter(Setting::ClockSyncDevice, Core::MidiClockPort(Midi::Sync::Device{card, 0, 0}));
        core.setParameter(Setting::ClockSyncMode,
                          round % 5 == 4 ? Core::ClockSync::Follow : Core::ClockSync::Send);
        if (round % 7 == 3) {
            fake.removeCard(0);
            if (auto* impl = sync.getImpl())
                impl->onDeviceLost(Midi::Monitor::Entry{"Clock Box", "Clock", 0, 0, "Clock"});
            fake.addCard(0, "Clock Box", "Clock");
        }
    }
    stop = true;
    // Joined before sync and stop go out of scope, as the thread uses both.
    audio.join();
    // The count shows that the loop did run; beyond that, the test passes by not crashing or
    // hanging.
    EXPECT_GT(sync.getPulsesSent(), 0u);
}
}  // namespace
