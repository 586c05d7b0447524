/*
 * Checks the MIDI settings controller with a fake MIDI platform below it and the real core behind
 * it. Tests add or remove fake cards and turn the main loop until a reactive watcher has copied
 * the new device list into the fixture. Selection and transport calls go through the controller
 * and are read back from the core's parameters.
 */
#include "ControllerFixture.h"
#include "support/MainLoop.h"
#include "support/midi/FakeMidi.h"
#include "ui/controller/MidiController.h"

#include <gtest/gtest.h>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;

// A selected entry gets a trailing "*", so one comparison covers order, names and selection.
std::vector<std::string> names(const std::vector<Ui::MidiController::Entry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries)
        result.push_back(e.name + (e.selected ? "*" : ""));
    return result;
}

// The member order matters. The fake platform outlives the graph built after it, and the watcher
// comes last so that it is destroyed before the list and counter its lambda writes to.
class MidiSettings : public ::testing::Test {
protected:
    MidiSettings() {
        fake.addCard(0, "Board", "TavrelBoard");
        fake.addCard(1, "Keys", "Keys");
        fake.addCard(2, "Drums", "Drums");
        // The same id as card 0, which makes that card the board that the list leaves out.
        graph.setMidiUiDeviceId("TavrelBoard");
        midi = &graph.getUiController()->getMidiController();
        watcher.add([this] {
            listed = midi->getMidiDevices();
            ++runs;
        });
    }

    Core::Api::Interface& core() { return *graph.getCoreApi(); }

    TestSupport::FakeMidiPlatform fake;
    TestSupport::TestDependencies graph;
    Ui::MidiController* midi = nullptr;
    std::vector<Ui::MidiController::Entry> listed;
    // Counts the watcher's runs, so a test can see a notification that leaves the list as it was.
    int runs = 0;
    Reactive::Computations watcher;
};

TEST_F(MidiSettings, ListsPortsInFoundOrderWithoutTheBoard) {
    // The initial order is not that of the card numbers: Drums is card 2 and Keys is card 1.
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Keys"}));
    fake.addCard(5, "Another", "Another");
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return listed.size() == 3; }, 10s));
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Keys", "Another"})) << "appended";
    fake.removeCard(1);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return listed.size() == 2; }, 10s));
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Another"}));

    // Taken before the removal, because the names stay the same and only a higher count shows that
    // the watcher ran.
    const int before = runs;
    fake.removeCard(0);  // the board: not listed, but its readers still hear of it
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return runs > before; }, 10s));
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Another"}));
}

TEST_F(MidiSettings, SelectingStoresTheDeviceAndMarksExactlyThatEntry) {
    midi->selectDevice(listed[1]);
    // No main loop turn is needed here, unlike after a card change: the selection reaches the
    // watcher within the call.
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Keys*"}));
    EXPECT_EQ(std::get<Core::MidiClockPort>(core().getParameter(Core::SettingParameterId::ClockSyncDevice)),
              (Core::MidiClockPort(std::make_tuple(std::string("Keys"), 0, 0))));
    midi->deselectDevice();
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Drums", "Keys"}));

    midi->setClockSync(Core::ClockSync::Follow);
    EXPECT_EQ(midi->getClockSync(), Core::ClockSync::Follow);
}

TEST_F(MidiSettings, StartWhileRunningRestartsTheClock) {
    midi->start();
    const auto first =
        std::get<std::optional<Core::TimePoint>>(core().getParameter(Core::GlobalParameterId::FirstTap));
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<Core::TransportState>(core().getParameter(Core::GlobalParameterId::Transport)),
              Core::TransportState::Running);
    // Moves the clock on, so that the second start's time point can be strictly later than the
    // first.
    std::this_thread::sleep_for(2ms);
    midi->start();
    const auto second =
        std::get<std::optional<Core::TimePoint>>(core().getParameter(Core::GlobalParameterId::FirstTap));
    EXPECT_GT(*second, *first);
    midi->stop();
    EXPECT_EQ(std::get<Core::TransportState>(core().getParameter(Core::GlobalParameterId::Transport)),
              Core::TransportState::Stopped);
}
}  // namespace
}  // namespace ControllerTest
