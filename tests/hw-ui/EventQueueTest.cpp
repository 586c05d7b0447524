#include "RecordingSink.h"
#include "core/Api.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "tools/Log.h"
#include "ui/hw-ui/EventQueue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
using Ui::Hw::Event;
using Usb::ButtonEvent;
using Usb::EncoderEvent;

enum Knob : std::uint8_t { Knob2 = 2, Knob3 = 3 };

std::vector<std::string> dispatch(const std::vector<Event>& events) {
    TestSupport::TestDependencies dependencies;
    TestSupport::RecordingSink sink;
    Ui::Hw::processEvents(events, dependencies, sink);
    return sink.calls;
}

TEST(EventDispatchTest, MergesOnlyDirectlyConsecutiveRunsOfOneEncoder) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"three turns become one",
         {EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +3"}},
        {"another knob starts a new run",
         {EncoderEvent{Knob2, 1}, EncoderEvent{Knob3, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +1", "knob 3 +1", "knob 2 +1"}},
        {"a button starts a new run",
         {EncoderEvent{Knob2, 1}, ButtonEvent{70, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +1", "soft 70 press", "knob 2 +1"}},
        {"saturates up", {EncoderEvent{Knob2, 30000}, EncoderEvent{Knob2, 10000}}, {"knob 2 +32767"}},
        {"saturates down", {EncoderEvent{Knob2, -20000}, EncoderEvent{Knob2, -20000}}, {"knob 2 -32768"}},
        {"cancelling turns still call once",
         {EncoderEvent{Knob2, 5}, EncoderEvent{Knob2, -5}},
         {"knob 2 +0"}},
        {"steps and soft buttons",
         {ButtonEvent{63, 1}, ButtonEvent{64, 0}, ButtonEvent{87, 2}},
         {"step 63 press", "soft 64 release", "soft 87 press"}},
        {"numbers beyond the controller are dropped",
         {ButtonEvent{88, 1}, ButtonEvent{255, 1}, EncoderEvent{7, 1}, EncoderEvent{200, -1},
          EncoderEvent{6, 1}},
         {"knob 6 +1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dispatch(c.events), c.calls);
    }
}

TEST(EventDispatchTest, MergeKeepsItsArgument) {
    const std::vector<Event> events = {EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 2}};
    const auto merged = Ui::Hw::mergeEncoderRuns(events);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(std::get<EncoderEvent>(merged[0]).delta, 3);
    EXPECT_EQ(events.size(), 2u);
}

TEST(EventDispatchTest, PotentiometersSetThePrelistenSettings) {
    TestSupport::TestDependencies dependencies;
    TestSupport::RecordingSink sink;
    auto* core = dependencies.getCoreApi();
    auto level = [&](Core::SettingParameterId id) { return std::get<float>(core->getParameter(id)); };
    struct Case {
        std::uint8_t poti;
        std::uint16_t raw;
        Core::SettingParameterId setting;
        float expected;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {0, 4053, Core::SettingParameterId::PrelistenMix, -72.0f, 0.0f},
        {0, 0, Core::SettingParameterId::PrelistenMix, 0.0f, 0.0f},
        {0, 65535, Core::SettingParameterId::PrelistenMix, -72.0f, 0.0f},
        {1, 2026, Core::SettingParameterId::PrelistenVolume, -36.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "poti " << int{c.poti} << " at " << c.raw);
        Ui::Hw::processEvents({Usb::PotiValue{c.poti, c.raw}}, dependencies, sink);
        EXPECT_NEAR(level(c.setting), c.expected, c.tolerance);
    }
    const float mix = level(Core::SettingParameterId::PrelistenMix);
    const float volume = level(Core::SettingParameterId::PrelistenVolume);
    Ui::Hw::processEvents({Usb::PotiValue{2, 1000}}, dependencies, sink);
    EXPECT_EQ(level(Core::SettingParameterId::PrelistenMix), mix);
    EXPECT_EQ(level(Core::SettingParameterId::PrelistenVolume), volume);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(EventDispatchTest, MeasurementsAreLoggedInTheJournalForm) {
    Tools::Log::setClock([] { return std::int64_t{0}; });
    const std::string stamp = Tools::Log::timestamp();
    struct Case {
        Event event;
        std::string line;
    };
    const std::vector<Case> cases = {
        {Usb::Temperature{1, 41.5f}, "Info:  hw-ui temperature: sensor= 1  celsius= 41.5 \n"},
        {Usb::Temperature{3, 42.0f}, "Info:  hw-ui temperature: sensor= 3  celsius= 42 \n"},
        {Usb::PowerReadout{2, 3.3f, 0.00001f},
         "Info:  hw-ui power: rail= 2  busVoltage= 3.3  current= 1e-05 \n"},
        {Usb::PiezoHit{200, 65535}, "Info:  hw-ui piezo hit: id= 200  velocity= 65535 \n"},
        {Usb::PedalValue{1, 10, 20}, "Info:  hw-ui pedal: id= 1  tip= 10  ring= 20 \n"},
        {Usb::PedalSwitch{0, 1}, "Info:  hw-ui pedal switch: id= 0  pressed= 1 \n"},
    };
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        EXPECT_EQ(dispatch({c.event}), std::vector<std::string>{});
        EXPECT_EQ(log.out(), stamp + " " + c.line);
    }
    Tools::Log::setClock(nullptr);
}

TEST(EventQueueTest, DispatchesAfterAMillisecondThenInBatchesFiveApart) {
    using Clock = std::chrono::steady_clock;
    TestSupport::TestDependencies dependencies;
    TestSupport::RecordingSink sink;
    Ui::Hw::EventQueue queue(dependencies, sink);

    const auto pushed = Clock::now();
    queue.push(ButtonEvent{3, 1});
    EXPECT_TRUE(sink.calls.empty());
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !sink.calls.empty(); }, 1s));
    EXPECT_LT(Clock::now() - pushed, 50ms);
    TestSupport::runMainLoopFor(20ms);  // the burst ends

    // One message per millisecond for 60 ms: batches follow each other about 5 ms apart.
    sink.calls.clear();
    std::vector<Clock::time_point> batches;
    std::size_t seen = 0;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < 60ms; ++i) {
        queue.push(EncoderEvent{Knob2, 1});
        TestSupport::runMainLoopFor(1ms);
        if (sink.calls.size() != seen) {
            seen = sink.calls.size();
            batches.push_back(Clock::now());
        }
    }
    ASSERT_GE(batches.size(), 4u);
    const auto span = batches.back() - batches.front();
    const auto average = span / static_cast<long>(batches.size() - 1);
    EXPECT_GE(average, 4ms);
    EXPECT_LT(average, 15ms);
    // Each batch merged its run into one call.
    EXPECT_EQ(sink.calls.size(), batches.size());
}

TEST(EventQueueTest, DestroyingDropsPendingMessages) {
    TestSupport::TestDependencies dependencies;
    TestSupport::RecordingSink sink;
    {
        Ui::Hw::EventQueue queue(dependencies, sink);
        queue.push(ButtonEvent{3, 1});
    }
    TestSupport::runMainLoopFor(10ms);
    EXPECT_TRUE(sink.calls.empty());
}
}  // namespace
