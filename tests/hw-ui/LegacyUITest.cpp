#include "core/Api.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "ui/hw-ui/LegacyUI.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {
using namespace std::chrono_literals;
using Color = Ui::Hw::LedState::Color;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

TEST(LegacyLineTest, ParsesButtonAndEncoderLines) {
    struct Case {
        const char* line;
        std::optional<Usb::InMessage> event;
    };
    const std::vector<Case> cases = {
        {"B12:1", Usb::ButtonEvent{12, 1}},
        {"B 12:     1", Usb::ButtonEvent{12, 1}},
        {"B12:0", Usb::ButtonEvent{12, 0}},
        {"B87:7 trailing text", Usb::ButtonEvent{87, 1}},
        {"B88:1", std::nullopt},
        {"B-1:1", std::nullopt},
        {"E3:-5", Usb::EncoderEvent{3, -5}},
        {"E7:1", std::nullopt},
        {"E0:-99999", Usb::EncoderEvent{0, -32768}},
        {"E0:999999", Usb::EncoderEvent{0, 32767}},
        {" B12:1", std::nullopt},
        {"B12", std::nullopt},
        {"X1:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Ui::Hw::parseLegacyEvent(c.line), c.event);
    }
}

// The test holds the master side of a pseudo-terminal; the board object opens the slave.
class LegacyBoardTest : public testing::Test {
protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        slavePath = ptsname(m_master);
        fcntl(m_master, F_SETFL, O_NONBLOCK);
        // Kept open by the test so that closing the master alone hangs the line up.
        m_slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_slave, 0);
    }
    void TearDown() override {
        board.reset();
        // The cancelled line read completes on the loop; until then GIO holds the stream.
        runMainLoopFor(5ms);
        if (m_master >= 0)
            close(m_master);
        close(m_slave);
    }

    void openBoard() { board.emplace(dependencies, slavePath); }
    bool stepSet(unsigned step) {
        return dependencies.getCoreApi()->getStepsThatAreSet(Core::Address(0)).test(step);
    }

    void toBoard(const std::string& text) {
        ASSERT_EQ(write(m_master, text.data(), text.size()), ssize_t(text.size()));
    }

    std::vector<std::uint8_t> fromBoard() {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = read(m_master, buffer, sizeof buffer)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    }

    // Reads until the given number of frames arrived, then for a while longer to see whether more
    // than those come.
    std::vector<std::uint8_t> settledFrames(std::size_t frames = 1) {
        std::vector<std::uint8_t> bytes;
        const auto read = [&] {
            auto more = fromBoard();
            bytes.insert(bytes.end(), more.begin(), more.end());
        };
        runMainLoopUntil(
            [&] {
                read();
                return bytes.size() >= frames * Ui::Hw::LegacyUI::kFrameSize;
            },
            10s);
        runMainLoopUntil(
            [&] {
                read();
                return false;
            },
            80ms);
        return bytes;
    }

    void stopBoardReading() { tcflow(m_slave, TCOOFF); }
    void resumeBoardReading() { tcflow(m_slave, TCOON); }
    void hangUp() {
        close(m_master);
        m_master = -1;
    }

    TestSupport::TestDependencies dependencies;
    std::string slavePath;
    std::optional<Ui::Hw::LegacyUI> board;

private:
    int m_master = -1;
    int m_slave = -1;
};

TEST_F(LegacyBoardTest, LinesFromTheBoardReachTheControls) {
    TestSupport::LogCapture log;
    openBoard();
    EXPECT_NE(log.out().find("Info:  Legacy hardware UI found at  " + slavePath + " \n"), std::string::npos);
    // Global page: knob 2 is the tempo; a step press toggles the step of the selected tile.
    toBoard("B12:1\nE2:-5\nnonsense\n" + std::string(300, 'B') + "\nB 5:     1\nB12:0\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return stepSet(5); }, 10s));
    EXPECT_TRUE(stepSet(12));
    EXPECT_FLOAT_EQ(std::get<float>(dependencies.getCoreApi()->getParameter(Core::GlobalParameterId::Tempo)),
                    105.f);
    EXPECT_EQ(dependencies.getCoreApi()->getStepsThatAreSet(Core::Address(0)).count(), 2u);
}

TEST_F(LegacyBoardTest, ChangesBetweenTwoTicksCostOneFrame) {
    openBoard();
    const auto first = settledFrames();
    ASSERT_EQ(first.size(), Ui::Hw::LegacyUI::kFrameSize);  // the first frame is always written
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[64], 1);
    EXPECT_EQ(first[320], 5);
    EXPECT_FALSE(board->isLedWriterRunning());

    for (unsigned long i = 0; i < 40; ++i)
        board->leds().push(60 + i, Color{.green = std::uint8_t(i), .red = 0x0A, .blue = 0x0D});
    board->leds().push(0, Color{.green = 0x0A, .red = 0x0D, .blue = 0x03});
    const auto frame = settledFrames();
    ASSERT_EQ(frame.size(), Ui::Hw::LegacyUI::kFrameSize);
    // Raw line discipline: line feeds and carriage returns arrive as they were written.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<std::uint8_t>{0, 0x0A, 0x0D, 0x03}));
    // Packet 5 carries LEDs 90 to 107, three bytes each, and zeros after them.
    const auto packet = board->ledPacket(5);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 320, frame.end()),
              std::vector<std::uint8_t>(packet.begin(), packet.end()));
    EXPECT_EQ(packet[1], 30);   // LED 90 is change number 30
    EXPECT_EQ(packet[28], 39);  // LED 99, the last of knob 6's ring, was the last change
    EXPECT_EQ(packet[31], 0);   // LED 100, the first context button, was not changed
    EXPECT_EQ(packet[52], 0);   // LED 107 was not changed
    EXPECT_EQ(packet[55], 0);
    EXPECT_EQ(packet[63], 0);
}

TEST_F(LegacyBoardTest, BoardThatStoppedReadingGetsWholeFramesWithTheLatestLast) {
    openBoard();
    settledFrames();
    stopBoardReading();
    board->leds().push(3, Color{.green = 1, .red = 1, .blue = 1});
    ASSERT_TRUE(runMainLoopUntil([&] { return board->isFrameOnItsWay(); }, 10s));
    runMainLoopFor(40ms);
    board->leds().push(3, Color{.green = 2, .red = 2, .blue = 2});
    runMainLoopFor(40ms);
    board->leds().push(3, Color{.green = 3, .red = 3, .blue = 3});
    runMainLoopFor(40ms);
    EXPECT_TRUE(board->isLedWriterRunning());
    // Input keeps flowing while the LEDs wait.
    toBoard("B1:1\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return stepSet(1); }, 10s));

    resumeBoardReading();
    const auto frames = settledFrames(2);
    ASSERT_EQ(frames.size(), 2 * Ui::Hw::LegacyUI::kFrameSize);
    const std::size_t led3 = 1 + 3 * 3;
    EXPECT_EQ(frames[led3], 1);                                 // the frame pending when reading stopped
    EXPECT_EQ(frames[Ui::Hw::LegacyUI::kFrameSize + led3], 3);  // then the latest colours
    EXPECT_EQ(frames[Ui::Hw::LegacyUI::kFrameSize], 0);         // a whole frame from packet 0
}

TEST_F(LegacyBoardTest, HungUpBoardLogsOnceAndStopsTheWriter) {
    openBoard();
    settledFrames();
    TestSupport::LogCapture log;
    hangUp();
    board->leds().push(7, Color{.green = 9, .red = 9, .blue = 9});
    ASSERT_TRUE(runMainLoopUntil([&] { return !board->isLedWriterRunning(); }, 10s));
    board->leds().push(8, Color{.green = 9, .red = 9, .blue = 9});
    runMainLoopFor(50ms);
    EXPECT_FALSE(board->isLedWriterRunning());
    const std::string err = log.err();
    EXPECT_NE(err.find("Error:  Legacy hardware UI stopped accepting LED data:  Input/output error \n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(LegacyBoardTest, NoPortMeansNoLineAndNoTimer) {
    TestSupport::LogCapture log;
    board.emplace(dependencies, "");
    board->leds().push(1, Color{.green = 1});
    runMainLoopFor(40ms);
    EXPECT_FALSE(board->isLedWriterRunning());
    EXPECT_EQ(log.out() + log.err(), "");
}

TEST_F(LegacyBoardTest, PortThatCannotBeOpenedStaysIdle) {
    TestSupport::LogCapture log;
    board.emplace(dependencies, "/nonexistent/ttyACM9");
    EXPECT_FALSE(board->isLedWriterRunning());
    EXPECT_NE(
        log.err().find("Error:  Legacy hardware UI: cannot open  /nonexistent/ttyACM9   for LED data :  "
                       "No such file or directory \n"),
        std::string::npos)
        << log.err();
    EXPECT_NE(log.err().find("for input"), std::string::npos);
}
}  // namespace
