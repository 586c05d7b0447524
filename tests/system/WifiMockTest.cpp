/*
 * Drives the Wi-Fi client against a mock NetworkManager on a private bus. Each test fills the mock
 * over the bus's control connection, builds a Network, and runs the main loop until the client has
 * caught up. The results are then read from both sides: the client's own list and flags, and the
 * connections and method calls the mock recorded. Access points are mostly added before the
 * Network is built, so that its first listing already holds them.
 */
#include "MockSystemBus.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "system/Network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {
using namespace std::chrono_literals;
using TestSupport::runMainLoopFor;
using TestSupport::runMainLoopUntil;

constexpr const char* c_mockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* c_manager = "/org/freedesktop/NetworkManager";
constexpr const char* c_settings = "/org/freedesktop/NetworkManager/Settings";
constexpr unsigned c_activated = 100;
constexpr unsigned c_wpa2 = 0x100;  // key management PSK

class WifiMock : public testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // without its bus.
    void SetUp() override { ASSERT_EQ(bus.failure(), "") << "the private bus did not start"; }

    std::string addDevice() {
        const auto reply = bus.call(c_manager, c_mockInterface, "AddWiFiDevice",
                                    g_variant_new("(ssi)", "wlan0", "wlan0", c_activated));
        // A failed call has already failed the test; the empty path only lets the caller go on.
        return reply ? stringOf(reply.get()) : std::string();
    }
    void addAccessPoint(const std::string& device, const char* name, const char* ssid, const char* hw) {
        // The values are variadic, so their C types must fit the format: `u` reads an unsigned,
        // hence the suffixes, while `y` reads a byte promoted to int, hence the plain 70.
        bus.call(c_manager, c_mockInterface, "AddAccessPoint",
                 g_variant_new("(ssssuuuyu)", device.c_str(), name, ssid, hw, 2u, 2412u, 54000u, 70, c_wpa2));
    }
    static std::string stringOf(GVariant* reply) {
        const char* text = nullptr;
        // `&s` borrows the text from the reply, so it is copied into the returned string while the
        // caller still holds the reply.
        g_variant_get(reply, "(&s)", &text);
        return text;
    }
    std::vector<std::string> storedConnections() {
        std::vector<std::string> paths;
        const auto reply =
            bus.call(c_settings, "org.freedesktop.NetworkManager.Settings", "ListConnections", nullptr);
        if (!reply)
            return paths;
        GVariantIter* iter = nullptr;
        // `ao` hands out a newly allocated iterator, which is freed below. The paths read with
        // `&o` stay owned by the reply and are copied.
        g_variant_get(reply.get(), "(ao)", &iter);
        const char* path = nullptr;
        while (g_variant_iter_loop(iter, "&o", &path))
            paths.emplace_back(path);
        g_variant_iter_free(iter);
        return paths;
    }
    static std::vector<std::string> ssids(const Ui::Network& network) {
        std::vector<std::string> names;
        for (const auto& wifi : network.getWifiNetworks())
            names.push_back(wifi->ssid.get());
        // Sorted, so that the comparisons do not depend on the order in which the client lists its
        // networks.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits until the client sees the device with its access points.
    static bool listed(const Ui::Network& network, std::size_t count) {
        // More than `count` networks satisfy the wait too, so a test that cares about the exact
        // list compares the names afterwards.
        return runMainLoopUntil([&] { return network.getWifiNetworks().size() >= count; }, 20s);
    }

    // Built anew for each test, before SetUp. A Network local to a test body is destroyed before
    // this bus goes down.
    TestSupport::MockSystemBus bus{"networkmanager", "org.freedesktop.NetworkManager"};
};

TEST_F(WifiMock, AccessPointsOfOneSsidAreOneNetworkAndNewOnesJoinTheList) {
    const std::string device = addDevice();
    addAccessPoint(device, "ap1", "Studio", "00:11:22:33:44:01");
    addAccessPoint(device, "ap2", "Studio", "00:11:22:33:44:02");
    addAccessPoint(device, "ap3", "Backstage", "00:11:22:33:44:03");
    Ui::Network network;
    ASSERT_TRUE(listed(network, 2));
    // The wait ends at two entries. The extra time lets a wrongly separate second "Studio" turn up
    // before the names are compared.
    runMainLoopFor(300ms);
    EXPECT_EQ(ssids(network), (std::vector<std::string>{"Backstage", "Studio"}));

    addAccessPoint(device, "ap4", "Foyer", "00:11:22:33:44:04");
    ASSERT_TRUE(listed(network, 3));
    EXPECT_EQ(ssids(network), (std::vector<std::string>{"Backstage", "Foyer", "Studio"}));
}

TEST_F(WifiMock, ConnectWithAPassPhraseAddsOneWpaPskConnectionAndNeverLogsThePhrase) {
    const std::string device = addDevice();
    addAccessPoint(device, "ap1", "Studio", "00:11:22:33:44:01");
    TestSupport::LogCapture log;
    Ui::Network network;
    ASSERT_TRUE(listed(network, 1));
    const auto wifi = network.getWifiNetworks().front();
    EXPECT_FALSE(network.isStoredConnection(*wifi));
    wifi->passphrase.set("correct horse battery");
    network.connect(*wifi);
    ASSERT_TRUE(runMainLoopUntil([&] { return network.isStoredConnection(*wifi); }, 20s));
    ASSERT_TRUE(runMainLoopUntil([&] { return !network.isConnecting(*wifi); }, 20s));

    const auto stored = storedConnections();
    // Exactly one: a connection stored twice would fail here.
    ASSERT_EQ(stored.size(), 1u);
    const auto settings =
        bus.call(stored[0], "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", nullptr);
    ASSERT_TRUE(settings);
    // The reply is a tuple whose first child is the settings map. This call and the two lookups
    // each return a reference of their own, released below.
    GVariant* map = g_variant_get_child_value(settings.get(), 0);
    const char* type = nullptr;
    const char* keyMgmt = nullptr;
    GVariant* connection = g_variant_lookup_value(map, "connection", nullptr);
    GVariant* security = g_variant_lookup_value(map, "802-11-wireless-security", nullptr);
    ASSERT_TRUE(connection && security);
    // Both strings point into the variants they were read from, so they are compared before those
    // are released.
    EXPECT_TRUE(g_variant_lookup(connection, "type", "&s", &type));
    EXPECT_TRUE(g_variant_lookup(security, "key-mgmt", "&s", &keyMgmt));
    EXPECT_STREQ(type, "802-11-wireless");
    EXPECT_STREQ(keyMgmt, "wpa-psk");
    g_variant_unref(connection);
    g_variant_unref(security);
    g_variant_unref(map);
    // The activation went to NetworkManager too.
    const auto calls = bus.calledMethods(c_manager);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ActivateConnection"), calls.end());

    // Half the phrase is enough to search for: a shortened copy in the log would be found as well.
    EXPECT_EQ(log.out().find("correct horse"), std::string::npos);
    EXPECT_EQ(log.err().find("correct horse"), std::string::npos);
    EXPECT_EQ(log.err().find("Failed to"), std::string::npos) << log.err();
}

// The flag goes up with the request and down two seconds after NetworkManager answered, whether the
// scan worked or not (the seconds timer may fire up to a quarter second early).
TEST_F(WifiMock, ScanSetsTheFlagAndClearsItTwoSecondsAfterCompletionAlsoAfterAFailure) {
    const std::string device = addDevice();
    addAccessPoint(device, "ap1", "Studio", "00:11:22:33:44:01");
    Ui::Network network;
    ASSERT_TRUE(listed(network, 1));
    // The plain scan comes first, because the failing RequestScan installed in the second pass
    // stays in the mock.
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed scan" : "scan");
        TestSupport::LogCapture log;
        if (fail)
            bus.call(device, c_mockInterface, "AddMethod",
                     g_variant_new("(sssss)", "org.freedesktop.NetworkManager.Device.Wireless", "RequestScan",
                                   "a{sv}", "",
                                   "raise dbus.exceptions.DBusException('busy', "
                                   "name='org.freedesktop.NetworkManager.Device.NotAllowed')"));
        // Forgets the calls made so far. Without this, the second pass would find the first pass's
        // RequestScan and stop waiting at once.
        bus.call(device, c_mockInterface, "ClearCalls", nullptr);
        const auto start = std::chrono::steady_clock::now();
        network.rescan();
        EXPECT_TRUE(network.isScanning());
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                const auto calls = bus.calledMethods(device);
                return std::find(calls.begin(), calls.end(), "RequestScan") != calls.end();
            },
            20s));
        runMainLoopFor(200ms);
        // The list is cleared for about two seconds from the rescan, whatever the request answered;
        // a loaded machine may have come this far only later.
        if (std::chrono::steady_clock::now() - start < 1700ms)
            EXPECT_TRUE(network.isScanning());
        ASSERT_TRUE(runMainLoopUntil([&] { return !network.isScanning(); }, 20s));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1750ms);
        // The message must be there in the failing pass and absent in the other. Each pass has its
        // own capture, so neither sees the other's text.
        EXPECT_EQ(log.err().find("Failed to scan for WiFi networks:") != std::string::npos, fail)
            << log.err();
        // The list comes back after the scan.
        EXPECT_EQ(ssids(network), std::vector<std::string>{"Studio"});
    }
}

TEST_F(WifiMock, DestroyingWithAScanAndAConnectionPendingIsClean) {
    const std::string device = addDevice();
    addAccessPoint(device, "ap1", "Studio", "00:11:22:33:44:01");
    {
        Ui::Network network;
        ASSERT_TRUE(listed(network, 1));
        const auto wifi = network.getWifiNetworks().front();
        wifi->passphrase.set("pass phrase");
        network.rescan();
        // The main loop does not run between these two requests and the end of the block, so the
        // Network is destroyed before any answer can be handled.
        network.connect(*wifi);
    }
    runMainLoopFor(2500ms);  // past the scan's clearing time: nothing may call into the freed network
}

}  // namespace
