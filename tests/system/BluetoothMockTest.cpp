/*
 * Runs the Bluetooth controller against a mocked BlueZ service on a private system bus. The
 * fixture puts one adapter and two devices on the bus before a test builds its controller, so the
 * controller meets them as already present. Each controller test then turns the main loop until
 * the expected state shows, and checks both the controller's device list and the method calls the
 * mock has recorded. The last test needs no fixture and looks only at how a failed bus start is
 * reported.
 */
#include "MockSystemBus.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "system/BluetoothController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {
using namespace std::chrono_literals;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

// The object path is the adapter's path plus the address with its colons turned into underscores,
// so the two constants have to change together.
constexpr const char* c_headphones = "11:22:33:44:55:66";
constexpr const char* c_headphonesPath = "/org/bluez/hci0/dev_11_22_33_44_55_66";

class BluetoothMock : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a bus
        // that is not there.
        ASSERT_EQ(bus.failure(), "") << "the private bus did not start";
        bus.call("/", "org.bluez.Mock", "AddAdapter", g_variant_new("(ss)", "hci0", "tavrel"));
        // The two devices differ in their service UUID as well as in name and address; the first
        // test expects only this one to be listed.
        addDevice(c_headphones, "Headphones", "0000110b-0000-1000-8000-00805f9b34fb");
        addDevice("AA:BB:CC:DD:EE:01", "Keyboard", "00001124-0000-1000-8000-00805f9b34fb");
    }

    void addDevice(const char* address, const char* name, const char* uuid) {
        const auto reply =
            bus.call("/", "org.bluez.Mock", "AddDevice", g_variant_new("(sss)", "hci0", address, name));
        // The assertion returns from this helper alone, and works only because the helper returns
        // void.
        ASSERT_TRUE(reply);
        const char* path = nullptr;
        // "&s" borrows the string from the reply, so the reply has to stay alive until the path
        // has been used below.
        g_variant_get(reply.get(), "(&s)", &path);
        const char* uuids[] = {uuid, nullptr};
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "UUIDs", g_variant_new_strv(uuids, -1));
        bus.call(path, "org.freedesktop.DBus.Mock", "UpdateProperties",
                 g_variant_new("(sa{sv})", "org.bluez.Device1", &properties));
    }

    // Gives null for an address that is not listed, which lets the waits use the result as their
    // condition. The tests look the device up again after the main loop has run instead of keeping
    // the pointer.
    static const Ui::BluetoothDevice* find(const Ui::BluetoothController& controller,
                                           const std::string& address) {
        for (const auto& device : controller.getDevices())
            if (device.address == address)
                return &device;
        return nullptr;
    }

    // Declared before the graph so that it starts first and is torn down last, after everything
    // that may still hold a connection to it.
    TestSupport::MockSystemBus bus{"bluez5", "org.bluez"};
    TestSupport::TestDependencies graph;
};

TEST_F(BluetoothMock, ListsTheUnpairedAudioDeviceOnlyAndFollowsItsRemoval) {
    Ui::BluetoothController controller(graph);
    ASSERT_TRUE(runMainLoopUntil([&] { return find(controller, c_headphones); }, 20s));
    // The keyboard could turn up just after the headphones, so the count is taken only after some
    // more turns of the loop.
    runMainLoopFor(300ms);
    ASSERT_EQ(controller.getDevices().size(), 1u);
    const auto& device = controller.getDevices().front();
    EXPECT_EQ(device.name, "Headphones");
    EXPECT_EQ(device.objectPath, c_headphonesPath);
    // 1 is the value before any pairing; the next test sees it become 2 on the request and 0 once
    // paired.
    EXPECT_EQ(device.pairingState, 1);
    EXPECT_EQ(device.connectionState, 1);
    const auto adapterCalls = bus.calledMethods("/org/bluez/hci0");
    EXPECT_NE(std::find(adapterCalls.begin(), adapterCalls.end(), "StartDiscovery"), adapterCalls.end());

    bus.call("/org/bluez/hci0", "org.bluez.Adapter1", "RemoveDevice", g_variant_new("(o)", c_headphonesPath));
    EXPECT_TRUE(runMainLoopUntil([&] { return controller.getDevices().empty(); }, 20s));
}

TEST_F(BluetoothMock, ConnectPairsThenConnects) {
    TestSupport::LogCapture log;
    Ui::BluetoothController controller(graph);
    ASSERT_TRUE(runMainLoopUntil([&] { return find(controller, c_headphones); }, 20s));
    controller.connectToDevice(c_headphones);
    // No main loop turn lies between the request and this check, so the state has to change inside
    // connectToDevice() itself.
    EXPECT_EQ(find(controller, c_headphones)->pairingState, 2);
    ASSERT_TRUE(runMainLoopUntil([&] { return find(controller, c_headphones)->controllerState == 2; }, 20s))
        << log.err();
    const auto* device = find(controller, c_headphones);
    EXPECT_EQ(device->pairingState, 0);
    EXPECT_EQ(device->connectionState, 0);
    auto calls = bus.calledMethods(c_headphonesPath);
    // Other recorded calls are dropped, so the comparison fixes the order and number of these two
    // without depending on the rest.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& m) { return m != "Pair" && m != "Connect"; }),
                calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"Pair", "Connect"}));
    EXPECT_NE(log.out().find("Successfully connected to Bluetooth device"), std::string::npos);
    EXPECT_EQ(log.err().find("Failed to pair"), std::string::npos) << log.err();
    EXPECT_EQ(log.err().find("Failed to connect"), std::string::npos) << log.err();
}

TEST_F(BluetoothMock, AnUnknownAddressIsReportedAndCallsNothing) {
    TestSupport::LogCapture log;
    Ui::BluetoothController controller(graph);
    ASSERT_TRUE(runMainLoopUntil([&] { return find(controller, c_headphones); }, 20s));
    // Empties the mock's record, so that the comparison with an empty list below covers only what
    // the unknown address causes.
    bus.call(c_headphonesPath, "org.freedesktop.DBus.Mock", "ClearCalls", nullptr);
    controller.connectToDevice("00:00:00:00:00:99");
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return log.err().find("Bluetooth device not found: 00:00:00:00:00:99") != std::string::npos; },
        20s))
        << log.err();
    runMainLoopFor(300ms);
    EXPECT_EQ(bus.calledMethods(c_headphonesPath), std::vector<std::string>{});
    EXPECT_EQ(find(controller, c_headphones)->pairingState, 1);
}

TEST_F(BluetoothMock, DestroyingWithAPairingPendingIsClean) {
    {
        // The controller dies right after the request, before the main loop can deliver an answer.
        // The turns after the block let late callbacks run with the controller gone, and the final
        // wait shows that the request still reached the mock.
        Ui::BluetoothController controller(graph);
        ASSERT_TRUE(runMainLoopUntil([&] { return find(controller, c_headphones); }, 20s));
        controller.connectToDevice(c_headphones);
    }
    runMainLoopFor(500ms);
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            const auto calls = bus.calledMethods(c_headphonesPath);
            return std::find(calls.begin(), calls.end(), "Pair") != calls.end();
        },
        20s));
}

// A bus that cannot start is a clear failure within the deadline, not a hang.
TEST(MockSystemBus, ADaemonThatCannotStartIsReported) {
    TestSupport::MockSystemBus bus("bluez5", "org.bluez", "/nonexistent/dbus-daemon");
    EXPECT_NE(bus.failure().find("cannot start /nonexistent/dbus-daemon"), std::string::npos)
        << bus.failure();
}

}  // namespace
