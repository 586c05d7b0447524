// The viewer service: the exact message bytes, LED changes coalesced into one list, and what a
// browser gets when it joins before and after the display exists.
#include "TestClient.h"

#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/graph/TestDependencies.h"
#include "ui/controller/Controller.h"
#include "viewer/Messages.h"
#include "viewer/Service.h"

#include <gtest/gtest.h>
#include <lv_test.h>

using namespace ViewerTest;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Color = Ui::Hw::LedState::Color;

namespace {

TEST(ViewerMessages, ExactBytes) {
    // Numbers wider than a byte go low byte first: 1280 is 0x0500, sent as 00 05, and 800 is
    // 0x0320, sent as 20 03.
    EXPECT_EQ(*Viewer::helloMessage(1280, 800, 4), (Bytes{0x01, 0x00, 0x05, 0x20, 0x03, 0x04}));
    // The count is given up front and the callback then adds the entries, here one for a count of
    // 1. An entry is the LED's index, then red, green and blue.
    const auto leds =
        Viewer::ledsMessage(1, [](const auto& add) { add(5, {.red = 255, .green = 16, .blue = 0}); });
    EXPECT_EQ(*leds, (Bytes{0x02, 0x01, 0x05, 0xFF, 0x10, 0x00}));
    const Bytes pixel{0xAB, 0xCD};
    // The four numbers take two bytes each, so 300 (0x012C) becomes 2C 01, and the pixel bytes
    // follow as they are.
    EXPECT_EQ(*Viewer::rectangleMessage(300, 2, 1, 1, pixel),
              (Bytes{0x03, 0x2C, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0xAB, 0xCD}));
}

// Port 0 lets the kernel choose a free port, which the tests read back with port(). The service is
// declared last because its initializer uses the folder and the dependencies above it.
class ServiceTest : public testing::Test {
protected:
    // Members are destroyed only after this body, so the service is reset by hand to be gone
    // before the display it may be attached to is deleted.
    ~ServiceTest() override {
        service.reset();
        if (display) {
            lv_display_delete(display);
        }
    }
    TestSupport::LogCapture log;
    TestSupport::TestDependencies dependencies;
    TestSupport::TempDir web;
    lv_display_t* display = nullptr;
    std::unique_ptr<Viewer::Service> service = std::make_unique<Viewer::Service>(0, web.path(), dependencies);
};

TEST_F(ServiceTest, JoinBeforeTheDisplayGetsLedsThenEverythingOnceItAttaches) {
    TestClient client(service->port());
    client.handshake();
    std::vector<Bytes> frames;
    ASSERT_TRUE(waitForHead(client));
    ASSERT_TRUE(waitForFrames(client, frames, 1));
    // Two bytes of head and 108 entries of four bytes: 2 + 108 * 4 = 434.
    ASSERT_EQ(frames[0].size(), 434u);
    EXPECT_EQ(frames[0][0], 2);
    EXPECT_EQ(frames[0][1], 108);

    display = LvTest::createDisplay(1280, 800);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return service->isDisplayAttached(); }, 10s));
    ASSERT_TRUE(waitForFrames(client, frames, 4));
    EXPECT_EQ(frames[1], (Bytes{0x01, 0x00, 0x05, 0x20, 0x03, 0x04}));
    // The head is the type byte and four 16-bit numbers, nine bytes, followed by the whole screen
    // at four bytes a pixel.
    EXPECT_EQ(frames[2].size(), 9u + 1280 * 800 * 4);
    EXPECT_EQ(frames[3].size(), 434u);
    EXPECT_EQ(service->everything().size(), 3u);
}

TEST_F(ServiceTest, APageChangeOnTheControllerReachesTheBrowsersBoard) {
    TestClient client(service->port());
    client.handshake();
    std::vector<Bytes> frames;
    ASSERT_TRUE(waitForHead(client));
    ASSERT_TRUE(waitForFrames(client, frames, 1));
    // Entry 64 starts at 2 + 4 * 64 = 258 with its index, so its colours are bytes 259 to 261; any
    // bit set in them means the LED is lit.
    EXPECT_NE(frames[0][2 + 4 * 64 + 1] | frames[0][2 + 4 * 64 + 2] | frames[0][2 + 4 * 64 + 3], 0)
        << "the navigation buttons are lit from the start";
    const auto before = service->ledState().at(65);
    {
        // The block ends the deferrer's life before the LED state is read below.
        Reactive::Deferrer scope;
        dependencies.getUiController()->selectPage(Ui::Page::Reverb);
    }
    // Checked before waiting, so that a page change that left the LED alone is told apart from a
    // list that was not sent.
    ASSERT_NE(service->ledState().at(65), before);
    ASSERT_TRUE(waitForFrames(client, frames, 2));
    EXPECT_EQ(frames[1][0], 2);
    bool has65 = false;
    // Steps from entry to entry past the two head bytes; the bound keeps a whole entry in reach.
    for (std::size_t i = 2; i + 3 < frames[1].size(); i += 4)
        has65 = has65 || frames[1][i] == 65;
    EXPECT_TRUE(has65) << "the Reverb page's navigation button is in the list";
}

TEST_F(ServiceTest, LedChangesInOnePassGiveOneSortedList) {
    service->ledState().push(9, Color{.green = 1, .red = 1, .blue = 1});  // nobody watches: not recorded
    TestClient client(service->port());
    client.handshake();
    std::vector<Bytes> frames;
    ASSERT_TRUE(waitForHead(client));
    ASSERT_TRUE(waitForFrames(client, frames, 1));
    EXPECT_EQ(frames[0][2 + 4 * 9 + 1], 1) << "the late joiner sees LED 9 in the full list";
    // No turn of the main loop comes between these pushes. LED 70 is pushed before 3, and twice,
    // to show that the list is sorted and holds the last colour, 20 and not 10.
    service->ledState().push(70, Color{.green = 0, .red = 10, .blue = 0});
    service->ledState().push(3, Color{.green = 16, .red = 255, .blue = 0});
    service->ledState().push(70, Color{.green = 0, .red = 20, .blue = 0});
    ASSERT_TRUE(waitForFrames(client, frames, 2));
    EXPECT_EQ(frames[1], (Bytes{0x02, 0x02, 3, 255, 16, 0, 70, 20, 0, 0}));
    // Gives a second list time to arrive before its absence is checked.
    TestSupport::runMainLoopFor(30ms);
    client.pump();
    EXPECT_FALSE(client.takeFrame()) << "one list for the whole pass";
}

}  // namespace
