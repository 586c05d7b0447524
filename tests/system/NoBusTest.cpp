/*
 * Builds the network and Bluetooth objects against a system bus address that leads nowhere, then
 * checks what they return and what they log. The address enters the environment before either
 * object exists, and log capture starts before them too. Both objects are destroyed before the
 * captured text is judged.
 */
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/graph/TestDependencies.h"
#include "system/BluetoothController.h"
#include "system/Network.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A system bus address that leads nowhere, so that nothing reaches a real bus of this machine.
TEST(NoSystemBus, NetworkLogsOneErrorBluetoothNone) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavrel-test-bus", 1);
    TestSupport::TestDependencies graph;
    TestSupport::LogCapture log;
    {
        Ui::Network network;
        Ui::BluetoothController bluetooth(graph);
        TestSupport::runMainLoopFor(std::chrono::milliseconds(500));
        EXPECT_TRUE(network.getWifiNetworks().empty());
        EXPECT_FALSE(network.isScanning());
        network.rescan();
        EXPECT_TRUE(bluetooth.getDevices().empty());
        bluetooth.connectToDevice("00:11:22:33:44:55");
    }
    // The wait's result is not checked here: after a timeout the text is missing and the checks
    // below fail.
    TestSupport::runMainLoopUntil(
        [&] { return log.err().find("Failed to create NetworkManager client:") != std::string::npos; },
        std::chrono::seconds(10));
    TestSupport::runMainLoopFor(std::chrono::milliseconds(100));
    const std::string err = log.err();
    // One occurrence gives equal positions, but so does none, as both searches then return npos.
    // The next check rules that out.
    EXPECT_EQ(err.find("Failed to create NetworkManager client:"),
              err.rfind("Failed to create NetworkManager client:"));
    EXPECT_NE(err.find("Failed to create NetworkManager client:"), std::string::npos) << err;
    EXPECT_NE(err.find("Bluetooth device not found: 00:11:22:33:44:55"), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to create Bluetooth"), std::string::npos) << err;
    EXPECT_NE(log.out().find("BluetoothController constructor"), std::string::npos);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
