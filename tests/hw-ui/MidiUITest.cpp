/*
 * Checks the MIDI link to the board in both directions, using a fake MIDI platform in place of
 * real devices. Incoming three-byte messages are turned into step, button and knob calls, tested
 * first on the dispatcher alone and later through to the controller. Outgoing LED updates are read
 * back from the fake peer as raw bytes: 0x94, LED number and palette value for each LED, then 0x95
 * 0 0 to close a batch. Tests that expect traffic run the main loop between sending and checking,
 * and plugging the card in before or after the interface is built decides which start-up path is
 * taken.
 */
#include "core/Api.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "support/midi/FakeMidi.h"
#include "ui/controller/Controller.h"
#include "ui/hw-ui/MidiUI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Ui::ButtonEvent;
using Ui::Midi::MidiEventDispatcher;

TEST(MidiBoardDispatch, MessagesBecomeStepButtonAndKnobCalls) {
    struct Case {
        MidiEventDispatcher::Message message;
        std::string call;
        std::string printed;
    };
    // A press is decided by the status byte alone, so 0x90 with value 0 still counts as one. Notes
    // are not always button numbers: 73 arrives as button 81 and 82 as button 74, while the
    // printed text keeps the note number. Knob values are offsets from 64, so 62 means -2. Status
    // 0x91 differs from 0x90 only in its channel and is ignored.
    const Case cases[] = {
        {{0x90, 5, 100}, "step 5 press", "for step 5 => Button Press\n"},
        {{0x90, 5, 0}, "step 5 press", "for step 5 => Button Press\n"},
        {{0x80, 63, 0}, "step 63 release", "for step 63 => Button Release\n"},
        {{0x90, 73, 1}, "button 81 press", "for button 73 => Button Press\n"},
        {{0x80, 82, 1}, "button 74 release", "for button 82 => Button Release\n"},
        {{0x90, 64, 1}, "button 64 press", "for button 64 => Button Press\n"},
        {{0x90, 71, 1}, "button 71 press", "for button 71 => Button Press\n"},
        {{0x90, 86, 1}, "button 78 press", "for button 86 => Button Press\n"},
        {{0x90, 100, 1}, "button 64 press", "for button 100 => Button Press\n"},
        {{0xB0, 3, 62}, "knob 3 -2", "knob inc -2 for knob 3\n"},
        {{0xB0, 6, 64}, "knob 6 0", "knob inc 0 for knob 6\n"},
        {{0xB0, 7, 65}, "", ""},  // no such knob
        {{0x91, 5, 100}, "", ""},
        {{0xA0, 5, 100}, "", ""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so an ignored message is recognised by the string staying empty.
        std::string call;
        const char* events[] = {"press", "release"};
        MidiEventDispatcher dispatcher(
            [&](Ui::SoftButton b, ButtonEvent e) {
                call = "button " + std::to_string(unsigned(b)) + " " + events[unsigned(e)];
            },
            [&](unsigned char s, ButtonEvent e) {
                call = "step " + std::to_string(s) + " " + events[unsigned(e)];
            },
            [&](Ui::Knob k, int d) {
                call = "knob " + std::to_string(unsigned(k)) + " " + std::to_string(d);
            });
        TestSupport::LogCapture log;
        dispatcher.dispatch(c.message);
        EXPECT_EQ(call, c.call) << int(c.message[0]) << " " << int(c.message[1]);
        EXPECT_EQ(log.out(), c.printed);
    }
}

// Step 0 is the brightest and 4 the dimmest. A value exactly on a limit belongs to the brighter
// step: 0.099 gives 4, 0.1 gives 3.
TEST(MidiBoardDispatch, BrightnessSteps) {
    const std::pair<float, int> cases[] = {{0.0f, 4},   {0.099f, 4}, {0.1f, 3},   {0.249f, 3}, {0.25f, 2},
                                           {0.329f, 2}, {0.33f, 1},  {0.499f, 1}, {0.5f, 0},   {1.0f, 0}};
    for (const auto& [b, step] : cases)
        EXPECT_EQ(Ui::Midi::intoColorTablePosition(b), step) << b;
}

class MidiBoard : public ::testing::Test {
protected:
    // The interface looks for this card id, so it is set before any test constructs one; it
    // matches the id used when plugging in.
    MidiBoard() { graph.setMidiUiDeviceId("Board"); }

    void plugIn() { fake.addCard(1, "Tavrel Board", "Board"); }
    std::shared_ptr<TestSupport::MidiPeer> peer() { return fake.peer("hw:Board,0,0"); }

    Bytes waitForBytes(std::size_t n, std::chrono::milliseconds deadline = 5000ms) {
        return peer()->waitForBytes(n, deadline);
    }

    // The palette value the controller asks for on an LED computation's control.
    template <typename Control>
    unsigned char expected(Control control) {
        const auto [color, brightness] = controller().getColor(control);
        // Palette values come in blocks of ten, one block per brightness step: colour 1 at step 2
        // is 1 + 10 * 2 = 21. The request is capped by the brightness setting first.
        return static_cast<unsigned char>(
            static_cast<unsigned>(color) +
            10 * Ui::Midi::intoColorTablePosition(ui->limitBrightness(brightness)));
    }

    Ui::Controller& controller() { return *graph.getUiController(); }

    TestSupport::FakeMidiPlatform fake;
    TestSupport::TestDependencies graph;
    // Declared last so that it is destroyed first, while the dependencies and the fake platform it
    // uses still exist.
    std::unique_ptr<Ui::Midi::MidiUI> ui;
};

TEST_F(MidiBoard, WhiteAtTheBrightnessSetting) {
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    // A full request is cut to the setting: 0.3 falls into step 2 and gives 21, 0.05 falls into
    // step 4 and gives 41.
    for (const auto& [setting, value] : {std::pair{1.0f, 1}, {0.3f, 21}, {0.05f, 41}}) {
        {
            Reactive::Deferrer scope;
            graph.getCoreApi()->setParameter(Core::SettingParameterId::LedBrightness, setting);
        }
        EXPECT_EQ(1 + 10 * Ui::Midi::intoColorTablePosition(ui->limitBrightness(1.0f)), value) << setting;
    }
}

TEST_F(MidiBoard, ABoardPresentAtStartGetsEveryLedInComputationOrder) {
    plugIn();
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    ASSERT_TRUE(ui->isConnected());
    // A closing message for the empty replay, 108 LEDs of three bytes, and a closing message for
    // the batch: 330 bytes.
    const Bytes bytes = waitForBytes(3 + 108 * 3 + 3);
    // Keeps the loop running after the expected bytes are in, so that surplus messages would show
    // up in the size check.
    TestSupport::runMainLoopFor(50ms);
    peer()->drain();
    ASSERT_EQ(peer()->received().size(), 3u + 108 * 3 + 3);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x95, 0, 0})) << "the empty replay";
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x95, 0, 0}));

    // The order is part of the check: buttons 64 to 71, buttons 80 to 87 as LEDs 100 to 107, the
    // 28 ring LEDs, then the 64 steps.
    std::vector<std::pair<int, int>> expectedLeds;
    for (unsigned b = 64; b <= 71; ++b)
        expectedLeds.emplace_back(b, expected(Ui::button(b)));
    for (unsigned b = 80; b <= 87; ++b)
        expectedLeds.emplace_back(b + 20, expected(Ui::button(b)));
    for (unsigned k = 0; k < 7; ++k)
        for (unsigned i = 0; i < 4; ++i)
            expectedLeds.emplace_back(72 + 4 * k + i, expected(Ui::knob(k)));
    for (unsigned s = 0; s < 64; ++s)
        expectedLeds.emplace_back(s, expected(static_cast<unsigned char>(s)));
    for (std::size_t i = 0; i < expectedLeds.size(); ++i) {
        // Skips the empty replay's three bytes; LED number i then starts at 3 + 3 * i.
        const std::size_t at = 3 + 3 * i;
        EXPECT_EQ(bytes[at], 0x94) << i;
        EXPECT_EQ((std::pair<int, int>{bytes[at + 1], bytes[at + 2]}), expectedLeds[i]) << i;
    }
}

TEST_F(MidiBoard, ABatchOfChangesIsClosedOnce) {
    plugIn();
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    // The start-up traffic has to be received and cleared first, or it would be counted with the
    // batch.
    waitForBytes(3 + 108 * 3 + 3);
    TestSupport::runMainLoopFor(20ms);
    peer()->drain();
    peer()->clearReceived();
    // The loop does not run between these sends, so all fifty fall into one batch and share a
    // single closing message: 153 bytes.
    for (int i = 0; i < 50; ++i)
        ui->send(static_cast<unsigned char>(i), static_cast<unsigned char>(i % 50));
    const Bytes bytes = waitForBytes(50 * 3 + 3);
    TestSupport::runMainLoopFor(50ms);
    peer()->drain();
    ASSERT_EQ(peer()->received().size(), 50u * 3 + 3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ((Bytes(bytes.begin() + 3 * i, bytes.begin() + 3 * i + 3)),
                  (Bytes{0x94, std::uint8_t(i), std::uint8_t(i % 50)}));
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x95, 0, 0}));
}

TEST_F(MidiBoard, ABoardPluggedInLaterGetsTheRememberedLeds) {
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    EXPECT_FALSE(ui->isConnected());
    plugIn();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return ui->isConnected(); }, 10s));
    // 64 steps and 16 buttons make 80 LEDs. Ring LEDs, 72 to 99, are left out of the replay.
    const Bytes bytes = waitForBytes(80 * 3 + 3);
    ASSERT_EQ(bytes.size(), 80u * 3 + 3) << "steps and buttons, no rings";
    // Starts below zero so that LED 0 passes the ascending check. Strictly rising numbers also
    // rule out an LED sent twice.
    int previous = -1;
    for (std::size_t i = 0; i < 80; ++i) {
        EXPECT_EQ(bytes[3 * i], 0x94);
        EXPECT_GT(int(bytes[3 * i + 1]), previous) << "ascending";
        previous = bytes[3 * i + 1];
        EXPECT_TRUE(previous < 72 || previous >= 100) << previous;
    }
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x95, 0, 0}));
}

TEST_F(MidiBoard, ButtonsReachTheControllerAndOnlyTheBoardsLossClosesIt) {
    plugIn();
    // A second card that is not the board, present so that its removal can be told apart from the
    // board's.
    fake.addCard(2, "Keys", "Keys");
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    // A press and release of note 67 in one write; the page change shows they went through the
    // dispatcher to the controller.
    peer()->write({0x90, 67, 1, 0x80, 67, 0});
    ASSERT_TRUE(TestSupport::runMainLoopUntil(
        [&] { return controller().getSelectedPage() == Ui::Page::Pattern; }, 10s));

    fake.removeCard(2);
    // Gives the interface time to react to the removal; checking at once would pass even if it
    // were about to disconnect.
    TestSupport::runMainLoopFor(400ms);
    EXPECT_TRUE(ui->isConnected()) << "another interface's loss leaves the board alone";
    fake.removeCard(1);
    EXPECT_TRUE(TestSupport::runMainLoopUntil([&] { return !ui->isConnected(); }, 10s));
}

TEST_F(MidiBoard, GoodbyeIsTheLastMessage) {
    plugIn();
    ui = std::make_unique<Ui::Midi::MidiUI>(graph);
    waitForBytes(3);
    ui->send(3, 4);  // an update is pending when the board is let go
    // Destruction itself must send the goodbye and close the port, since the main loop is not run
    // before the checks.
    ui.reset();
    EXPECT_TRUE(peer()->portClosed());
    const Bytes& bytes = peer()->received();
    ASSERT_GE(bytes.size(), 3u);
    // Only the tail is compared, because how much LED data came before it depends on timing.
    // Nothing, not even the pending update, may follow 0x97 0 0.
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), (Bytes{0x97, 0, 0}));
    // Runs the loop once more after destruction, so a callback still queued for the destroyed
    // object would fire within this test.
    TestSupport::runMainLoopFor(20ms);
}
}  // namespace
