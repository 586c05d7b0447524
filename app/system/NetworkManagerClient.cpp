/*
 * Mirrors NetworkManager's Wi-Fi devices, access points and stored connections in reactive
 * wrappers, and starts scans, activations and deletions on them. The client wrapper fills its
 * lists from libnm at construction and then follows libnm's signals, while each device keeps its
 * own list of access points. Queries walk these lists and match networks by SSID. Asynchronous
 * calls and signal handlers receive bare `this` pointers, so destructors cancel or disconnect them
 * before the wrapper goes.
 */
#include "system/NetworkManagerClient.h"

#include "reactive/Deferrer.h"
#include "tools/Log.h"

#include <NetworkManager.h>
#include <gio/gio.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstring>

namespace Ui {

namespace {
// A cancelled request completes after its requester may be gone: it must not be touched then.
bool isCancelled(const GError* error) {
    // A null error is accepted and counts as not cancelled.
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

std::string ssidOf(NMAccessPoint* accessPoint) {
    return bytesToStr(nm_access_point_get_ssid(accessPoint));
}

// Adds a reference for the wrapper to hold, so the object stays valid whatever the caller does
// with its own.
template <typename T>
T* ref(T* object) {
    g_object_ref(object);
    return object;
}
}  // namespace

// Copies by length rather than up to a zero byte, since an SSID is arbitrary bytes. Null, as for
// an access point that hides its name, gives an empty string.
std::string bytesToStr(GBytes* bytes) {
    if (!bytes)
        return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data ? std::string(data, size) : std::string();
}

// ---- access point

NetworkManagerAccessPoint::NetworkManagerAccessPoint(NMAccessPoint* accessPoint)
    : m_accessPoint(ref(accessPoint)), m_wifi(std::make_shared<Wifi>()) {
    // The SSID is read only here. Later notifications refresh just the strength, so the key used
    // for finding duplicates in the device's list stays fixed.
    m_wifi->ssid.set(ssidOf(accessPoint));
    update();
    m_notifyHandler = g_signal_connect(accessPoint, "notify", G_CALLBACK(updateAccessPoint), this);
}

NetworkManagerAccessPoint::~NetworkManagerAccessPoint() {
    // The libnm object can outlive this wrapper, and its next notification would then call into
    // freed memory.
    g_signal_handler_disconnect(m_accessPoint.get(), m_notifyHandler);
}

void NetworkManagerAccessPoint::update() {
    m_wifi->strength.set(nm_access_point_get_strength(m_accessPoint.get()));
}

void NetworkManagerAccessPoint::updateAccessPoint(GObject*, GParamSpec*, void* self) {
    static_cast<NetworkManagerAccessPoint*>(self)->update();
}

void NetworkManagerAccessPoint::onActiveAccessPointChanged(NMAccessPoint* active) {
    GBytes* activeSsid = active ? nm_access_point_get_ssid(active) : nullptr;
    GBytes* ownSsid = nm_access_point_get_ssid(m_accessPoint.get());
    // Compares names, not objects: the list keeps one access point per SSID, and the device may be
    // joined to another one of the same name. No active access point, or a hidden name on either
    // side, gives false.
    m_wifi->active.set(activeSsid && ownSsid && g_bytes_equal(activeSsid, ownSsid));
}

// ---- Wi-Fi device

NetworkManagerWifiDevice::NetworkManagerWifiDevice(NMDeviceWifi* device)
    : m_device(ref(device)), m_cancellable(Gio::Cancellable::create()) {
    addKnownAccessPoints();
    // The signal reports only later arrivals, so the access points already known were added above.
    m_accessPointAddedHandler =
        g_signal_connect(device, "access-point-added", G_CALLBACK(onAccessPointAdded), this);
    // Connected to every property of the device, not just the active access point. Recomputing all
    // the flags each time is harmless.
    m_notifyHandler = g_signal_connect(device, "notify", G_CALLBACK(onNotifyState), this);
    // Sets the initial flags, as no notification comes for a connection that already exists.
    maintainActiveAccessPoint();
}

NetworkManagerWifiDevice::~NetworkManagerWifiDevice() {
    // The timer's callback and a pending scan both hold this device. Cancelling makes
    // onScanFinished return before it touches the device or starts a new timer.
    m_scanFinishedTimer.disconnect();
    m_cancellable->cancel();
    g_signal_handler_disconnect(m_device.get(), m_accessPointAddedHandler);
    g_signal_handler_disconnect(m_device.get(), m_notifyHandler);
}

void NetworkManagerWifiDevice::getWifiNetworks(std::vector<std::shared_ptr<Wifi>>& networks) const {
    for (const auto& accessPoint : m_accessPoints.get())
        networks.push_back(accessPoint->getWifi());
}

bool NetworkManagerWifiDevice::isScanning() const {
    return m_scanning.get();
}

// Keeps the first access point of each SSID and drops later ones, so a network with three stations
// appears once, with the strength of the first. Hidden networks all have the empty name and share
// one entry.
void NetworkManagerWifiDevice::addAccessPoint(NMAccessPoint* accessPoint) {
    auto wrapper = std::make_shared<NetworkManagerAccessPoint>(accessPoint);
    const std::string& ssid = wrapper->getWifi()->ssid.get();
    for (const auto& listed : m_accessPoints.get())
        if (listed->getWifi()->ssid.get() == ssid)
            return;
    m_accessPoints.modify([&](auto& list) { list.push_back(std::move(wrapper)); });
}

void NetworkManagerWifiDevice::addKnownAccessPoints() {
    const GPtrArray* accessPoints = nm_device_wifi_get_access_points(m_device.get());
    // The array may be null, which counts as empty.
    for (guint i = 0; accessPoints && i < accessPoints->len; ++i)
        addAccessPoint(static_cast<NMAccessPoint*>(g_ptr_array_index(accessPoints, i)));
}

void NetworkManagerWifiDevice::maintainActiveAccessPoint() {
    NMAccessPoint* active = nm_device_wifi_get_active_access_point(m_device.get());
    for (const auto& accessPoint : m_accessPoints.get())
        accessPoint->onActiveAccessPointChanged(active);
}

void NetworkManagerWifiDevice::rescan() {
    // The list otherwise only grows, so this is where access points that have vanished drop out.
    // Callers that still hold a Wifi keep it alive through their shared pointer.
    m_accessPoints.modify([](auto& list) { list.clear(); });
    addKnownAccessPoints();
    // Set before the request, so the state already shows while the reply is awaited.
    m_scanning.set(true);
    nm_device_wifi_request_scan_async(m_device.get(), m_cancellable->gobj(), onScanFinished, this);
}

void NetworkManagerWifiDevice::onAccessPointAdded(NMDeviceWifi*, NMAccessPoint* accessPoint, void* self) {
    static_cast<NetworkManagerWifiDevice*>(self)->addAccessPoint(accessPoint);
}

void NetworkManagerWifiDevice::onNotifyState(GObject*, GParamSpec*, void* self) {
    static_cast<NetworkManagerWifiDevice*>(self)->maintainActiveAccessPoint();
}

void NetworkManagerWifiDevice::onScanFinished(GObject* source, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    nm_device_wifi_request_scan_finish(NM_DEVICE_WIFI(source), result, &error);
    if (error) {
        Tools::Log::error("Failed to scan for WiFi networks:", error->message);
        const bool cancelled = isCancelled(error);
        g_error_free(error);
        // After a cancellation the device may be gone. Any other failure goes on, so that the
        // scanning state still ends.
        if (cancelled)
            return;
    }
    auto* device = static_cast<NetworkManagerWifiDevice*>(self);
    // Restarts the wait if an earlier one is running: replies at 0 and 1 seconds end the scanning
    // state at 3, not at 2.
    device->m_scanFinishedTimer.disconnect();
    // Scanning stays on for two seconds after the reply, while onAccessPointAdded goes on adding
    // what libnm reports.
    device->m_scanFinishedTimer = Glib::signal_timeout().connect_seconds(
        [device] {
            device->m_scanning.set(false);
            // False makes the timer fire once only.
            return false;
        },
        2);
}

// ---- connection

NetworkManagerConnection::NetworkManagerConnection(NMConnection* connection)
    : m_connection(ref(connection)), m_cancellable(Gio::Cancellable::create()) {}

NetworkManagerConnection::~NetworkManagerConnection() {
    // Ends a pending add or activation. Its callback then sees a cancelled error and leaves this
    // object alone.
    m_cancellable->cancel();
}

bool NetworkManagerConnection::represents(NMConnection* connection) const {
    // Compares object identity, which suits the removal signal: it passes the same libnm object
    // that was listed.
    return connection == m_connection.get();
}

// An active connection is a separate libnm object, so the two are matched by UUID. A missing UUID
// on either side is no match.
bool NetworkManagerConnection::represents(NMActiveConnection* connection) const {
    const char* active = nm_active_connection_get_uuid(connection);
    const char* own = nm_connection_get_uuid(m_connection.get());
    return active && own && std::strcmp(active, own) == 0;
}

// True only for a wireless connection whose SSID has the same bytes as the network's. Wired or VPN
// profiles have no wireless setting and give false.
bool NetworkManagerConnection::connectsTo(const Wifi& wifi) const {
    NMSettingWireless* wireless = nm_connection_get_setting_wireless(m_connection.get());
    if (!wireless)
        return false;
    GBytes* ssid = nm_setting_wireless_get_ssid(wireless);
    if (!ssid)
        return false;
    gsize size = 0;
    const void* data = g_bytes_get_data(ssid, &size);
    if (!data)
        return false;
    const std::string& wanted = wifi.ssid.get();
    // The length is compared first, which also keeps memcmp within both buffers: "home" and
    // "home2" differ at 4 against 5 bytes.
    return wanted.size() == size && std::memcmp(wanted.data(), data, size) == 0;
}

bool NetworkManagerConnection::isConnecting() const {
    return m_connecting.get();
}

void NetworkManagerConnection::connect(NMClient* client) {
    activate(client, m_connection.get());
}

// Takes the connection as a parameter because after an add it is NetworkManager's stored object,
// not the one this wrapper holds.
void NetworkManagerConnection::activate(NMClient* client, NMConnection* connection) {
    m_connecting.set(true);
    // The null device and null specific object leave the choice of both to NetworkManager.
    nm_client_activate_connection_async(client, connection, nullptr, nullptr, m_cancellable->gobj(),
                                        onActivateFinished, this);
}

// First of two steps: onConnectionAdded follows with the activation. The connecting state stays on
// across both.
void NetworkManagerConnection::add(NMClient* client) {
    m_connecting.set(true);
    // TRUE asks NetworkManager to save the connection to disk, so it survives a restart.
    nm_client_add_connection_async(client, m_connection.get(), TRUE, m_cancellable->gobj(), onConnectionAdded,
                                   this);
}

// Only a connection stored by NetworkManager can be deleted, so one built locally is passed over.
// With no cancellable and no callback, the deletion goes on even if this wrapper is destroyed, and
// the client's list changes only when the removal signal arrives.
void NetworkManagerConnection::forget() {
    if (NM_IS_REMOTE_CONNECTION(m_connection.get()))
        nm_remote_connection_delete_async(NM_REMOTE_CONNECTION(m_connection.get()), nullptr, nullptr,
                                          nullptr);
}

void NetworkManagerConnection::onConnectionAdded(GObject* source, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    NMRemoteConnection* added = nm_client_add_connection_finish(NM_CLIENT(source), result, &error);
    if (error) {
        const bool cancelled = isCancelled(error);
        if (!cancelled) {
            Tools::Log::error("Failed to add connection:", error->message);
            // No activation will follow, so the connecting state has to end here.
            static_cast<NetworkManagerConnection*>(self)->m_connecting.set(false);
        }
        g_error_free(error);
        return;
    }
    // The connection as NetworkManager stored it carries the object path that an activation
    // needs; the local object the request was built from has none.
    static_cast<NetworkManagerConnection*>(self)->activate(NM_CLIENT(source), NM_CONNECTION(added));
    // Releases the reference that the finish call handed over, once the activation has been
    // requested.
    g_object_unref(added);
}

void NetworkManagerConnection::onActivateFinished(GObject* source, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    NMActiveConnection* active = nm_client_activate_connection_finish(NM_CLIENT(source), result, &error);
    // Only success or failure matters here, so the returned object is released at once.
    if (active)
        g_object_unref(active);
    if (error) {
        const bool cancelled = isCancelled(error);
        if (!cancelled)
            Tools::Log::error("Failed to activate connection:", error->message);
        g_error_free(error);
        if (cancelled)
            return;
    }
    // Reached after success and after an ordinary failure alike, so a refused activation does not
    // leave the network shown as connecting.
    static_cast<NetworkManagerConnection*>(self)->m_connecting.set(false);
}

// ---- client

NetworkManagerClient::NetworkManagerClient(NMClient* client) : m_client(ref(client)) {
    Reactive::Deferrer scope;
    // The signals cover later changes, and the loops below take in what libnm already knows.
    m_deviceAddedHandler = g_signal_connect(client, "device-added", G_CALLBACK(onDeviceAdded), this);
    m_connectionAddedHandler =
        g_signal_connect(client, "connection-added", G_CALLBACK(onConnectionAdded), this);
    m_connectionRemovedHandler =
        g_signal_connect(client, "connection-removed", G_CALLBACK(onConnectionRemoved), this);
    const GPtrArray* devices = nm_client_get_devices(client);
    for (guint i = 0; devices && i < devices->len; ++i)
        addDevice(static_cast<NMDevice*>(g_ptr_array_index(devices, i)));
    const GPtrArray* connections = nm_client_get_connections(client);
    for (guint i = 0; connections && i < connections->len; ++i) {
        auto wrapper =
            std::make_shared<NetworkManagerConnection>(NM_CONNECTION(g_ptr_array_index(connections, i)));
        m_connections.modify([&](auto& list) { list.push_back(std::move(wrapper)); });
    }
}

NetworkManagerClient::~NetworkManagerClient() {
    // Handlers go first, so that no signal can refill the lists while they are being emptied.
    g_signal_handler_disconnect(m_client.get(), m_deviceAddedHandler);
    g_signal_handler_disconnect(m_client.get(), m_connectionAddedHandler);
    g_signal_handler_disconnect(m_client.get(), m_connectionRemovedHandler);
    // Dropping the wrappers cancels their pending requests while the libnm client is still held.
    m_addedConnections.clear();
    m_connections.modify([](auto& list) { list.clear(); });
    m_devices.modify([](auto& list) { list.clear(); });
}

void NetworkManagerClient::addDevice(NMDevice* device) {
    // Wired, virtual and other devices are left out, so the device list holds Wi-Fi devices only.
    if (!NM_IS_DEVICE_WIFI(device))
        return;
    auto wrapper = std::make_shared<NetworkManagerWifiDevice>(NM_DEVICE_WIFI(device));
    m_devices.modify([&](auto& list) { list.push_back(std::move(wrapper)); });
}

void NetworkManagerClient::onDeviceAdded(NMClient*, NMDevice* device, void* self) {
    Tools::Log::guarded("NetworkManager device-added:", [&] {
        Reactive::Deferrer scope;
        static_cast<NetworkManagerClient*>(self)->addDevice(device);
    });
}

void NetworkManagerClient::onConnectionAdded(NMClient*, NMConnection* connection, void* self) {
    Tools::Log::guarded("NetworkManager connection-added:", [&] {
        Reactive::Deferrer scope;
        auto wrapper = std::make_shared<NetworkManagerConnection>(connection);
        static_cast<NetworkManagerClient*>(self)->m_connections.modify(
            [&](auto& list) { list.push_back(std::move(wrapper)); });
    });
}

void NetworkManagerClient::onConnectionRemoved(NMClient*, NMConnection* connection, void* self) {
    Tools::Log::guarded("NetworkManager connection-removed:", [&] {
        Reactive::Deferrer scope;
        static_cast<NetworkManagerClient*>(self)->m_connections.modify([&](auto& list) {
            // Dropping the list's wrapper also cancels an activation still pending on it, unless
            // someone else shares the wrapper.
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const auto& wrapper) { return wrapper->represents(connection); }),
                       list.end());
        });
    });
}

// Appends device after device. Duplicates are removed only within a device, so two adapters that
// see the same SSID give two entries.
void NetworkManagerClient::getWifiNetworks(std::vector<std::shared_ptr<Wifi>>& networks) const {
    for (const auto& device : m_devices.get())
        device->getWifiNetworks(networks);
}

void NetworkManagerClient::rescan() {
    for (const auto& device : m_devices.get())
        device->rescan();
}

bool NetworkManagerClient::isScanning() const {
    const auto& devices = m_devices.get();
    // One scanning device is enough. With no Wi-Fi device the answer is false.
    return std::any_of(devices.begin(), devices.end(),
                       [](const auto& device) { return device->isScanning(); });
}

bool NetworkManagerClient::isConnecting(const Wifi& wifi) const {
    for (const auto& connection : m_connections.get())
        if (connection->connectsTo(wifi) && connection->isConnecting())
            return true;
    return false;
}

bool NetworkManagerClient::isStoredConnection(const Wifi& wifi) const {
    const auto& connections = m_connections.get();
    return std::any_of(connections.begin(), connections.end(),
                       [&](const auto& connection) { return connection->connectsTo(wifi); });
}

// With a passphrase, replaces whatever is stored for the network by a new connection. Without one,
// activates the first stored connection for it, and does nothing if there is none.
void NetworkManagerClient::connect(const Wifi& wifi) {
    if (!wifi.passphrase.get().empty()) {
        // Copied first: a deletion reported during the walk must not change the list under it.
        const auto connections = m_connections.get();
        for (const auto& connection : connections)
            if (connection->connectsTo(wifi))
                connection->forget();
        // Does not wait for the deletions, which are still under way when the new connection is
        // requested.
        addNewConnection(wifi);
        return;
    }
    for (const auto& connection : m_connections.get())
        if (connection->connectsTo(wifi)) {
            connection->connect(m_client.get());
            // Stops at the first match, so that one request starts one activation.
            return;
        }
}

// Builds a WPA pre-shared-key profile named after the SSID, then hands it to a wrapper that adds
// and activates it.
void NetworkManagerClient::addNewConnection(const Wifi& wifi) {
    NMConnection* connection = nm_simple_connection_new();
    NMSetting* settingConnection = nm_setting_connection_new();
    NMSetting* wireless = nm_setting_wireless_new();
    NMSetting* security = nm_setting_wireless_security_new();
    const std::string& ssid = wifi.ssid.get();
    g_object_set(settingConnection, NM_SETTING_CONNECTION_TYPE, NM_SETTING_WIRELESS_SETTING_NAME,
                 NM_SETTING_CONNECTION_ID, ssid.c_str(), nullptr);
    // The SSID goes in as bytes with its length, while the profile's name above is an ordinary C
    // string.
    GBytes* ssidBytes = g_bytes_new(ssid.data(), ssid.size());
    g_object_set(wireless, NM_SETTING_WIRELESS_SSID, ssidBytes, nullptr);
    // The setting holds its own reference to the bytes by now.
    g_bytes_unref(ssidBytes);
    g_object_set(security, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, "wpa-psk", NM_SETTING_WIRELESS_SECURITY_PSK,
                 wifi.passphrase.get().c_str(), nullptr);
    // The connection takes over the three references.
    nm_connection_add_setting(connection, settingConnection);
    nm_connection_add_setting(connection, wireless);
    nm_connection_add_setting(connection, security);
    auto wrapper = std::make_shared<NetworkManagerConnection>(connection);
    // The wrapper has taken its own reference, so the one from creation can go.
    g_object_unref(connection);
    // Keeps the wrapper alive beyond this function. Without it, the destructor would cancel the
    // request just started, and the callbacks need the object.
    m_addedConnections.push_back(wrapper);
    wrapper->add(m_client.get());
}

// Deletes every stored connection for the network, not just the first, since a single one left
// over would still count as stored.
void NetworkManagerClient::forget(const Wifi& wifi) {
    const auto connections = m_connections.get();
    for (const auto& connection : connections)
        if (connection->connectsTo(wifi))
            connection->forget();
}

}  // namespace Ui
