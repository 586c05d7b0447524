/*
 * Finds the machine's IPv4 address and passes Wi-Fi requests down to the NetworkManager client.
 * Network forwards each Wi-Fi call to its proxy, which forwards it to the client if there is one.
 * The client arrives through an asynchronous libnm call started in the proxy's constructor, and
 * sits in a reactive variable. The address lookup is static and needs none of this.
 */
#include "system/Network.h"

#include "tools/Log.h"

#include <NetworkManager.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace Ui {

std::string firstNonLoopbackIPv4(const ifaddrs* list) {
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // Loopback is recognised by the exact name, not by its address or flags.
        if (entry->ifa_name && std::strcmp(entry->ifa_name, "lo") == 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            return {};
        return text;
    }
    return {};
}

std::string Network::getFirstNonLoopbackIPv4() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    // The result is a string of its own, so the list can be freed before returning.
    std::string result = firstNonLoopbackIPv4(list);
    freeifaddrs(list);
    return result;
}

Network::Network() : m_proxy(std::make_unique<NetworkManagerProxy>()) {}
Network::~Network() = default;

void Network::rescan() {
    m_proxy->rescan();
}
bool Network::isScanning() const {
    return m_proxy->isScanning();
}
bool Network::isConnecting(Wifi& wifi) const {
    return m_proxy->isConnecting(wifi);
}
bool Network::isStoredConnection(Wifi& wifi) const {
    return m_proxy->isStoredConnection(wifi);
}
std::vector<std::shared_ptr<Wifi>> Network::getWifiNetworks() const {
    return m_proxy->getWifiNetworks();
}
void Network::connect(Wifi& wifi) {
    m_proxy->connect(wifi);
}
void Network::forget(Wifi& wifi) {
    m_proxy->forget(wifi);
}

NetworkManagerProxy::NetworkManagerProxy() : m_cancellable(Gio::Cancellable::create()) {
    // libnm gets a bare `this`, which the destructor's cancellation has to protect.
    nm_client_new_async(m_cancellable->gobj(), onClientCreated, this);
}

NetworkManagerProxy::~NetworkManagerProxy() {
    // A start-up still pending now ends with a cancelled error, on which onClientCreated returns
    // without touching `self`.
    m_cancellable->cancel();
    // Destroys the client while the proxy's other members still exist.
    m_client.set(nullptr);
}

void NetworkManagerProxy::onClientCreated(GObject*, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    NMClient* client = nm_client_new_finish(result, &error);
    // A null client is the sign of failure. Only past this branch may `self` be used.
    if (!client) {
        // A cancelled start-up means the proxy is gone (or going): nothing failed, and nothing to report.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            Tools::Log::error("Failed to create NetworkManager client:", error ? error->message : "");
        if (error)
            g_error_free(error);
        return;
    }
    Tools::Log::guarded("NetworkManager client:", [&] {
        static_cast<NetworkManagerProxy*>(self)->m_client.set(std::make_unique<NetworkManagerClient>(client));
    });
    // The wrapper took its own reference in its constructor, so the one returned by the finish
    // call is released here.
    g_object_unref(client);
}

void NetworkManagerProxy::rescan() {
    if (const auto& client = m_client.get())
        client->rescan();
}
bool NetworkManagerProxy::isScanning() const {
    const auto& client = m_client.get();
    // A missing client counts as not scanning. The two queries below answer false in the same way.
    return client && client->isScanning();
}
bool NetworkManagerProxy::isConnecting(Wifi& wifi) const {
    const auto& client = m_client.get();
    return client && client->isConnecting(wifi);
}
bool NetworkManagerProxy::isStoredConnection(Wifi& wifi) const {
    const auto& client = m_client.get();
    return client && client->isStoredConnection(wifi);
}
std::vector<std::shared_ptr<Wifi>> NetworkManagerProxy::getWifiNetworks() const {
    // Stays empty while there is no client, so callers need no separate check.
    std::vector<std::shared_ptr<Wifi>> networks;
    if (const auto& client = m_client.get())
        client->getWifiNetworks(networks);
    return networks;
}
void NetworkManagerProxy::connect(Wifi& wifi) {
    if (const auto& client = m_client.get())
        client->connect(wifi);
}
void NetworkManagerProxy::forget(Wifi& wifi) {
    if (const auto& client = m_client.get())
        client->forget(wifi);
}

}  // namespace Ui
