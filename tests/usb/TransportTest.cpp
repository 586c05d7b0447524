/*
 * Tests the libusb layer on a fake bus: choosing an interface, opening it, sending, receiving,
 * losing the link and shutting down. Opening goes from finding the device through the endpoint
 * search and the claim to the first receive transfer, and a failure on the way must give back what
 * was taken so far. Completions arrive through the main loop, so tests that wait for one have to
 * run it. The fake counts opens, claims, releases and closes, live transfers and misuse of the
 * API. Two small conversions and the libusb time-out timer are checked as well.
 */
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/usb/FakeUsbBus.h"
#include "usb/LibUsb.h"

#include <libusb-1.0/libusb.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {
using namespace std::chrono_literals;
using TestSupport::FakeBoard;
using TestSupport::FakeSetting;
using TestSupport::OutBehaviour;
using TestSupport::runMainLoopUntil;

constexpr Usb::DeviceId kBoard = 0x03F3;

// The device object ends with this function, while the interface it returns goes on working. An
// empty result means that no device was found or that its interface could not be opened.
std::optional<Usb::UsbInterfaceProxy> openInterface(Usb::LibUsb& libusb,
                                                    std::optional<unsigned char> wanted = {}) {
    auto device = libusb.getDevice(kBoard);
    if (!device)
        return std::nullopt;
    return device->getInterface(wanted);
}

class TransportTest : public testing::Test {
protected:
    TestSupport::FakeUsbBus bus;
};

TEST_F(TransportTest, ChoosesTheBulkInterface) {
    // Bit 7 of an endpoint address gives the direction: 0x81 is IN, 0x02 is OUT. Class 0xFF is the
    // vendor-specific class.
    const FakeSetting vendorInOnly{
        .interfaceNumber = 0, .interfaceClass = 0xFF, .endpoints = {{.address = 0x81}}};
    const FakeSetting otherClassPair{
        .interfaceNumber = 1, .interfaceClass = 0x0A, .endpoints = {{.address = 0x82}, {.address = 0x02}}};
    const FakeSetting vendorPair{
        .interfaceNumber = 2, .interfaceClass = 0xFF, .endpoints = {{.address = 0x83}, {.address = 0x03}}};
    // The directions fit, but interrupt endpoints are no bulk pair, whatever the class of their
    // interface.
    const FakeSetting interruptPair{
        .interfaceNumber = 3,
        .interfaceClass = 0xFF,
        .endpoints = {{.address = 0x84, .attributes = LIBUSB_TRANSFER_TYPE_INTERRUPT},
                      {.address = 0x04, .attributes = LIBUSB_TRANSFER_TYPE_INTERRUPT}}};
    struct Case {
        const char* name;
        std::vector<TestSupport::FakeInterface> interfaces;
        std::optional<unsigned char> wanted;
        int rc;
        Usb::detail::BulkEndpoints expected;
    };
    // The search first looks for a vendor interface with a bulk pair and then for one of any
    // class. A wanted number limits both passes: with 1, the vendor pair on interface 2 is passed
    // over, and with 0 the good pair on interface 1 must not be used in its place. Two settings
    // within the same inner braces are alternate settings of one interface.
    const std::vector<Case> cases = {
        {"vendor interface without OUT falls back",
         {{vendorInOnly}, {otherClassPair}},
         {},
         0,
         {1, 0x82, 0x02}},
        {"vendor class preferred over an earlier other class",
         {{otherClassPair}, {vendorPair}},
         {},
         0,
         {2, 0x83, 0x03}},
        {"wanted number limits the vendor pass", {{vendorPair}, {otherClassPair}}, 1, 0, {1, 0x82, 0x02}},
        {"wanted number limits the fallback pass",
         {{otherClassPair}, {vendorInOnly}},
         0,
         LIBUSB_ERROR_NOT_FOUND,
         {}},
        {"second alternate setting", {{vendorInOnly, vendorPair}}, {}, 0, {2, 0x83, 0x03}},
        {"interrupt endpoints do not count", {{interruptPair}}, {}, LIBUSB_ERROR_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBoard board;
        board.interfaces = c.interfaces;
        FakeBoard& plugged = bus.plug(board);
        Usb::detail::BulkEndpoints found;
        // The fake bus uses the address of its board as the libusb device pointer, hence the cast.
        EXPECT_EQ(Usb::detail::findBulkEndpoints(reinterpret_cast<libusb_device*>(&plugged), found, c.wanted),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(found.interfaceNumber, c.expected.interfaceNumber);
            EXPECT_EQ(found.inEndpoint, c.expected.inEndpoint);
            EXPECT_EQ(found.outEndpoint, c.expected.outEndpoint);
        }
        // Takes the board away so that the next case starts with an empty bus.
        bus.unplug(plugged);
    }
    EXPECT_EQ(bus.misuse(), 0);
}

TEST_F(TransportTest, NoBulkPairGivesOneLineAndNoInterface) {
    FakeBoard board;
    board.interfaces = {{{.interfaceNumber = 0, .interfaceClass = 0xFF, .endpoints = {{.address = 0x81}}}}};
    FakeBoard& plugged = bus.plug(board);
    TestSupport::LogCapture log;
    {
        // The inner scope ends the libusb context before the log and the counters are read, so its
        // shutdown is covered too.
        Usb::LibUsb libusb(Glib::MainContext::get_default());
        EXPECT_FALSE(openInterface(libusb));
    }
    EXPECT_EQ(log.err(), "[usb-host dev=0x03F3] findBulkEndpoints failed: LIBUSB_ERROR_NOT_FOUND (-5)\n");
    // The device was opened before the search failed, so it has to be closed once, and nothing was
    // claimed.
    EXPECT_EQ(plugged.opens, 1);
    EXPECT_EQ(plugged.closes, 1);
    EXPECT_EQ(plugged.claims, 0);
}

TEST_F(TransportTest, FailedClaimAndFailedReceiveStartGiveBackTheDevice) {
    FakeBoard claimFails = FakeBoard::controlBoard();
    claimFails.claimResult = LIBUSB_ERROR_BUSY;
    FakeBoard& busy = bus.plug(claimFails);
    TestSupport::LogCapture log;
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    EXPECT_FALSE(openInterface(libusb));
    EXPECT_EQ(log.err(), "[usb-host dev=0x03F3] libusb_claim_interface failed: LIBUSB_ERROR_BUSY (-6)\n");
    EXPECT_EQ(busy.closes, 1);
    // Without this the busy board would still be on the bus when the second half looks for its
    // device.
    bus.unplug(busy);

    log.clear();
    FakeBoard rxFails = FakeBoard::controlBoard();
    // Makes the first receive submit fail. By then the interface is claimed, so it has to be
    // released as well as closed.
    rxFails.failingInSubmits = 1;
    FakeBoard& deaf = bus.plug(rxFails);
    EXPECT_FALSE(openInterface(libusb));
    EXPECT_EQ(log.err(),
              "[usb-host dev=0x03F3] libusb_submit_transfer(rx) failed: LIBUSB_ERROR_IO (-1)\n"
              "[usb-host dev=0x03F3] rx start failed after claim, disconnecting\n");
    EXPECT_EQ(deaf.releases, 1);
    EXPECT_EQ(deaf.closes, 1);
    EXPECT_EQ(bus.misuse(), 0);
}

TEST_F(TransportTest, ReceivesTransfersThroughTheMainLoop) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    EXPECT_EQ(board.claimedInterface, 0);
    std::vector<std::vector<std::uint8_t>> received;
    // Copies the bytes within the callback, since the list outlives it.
    interface->receive([&](Usb::Bytes bytes) { received.emplace_back(bytes.begin(), bytes.end()); });
    int lost = 0;
    interface->lost([&] { ++lost; });

    bus.sendIn(board, {});  // a zero-byte transfer is resubmitted silently
    // The first submit came from opening the interface, the second follows the empty transfer.
    ASSERT_TRUE(runMainLoopUntil([&] { return board.inSubmits == 2; }, 10s));
    EXPECT_TRUE(received.empty());
    bus.sendIn(board, {1, 2, 3});
    ASSERT_TRUE(runMainLoopUntil([&] { return received.size() == 1; }, 10s));
    EXPECT_EQ(received[0], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(board.inSubmits, 3);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(interface->isPresent());
}

TEST_F(TransportTest, SendsQueuedMessagesInFramesOneAtATime) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    const std::vector<std::uint8_t> led{0, 0, 1, 2, 3, 4};
    // The first message finds the line idle and leaves alone. The other eleven wait behind it: ten
    // of them fill 60 bytes, and the last one needs a third frame.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(interface->send(led));
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return board.outFrames.size() == 3; }, 10s));
    EXPECT_EQ(board.outFrames[0].size(), 6u);
    EXPECT_EQ(board.outFrames[1].size(), 60u);
    EXPECT_EQ(board.outFrames[2].size(), 6u);

    // Ten LEDs and a keep-alive that wait behind a transfer in flight share one transfer.
    ASSERT_TRUE(runMainLoopUntil([&] { return bus.pendingCompletions() == 0; }, 10s))
        << "the last completion comes back";
    // With the last completion back nothing is in flight, so the next message again leaves alone.
    // Had a transfer still been pending, it would have been queued with the others and the frames
    // would be cut differently.
    board.outFrames.clear();
    EXPECT_TRUE(interface->send(led));
    for (int i = 0; i < 10; ++i)
        interface->send(led);
    interface->send(std::vector<std::uint8_t>{2, 0, 0});
    ASSERT_TRUE(runMainLoopUntil([&] { return board.outFrames.size() == 2; }, 10s));
    // The ten queued LEDs and the keep-alive: 10 * 6 + 3 = 63 bytes.
    EXPECT_EQ(board.outFrames[1].size(), 63u);
    EXPECT_FALSE(interface->send({}));
}

TEST_F(TransportTest, FailedTransmitIsLostOnceAndRefusesMore) {
    FakeBoard failing = FakeBoard::controlBoard();
    // The submit succeeds here and the failure comes with the completion. So the send is accepted,
    // and the loss is seen after the main loop has run.
    failing.out = OutBehaviour::Fail;
    bus.plug(failing);
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    int lost = 0;
    interface->lost([&] { ++lost; });
    EXPECT_TRUE(interface->send(std::vector<std::uint8_t>{2, 0, 0}));
    ASSERT_TRUE(runMainLoopUntil([&] { return lost == 1; }, 10s));
    EXPECT_FALSE(interface->send(std::vector<std::uint8_t>{2, 0, 0}));
    // Gives a second loss report time to arrive before the count is checked again.
    TestSupport::runMainLoopFor(20ms);
    EXPECT_EQ(lost, 1);
}

TEST_F(TransportTest, SubmitErrorsMarkTheLinkLostOnce) {
    FakeBoard failing = FakeBoard::controlBoard();
    failing.out = OutBehaviour::SubmitError;
    FakeBoard& board = bus.plug(failing);
    TestSupport::LogCapture log;
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    int lost = 0;
    interface->lost([&] { ++lost; });
    EXPECT_TRUE(interface->send(std::vector<std::uint8_t>{2, 0, 0}));  // queued, then the submit fails
    // The main loop has not run since the send: a failed submit reports the loss from within the
    // call, which still returns true for the queued message.
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(log.err(), "[usb-host dev=0x03F3] libusb_submit_transfer(tx) failed: LIBUSB_ERROR_IO (-1)\n");

    // A receive transfer that cannot be resubmitted is a lost link as well (on a fresh interface).
    interface.reset();
    board.out = OutBehaviour::Complete;
    auto second = openInterface(libusb);
    ASSERT_TRUE(second);
    int secondLost = 0;
    second->lost([&] { ++secondLost; });
    // Set after opening, because the first receive submit has to succeed. The failure then hits
    // the submit that follows the incoming data.
    board.failingInSubmits = 1;
    bus.sendIn(board, {5, 0});
    ASSERT_TRUE(runMainLoopUntil([&] { return secondLost == 1; }, 10s));
    EXPECT_FALSE(second->send(std::vector<std::uint8_t>{2, 0, 0}));
}

TEST_F(TransportTest, UnplugFailsTheReceiveAndThePresenceCheck) {
    FakeBoard& board = bus.plug(FakeBoard::controlBoard());
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    int lost = 0;
    interface->lost([&] { ++lost; });
    bus.unplug(board);
    // The presence check sees the missing board at once, while the loss is reported when the
    // failed receive arrives through the main loop.
    EXPECT_FALSE(interface->isPresent());
    ASSERT_TRUE(runMainLoopUntil([&] { return lost == 1; }, 10s));
    // Closing an interface whose link is already lost must close the device once and must not
    // report the loss again.
    interface.reset();
    EXPECT_EQ(board.closes, 1);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(bus.misuse(), 0);
}

TEST_F(TransportTest, ShutdownWithAHungTransmitReturnsAfterTheDrain) {
    FakeBoard hanging = FakeBoard::controlBoard();
    hanging.out = OutBehaviour::NeverFinish;
    FakeBoard& board = bus.plug(hanging);
    {
        Usb::LibUsb libusb(Glib::MainContext::get_default());
        auto interface = openInterface(libusb);
        ASSERT_TRUE(interface);
        int lost = 0;
        interface->lost([&] { ++lost; });
        ASSERT_TRUE(interface->send(std::vector<std::uint8_t>{2, 0, 0}));
        const auto start = std::chrono::steady_clock::now();
        // Ending the interface waits a limited time for its transfers. This one never completes,
        // so the whole wait passes.
        interface.reset();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 240ms);
        // A drain of about 250 ms, not a wait for the transfer that never ends.
        EXPECT_LT(took, 5s);
        // Shutting down on purpose is not a lost link, even with a transfer still open.
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(board.closes, 1);
        // The hung transfer stays allocated until the context ends.
        EXPECT_EQ(bus.liveTransfers(), 1u);
    }
    // Ending the context freed the transfer that had been left over.
    EXPECT_EQ(bus.liveTransfers(), 0u);
    EXPECT_EQ(bus.misuse(), 0);
}

TEST_F(TransportTest, SendAfterShutdownOrOnAnEmptyHandleIsRefused) {
    bus.plug(FakeBoard::controlBoard());
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    // The optional still holds a proxy after the move, but that proxy has no connection behind it.
    // Its calls must answer with a refusal and not crash, while the new owner can send.
    Usb::UsbInterfaceProxy moved = std::move(*interface);
    EXPECT_FALSE(interface->send(std::vector<std::uint8_t>{2, 0, 0}));  // emptied by the move
    EXPECT_FALSE(interface->isPresent());
    EXPECT_FALSE(interface->lost([] {}).connected());
    EXPECT_TRUE(moved.send(std::vector<std::uint8_t>{2, 0, 0}));
}

TEST(TransportTimeTest, LibusbTimeoutsRoundUpToWholeMilliseconds) {
    // 200 microseconds become 1 ms. Rounded down they would be 0, and the timer would fire before
    // the time-out is due. In the same way 1 second and 1 microsecond become 1001 ms, while whole
    // milliseconds, zero included, stay as they are.
    EXPECT_EQ(Usb::detail::timeoutToMilliseconds({0, 200}), 1);
    EXPECT_EQ(Usb::detail::timeoutToMilliseconds({1, 1}), 1001);
    EXPECT_EQ(Usb::detail::timeoutToMilliseconds({2, 0}), 2000);
    EXPECT_EQ(Usb::detail::timeoutToMilliseconds({0, 0}), 0);
}

TEST(TransportTimeTest, IoConditionsFollowThePollEvents) {
    EXPECT_EQ(Usb::detail::createIoCondition(POLLIN), Glib::IOCondition::IO_IN);
    EXPECT_EQ(Usb::detail::createIoCondition(POLLOUT), Glib::IOCondition::IO_OUT);
    EXPECT_EQ(Usb::detail::createIoCondition(POLLIN | POLLOUT),
              Glib::IOCondition::IO_IN | Glib::IOCondition::IO_OUT);
}

TEST_F(TransportTest, PendingLibusbTimeoutIsServedByTheTimer) {
    // Set before the context is created, so that the time-out is already pending when it starts.
    bus.setNextTimeout(timeval{0, 200});
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    const int before = bus.handleEventsCalls();
    // A 0.2 ms time-out arms a 1 ms timer, which handles events and re-arms while one is pending.
    ASSERT_TRUE(runMainLoopUntil([&] { return bus.handleEventsCalls() >= before + 3; }, 10s));
    // The timer armed by the last round still fires once; finding no time-out then, it stays idle.
    bus.setNextTimeout(std::nullopt);
    // One more call is expected from the timer that is already armed. The loop then runs 20 ms
    // longer, many times the timer's 1 ms, to show that it was not armed again.
    const int settled = bus.handleEventsCalls() + 1;
    ASSERT_TRUE(runMainLoopUntil([&] { return bus.handleEventsCalls() == settled; }, 10s));
    TestSupport::runMainLoopFor(20ms);
    EXPECT_EQ(bus.handleEventsCalls(), settled);
}

// Uses no fixture and therefore no fake bus. A machine where libusb cannot start is accepted as
// well, as long as the log begins with the init report.
TEST(RealLibUsbTest, InitialisesAndFindsNoBoardSilentlyOrReportsInit) {
    TestSupport::LogCapture log;
    {
        Usb::LibUsb libusb(Glib::MainContext::get_default());
        EXPECT_FALSE(libusb.getDevice(kBoard));
        TestSupport::runMainLoopFor(5ms);
    }
    EXPECT_TRUE(log.err().empty() || log.err().starts_with("[usb-host] libusb_init failed:")) << log.err();
}

TEST_F(TransportTest, FailedInitIsReportedAndFindsNothing) {
    // Has to come before the context is created, since that is where libusb is initialised. The
    // board is plugged in so that finding nothing can be put down to the failed init.
    bus.failInit(LIBUSB_ERROR_ACCESS);
    bus.plug(FakeBoard::controlBoard());
    TestSupport::LogCapture log;
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    EXPECT_FALSE(libusb.getDevice(kBoard));
    EXPECT_EQ(log.err(), "[usb-host] libusb_init failed: LIBUSB_ERROR_ACCESS (-3)\n");
}
}  // namespace

namespace {
TEST_F(TransportTest, FullTransmitQueueRefusesAndMarksTheLinkLost) {
    FakeBoard stalled = FakeBoard::controlBoard();
    // The first transfer never completes, so the messages after it pile up in the queue.
    stalled.out = OutBehaviour::NeverFinish;
    bus.plug(stalled);
    Usb::LibUsb libusb(Glib::MainContext::get_default());
    auto interface = openInterface(libusb);
    ASSERT_TRUE(interface);
    int lost = 0;
    interface->lost([&] { ++lost; });
    const std::vector<std::uint8_t> led{0, 0, 1, 2, 3, 4};
    int accepted = 0;
    // Stops at the first refusal. The bound of 5000 ends the test even if the queue had no limit.
    while (accepted < 5000 && interface->send(led))
        ++accepted;
    EXPECT_EQ(accepted, 1024);
    // The refused message reports the loss from within the send, as the main loop does not run in
    // this test.
    EXPECT_EQ(lost, 1);
}
}  // namespace
