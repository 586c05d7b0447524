#pragma once

#include "system/NetworkManagerClient.h"

#include "reactive/Var.h"

#include <giomm/cancellable.h>

#include <memory>
#include <string>
#include <vector>

struct ifaddrs;

namespace Ui {

// Holds the NetworkManager client once libnm has created it in the background; until then (and
// for good when creation failed) every Wi-Fi operation does nothing or answers empty.
class NetworkManagerProxy {
public:
    NetworkManagerProxy();
    ~NetworkManagerProxy();
    NetworkManagerProxy(const NetworkManagerProxy&) = delete;
    NetworkManagerProxy& operator=(const NetworkManagerProxy&) = delete;

    void rescan();
    bool isScanning() const;
    bool isConnecting(Wifi& wifi) const;
    bool isStoredConnection(Wifi& wifi) const;
    std::vector<std::shared_ptr<Wifi>> getWifiNetworks() const;
    void connect(Wifi& wifi);
    void forget(Wifi& wifi);

    static void onClientCreated(GObject* source, GAsyncResult* result, void* self);

private:
    Glib::RefPtr<Gio::Cancellable> m_cancellable;
    Reactive::Var<std::unique_ptr<NetworkManagerClient>> m_client;
};

// The user interface's one face onto networking: the address to show, and Wi-Fi. Main thread only.
class Network {
public:
    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Dotted-decimal IPv4 address of the first interface not named "lo"; empty when there is none.
    static std::string getFirstNonLoopbackIPv4();

    void rescan();
    bool isScanning() const;
    bool isConnecting(Wifi& wifi) const;
    bool isStoredConnection(Wifi& wifi) const;
    std::vector<std::shared_ptr<Wifi>> getWifiNetworks() const;
    void connect(Wifi& wifi);
    void forget(Wifi& wifi);

private:
    std::unique_ptr<NetworkManagerProxy> m_proxy;
};

// The selection of getFirstNonLoopbackIPv4 over an interface list in the system's order.
std::string firstNonLoopbackIPv4(const ifaddrs* list);

}  // namespace Ui
