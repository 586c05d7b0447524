/*
 * Covers the way from board messages to the controller in three stages. Merging is tested as a
 * plain function on a list of events, then dispatching is tested with hand-made batches on a real
 * controller and core. The last tests use the queue itself, which collects pushed messages and
 * hands them over later from the main loop, so they have to run that loop before they see an
 * effect.
 */
#include "core/Api.h"
#include "support/LogCapture.h"
#include "support/LoopSpan.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/LruControls.h"
#include "ui/hw-ui/EventQueue.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
using Core::GlobalParameterId;
using Ui::Hw::Event;
using Usb::ButtonEvent;
using Usb::EncoderEvent;

// Unscoped with a fixed underlying type, so the names convert to the encoder id without a cast.
enum Knob : std::uint8_t { Knob2 = 2, Knob3 = 3 };

// Short texts of a merged batch: "knob 2 +3", "button 70 1", "other".
std::vector<std::string> merged(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& event : Ui::Hw::mergeEncoderRuns(events)) {
        // A negative delta brings its own minus sign from to_string, so just a blank is added;
        // zero counts as positive and reads "+0".
        if (const auto* e = std::get_if<EncoderEvent>(&event))
            out.push_back("knob " + std::to_string(e->id) + (e->delta >= 0 ? " +" : " ") +
                          std::to_string(e->delta));
        else if (const auto* b = std::get_if<ButtonEvent>(&event))
            out.push_back("button " + std::to_string(b->id) + " " + std::to_string(b->pressed));
        else
            out.push_back("other");
    }
    return out;
}

TEST(EventDispatchTest, MergesOnlyDirectlyConsecutiveRunsOfOneEncoder) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> result;
    };
    // The sums are kept within 16 bits: 30000 + 10000 = 40000 stops at 32767, and -20000 twice
    // stops at -32768 instead of wrapping to the opposite direction. A sum of zero still yields a
    // message.
    const std::vector<Case> cases = {
        {"three turns become one",
         {EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +3"}},
        {"another knob starts a new run",
         {EncoderEvent{Knob2, 1}, EncoderEvent{Knob3, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +1", "knob 3 +1", "knob 2 +1"}},
        {"a button starts a new run",
         {EncoderEvent{Knob2, 1}, ButtonEvent{70, 1}, EncoderEvent{Knob2, 1}},
         {"knob 2 +1", "button 70 1", "knob 2 +1"}},
        {"a measurement starts a new run",
         {EncoderEvent{Knob2, 1}, Usb::Temperature{0, 20.f}, EncoderEvent{Knob2, 1}},
         {"knob 2 +1", "other", "knob 2 +1"}},
        {"saturates up", {EncoderEvent{Knob2, 30000}, EncoderEvent{Knob2, 10000}}, {"knob 2 +32767"}},
        {"saturates down", {EncoderEvent{Knob2, -20000}, EncoderEvent{Knob2, -20000}}, {"knob 2 -32768"}},
        {"cancelling turns still leave one message",
         {EncoderEvent{Knob2, 5}, EncoderEvent{Knob2, -5}},
         {"knob 2 +0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged(c.events), c.result);
    }
    const std::vector<Event> events = {EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 2}};
    Ui::Hw::mergeEncoderRuns(events);
    EXPECT_EQ(events.size(), 2u);  // the argument is kept
}

class ControllerDispatchTest : public testing::Test {
protected:
    ControllerDispatchTest() { controller = dependencies.getUiController(); }

    // The scope closes before the function returns, so an expectation after the call looks at the
    // state once the whole batch is done.
    void dispatch(const std::vector<Event>& events) {
        Reactive::Deferrer scope;
        Ui::Hw::processEvents(events, dependencies);
    }
    float tempo() { return std::get<float>(core().getParameter(GlobalParameterId::Tempo)); }
    bool stepSet(unsigned step) { return core().getStepsThatAreSet(Core::Address(0)).test(step); }
    bool pressed(unsigned b) { return controller->isSoftButtonPressed(Ui::button(b)); }
    Core::Api::Interface& core() { return *dependencies.getCoreApi(); }

    TestSupport::TestDependencies dependencies;
    Ui::Controller* controller = nullptr;
};

TEST_F(ControllerDispatchTest, ButtonsAndKnobsReachTheController) {
    // Global page: knob 2 is the tempo, button 64 selects the first toolbox.
    ASSERT_FLOAT_EQ(tempo(), 110.f);
    // The three turns arrive as one increment of 3, taking the tempo from 110 to 113; the single
    // turn of -5 below then gives 108.
    dispatch({EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}, EncoderEvent{Knob2, 1}});
    EXPECT_FLOAT_EQ(tempo(), 113.f);
    dispatch({EncoderEvent{Knob2, -5}});
    EXPECT_FLOAT_EQ(tempo(), 108.f);

    dispatch({ButtonEvent{63, 1}});  // below 64: a step
    EXPECT_TRUE(stepSet(63));
    dispatch({ButtonEvent{63, 0}});  // a step release changes nothing
    EXPECT_TRUE(stepSet(63));

    dispatch({ButtonEvent{64, 2}});  // any pressed byte but 0 is a press
    EXPECT_TRUE(pressed(64));
    EXPECT_EQ(controller->getSelectedPage(), Ui::Page::Beats);
    dispatch({ButtonEvent{64, 0}});
    EXPECT_FALSE(pressed(64));
}

// Tests both sides of the limits: 88 is one past the last button and 7 one past the last knob,
// while 255 and 200 lie far outside. The steps are compared as a whole set, so a number folded
// back into the step range would show.
TEST_F(ControllerDispatchTest, NumbersBeyondTheControllerAreDropped) {
    const auto steps = core().getStepsThatAreSet(Core::Address(0));
    dispatch({ButtonEvent{88, 1}, ButtonEvent{255, 1}, EncoderEvent{7, 1}, EncoderEvent{200, -1}});
    EXPECT_FLOAT_EQ(tempo(), 110.f);
    EXPECT_EQ(controller->getSelectedPage(), Ui::Page::Global);
    EXPECT_EQ(core().getStepsThatAreSet(Core::Address(0)), steps);
    for (unsigned b = 64; b <= 87; ++b)
        EXPECT_FALSE(pressed(b)) << b;
    dispatch({EncoderEvent{6, 1}});  // the last knob is still one
    EXPECT_FLOAT_EQ(controller->getLruControls().value(Ui::knob(6)), 1.f);
}

TEST_F(ControllerDispatchTest, PotentiometersSetThePrelistenSettings) {
    auto level = [&](Core::SettingParameterId id) { return std::get<float>(core().getParameter(id)); };
    struct Case {
        std::uint8_t poti;
        std::uint16_t raw;
        Core::SettingParameterId setting;
        float expected;
        float tolerance;
    };
    // 0 gives 0 dB and 4053 gives -72 dB; larger readings stay there. Halfway, 2026 / 4053 × -72
    // is about -35.99, hence the tolerance. The first three cases alternate between the two ends,
    // so a dropped message would leave the previous value and fail.
    const std::vector<Case> cases = {
        {0, 4053, Core::SettingParameterId::PrelistenMix, -72.0f, 0.0f},
        {0, 0, Core::SettingParameterId::PrelistenMix, 0.0f, 0.0f},
        {0, 65535, Core::SettingParameterId::PrelistenMix, -72.0f, 0.0f},
        {1, 2026, Core::SettingParameterId::PrelistenVolume, -36.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "poti " << int{c.poti} << " at " << c.raw);
        dispatch({Usb::PotiValue{c.poti, c.raw}});
        EXPECT_NEAR(level(c.setting), c.expected, c.tolerance);
    }
    const float mix = level(Core::SettingParameterId::PrelistenMix);
    const float volume = level(Core::SettingParameterId::PrelistenVolume);
    // Potentiometer 2 has no setting assigned; its reading must leave both levels exactly as they
    // were.
    dispatch({Usb::PotiValue{2, 1000}});
    EXPECT_EQ(level(Core::SettingParameterId::PrelistenMix), mix);
    EXPECT_EQ(level(Core::SettingParameterId::PrelistenVolume), volume);
}

TEST_F(ControllerDispatchTest, MeasurementsAreLoggedInTheJournalForm) {
    // A fixed clock makes the stamp taken here equal to the one in the log lines below. The clock
    // is global state, so it is reset at the end of the test.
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
    // A new capture per case makes the output hold that case's line alone. The numbers show stream
    // formatting: 42.0 loses its decimals, 0.00001 becomes 1e-05, and ids print as numbers rather
    // than characters.
    for (const Case& c : cases) {
        TestSupport::LogCapture log;
        dispatch({c.event});
        EXPECT_EQ(log.out(), stamp + " " + c.line);
    }
    Tools::Log::setClock(nullptr);
}

TEST_F(ControllerDispatchTest, QueueDispatchesAfterAMillisecondThenInBatchesFiveApart) {
    using Clock = std::chrono::steady_clock;
    TestSupport::LogCapture log;  // the measurements between the turns are logged
    Ui::Hw::EventQueue queue(dependencies);

    queue.push(ButtonEvent{3, 1});
    EXPECT_FALSE(stepSet(3)) << "dispatched on the loop, not at once";
    EXPECT_TRUE(TestSupport::holdsAfterLoopSpan([&] { return stepSet(3); }, 3ms)) << "not within 3 ms";
    // The ten seconds are merely an upper bound for a slow machine; the wait ends once the step is
    // set.
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return stepSet(3); }, 10s));
    TestSupport::runMainLoopFor(20ms);  // the burst ends

    // Two turns of the tempo knob, apart in the queue, sixty times a millisecond apart: batches
    // follow each other at least 5 ms apart, and each batch propagates once, however many turns it
    // holds.
    std::vector<Clock::time_point> batches;
    Reactive::Computations computations;
    computations.add([&] {
        // The value is discarded: reading the tempo inside the computation is what makes it run
        // again when the tempo changes.
        core().getParameter(GlobalParameterId::Tempo);
        batches.push_back(Clock::now());
    });
    // Adding the computation already ran it once; that entry is no batch and would spoil the first
    // distance.
    batches.clear();
    const float before = tempo();
    constexpr int pushes = 60;
    for (int i = 0; i < pushes; ++i) {
        queue.push(EncoderEvent{Knob2, 1});
        // A measurement between the turns keeps them from merging, so a batch carries several
        // separate tempo increments and still has to appear as one entry in batches.
        queue.push(Usb::Temperature{0, 20.f});
        queue.push(EncoderEvent{Knob2, 1});
        TestSupport::runMainLoopFor(1ms);
    }
    // Sixty rounds of two turns raise the tempo by 120. These are whole numbers that a float holds
    // exactly, so == is reliable here.
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return tempo() == before + 2.f * static_cast<float>(pushes); }, 10s));
    TestSupport::runMainLoopFor(20ms);
    EXPECT_FLOAT_EQ(tempo(), before + 2.f * static_cast<float>(pushes));
    // With fewer than two entries the loop below would compare nothing and pass.
    ASSERT_GE(batches.size(), 2u);
    // The time is taken while a batch is being handled, not when it was scheduled, so 4 ms leaves
    // some slack below the nominal 5 ms.
    for (std::size_t i = 1; i < batches.size(); ++i) {
        EXPECT_GE(batches[i] - batches[i - 1], 4ms) << i;
    }
}

// The queue dies before the loop gets to run, while its dispatch is still pending. Ten
// milliseconds exceed the dispatch delay, so a callback that outlived the queue would have set the
// step.
TEST_F(ControllerDispatchTest, DestroyingTheQueueDropsPendingMessages) {
    {
        Ui::Hw::EventQueue queue(dependencies);
        queue.push(ButtonEvent{3, 1});
    }
    TestSupport::runMainLoopFor(10ms);
    EXPECT_FALSE(stepSet(3));
}
}  // namespace
