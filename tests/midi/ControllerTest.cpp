/*
 * Runs the MIDI controller against a fake MIDI platform and checks when it opens its port, what
 * reaches the engine and how it reacts to cards coming and going. Bytes written to the fake port's
 * peer pass through the input thread into a recording realtime interface, which the test thread
 * polls while it runs the main loop. Cards come and go on the fake, and the controller learns of a
 * later change while the main loop runs.
 */
#include "MidiTestSupport.h"
#include "midi/Controller.h"
#include "support/SharedLogCapture.h"
#include "support/graph/TestDependencies.h"
#include "support/midi/FakeMidi.h"

#include <gtest/gtest.h>

namespace {
using namespace MidiTest;

class ControllerGraph : public TestSupport::TestDependencies {
public:
    Dsp::Api::Realtime::Interface* getDspRealtimeApi() override { return &realtime; }
    RecordingRealtime realtime;
};

class MidiControllerTest : public ::testing::Test {
protected:
    TestSupport::FakeMidiPlatform fake;
    ControllerGraph graph;
};

TEST_F(MidiControllerTest, APresentCardIsOpenedBeforeTheControllerSaysItExists) {
    fake.addCard(4, "Pad Controller", "Pads", {{0, 2}, {1, 1}});
    // The capture has to start before the controller is built, since the three messages come from
    // its construction.
    TestSupport::SharedLogCapture log;
    Midi::Controller controller("Pads", graph);
    const auto out = log.out();
    const auto found = out.find("Found midi device Pad Controller");
    const auto installing = out.find("Midi Controller installing midi controller for:  Pads");
    const auto created = out.find("Midi Controller created for  Pads");
    ASSERT_NE(found, std::string::npos) << out;
    ASSERT_NE(installing, std::string::npos) << out;
    ASSERT_NE(created, std::string::npos) << out;
    EXPECT_LT(found, installing);
    EXPECT_LT(installing, created);
    EXPECT_EQ(fake.openCount("hw:Pads,0,0"), 1);
    EXPECT_EQ(fake.openCount("hw:Pads,0,1"), 0) << "subdevice 1 is not ours";
    EXPECT_EQ(fake.openCount("hw:Pads,1,0"), 0) << "device 1 is not ours";
}

TEST_F(MidiControllerTest, NoteOnsTriggerTilesAndEverythingElseDoesNothing) {
    fake.addCard(0, "Pad Controller", "Pads");
    Midi::Controller controller("Pads", graph);
    // Four messages go in and two count: note 36 gives tile 0 at 127 / 127 = 1.0, and note 71 on
    // another channel gives tile 35. The control change is no note-on, and note 72 is one above
    // the range.
    fake.peer("hw:Pads,0,0")->write({0x90, 36, 127, 0xB0, 1, 2, 0x99, 72, 100, 0x91, 71, 64});
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return graph.realtime.triggers().size() >= 2; }, 10s));
    // Gives a wrong third trigger time to show up before the exact count is checked.
    TestSupport::runMainLoopFor(20ms);
    const auto triggers = graph.realtime.triggers();
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0], (std::pair<int, float>{0, 1.0f}));
    EXPECT_EQ(triggers[1].first, 35);
}

TEST_F(MidiControllerTest, OnlyItsOwnCardsLossClosesThePort) {
    fake.addCard(0, "Pad Controller", "Pads");
    fake.addCard(1, "Keys", "Keys");
    Midi::Controller controller("Pads", graph);
    ASSERT_TRUE(controller.isConnected());
    fake.removeCard(1);
    TestSupport::runMainLoopFor(400ms);
    EXPECT_TRUE(controller.isConnected()) << "unplugging another interface leaves it open";
    fake.removeCard(0);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !controller.isConnected(); }, 10s));
    fake.addCard(0, "Pad Controller", "Pads");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return controller.isConnected(); }, 10s));
    // One open at construction and one after the card came back.
    EXPECT_EQ(fake.openCount("hw:Pads,0,0"), 2);
}

TEST_F(MidiControllerTest, AnAbsentCardIsWaitedFor) {
    // Outlives the inner block, so it also holds what the destructor logs.
    TestSupport::SharedLogCapture log;
    {
        Midi::Controller controller("Pads", graph);
        EXPECT_FALSE(controller.isConnected());
    }
    EXPECT_NE(log.out().find("Midi Controller destroyed for  Pads"), std::string::npos);
}
}  // namespace
