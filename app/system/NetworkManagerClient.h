/*
 * Wraps libnm's Wi-Fi objects in C++ objects that own one GObject reference each and publish their
 * state as reactive values. The client holds lists of devices and stored connections, and a device
 * holds its access points, whose shared Wifi is what a screen gets. News comes in through static
 * callbacks that get the wrapper as a void pointer, so a wrapper has to stay at one address.
 * Requests such as rescan, connect and forget start at the client.
 */
#pragma once

#include "reactive/Var.h"

#include <gio/gio.h>
#include <giomm/cancellable.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <vector>

// Repeats libnm's own typedefs so that this header does not pull in NetworkManager's; C++ accepts
// the same typedef twice, so a source file may include both.
typedef struct _NMClient NMClient;
typedef struct _NMDevice NMDevice;
typedef struct _NMDeviceWifi NMDeviceWifi;
typedef struct _NMAccessPoint NMAccessPoint;
typedef struct _NMConnection NMConnection;
typedef struct _NMActiveConnection NMActiveConnection;

namespace Ui {

// The exact bytes of `bytes` (zero bytes included); empty for null.
std::string bytesToStr(GBytes* bytes);

namespace Detail {
struct GObjectUnref {
    // unique_ptr skips its deleter for null, and taking a gpointer lets this work on types that
    // are only declared here.
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Adopts a reference without taking one: a borrowed pointer needs g_object_ref before it goes in,
// or the object is released once too often.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
}  // namespace Detail

// One Wi-Fi network as a screen shows it. The SSID is raw bytes, no encoding assumed.
struct Wifi {
    Reactive::Var<std::string> ssid;
    Reactive::Var<unsigned char> strength{0};
    // Typed by the user; handed only to NetworkManager in a new connection's "psk" setting.
    Reactive::Var<std::string> passphrase;
    Reactive::Var<bool> active{false};
};

class NetworkManagerAccessPoint {
public:
    explicit NetworkManagerAccessPoint(NMAccessPoint* accessPoint);
    ~NetworkManagerAccessPoint();
    NetworkManagerAccessPoint(const NetworkManagerAccessPoint&) = delete;
    NetworkManagerAccessPoint& operator=(const NetworkManagerAccessPoint&) = delete;

    std::shared_ptr<Wifi> getWifi() const { return m_wifi; }
    // Lent without a reference: good only while this wrapper lives, unless the caller refs it. The
    // shared Wifi may outlive the wrapper.
    NMAccessPoint* getNMAccessPoint() const { return m_accessPoint.get(); }
    void update();
    void onActiveAccessPointChanged(NMAccessPoint* active);

    static void updateAccessPoint(GObject* object, GParamSpec* property, void* self);

private:
    Detail::GObjectPtr<NMAccessPoint> m_accessPoint;
    std::shared_ptr<Wifi> m_wifi;
    // Zero means not connected, since GObject gives out handler ids above zero.
    gulong m_notifyHandler = 0;
};

class NetworkManagerWifiDevice {
public:
    explicit NetworkManagerWifiDevice(NMDeviceWifi* device);
    ~NetworkManagerWifiDevice();
    NetworkManagerWifiDevice(const NetworkManagerWifiDevice&) = delete;
    NetworkManagerWifiDevice& operator=(const NetworkManagerWifiDevice&) = delete;

    void getWifiNetworks(std::vector<std::shared_ptr<Wifi>>& networks) const;
    bool isScanning() const;
    void addAccessPoint(NMAccessPoint* accessPoint);
    void addKnownAccessPoints();
    void maintainActiveAccessPoint();
    void rescan();

    static void onAccessPointAdded(NMDeviceWifi* device, NMAccessPoint* accessPoint, void* self);
    static void onNotifyState(GObject* object, GParamSpec* property, void* self);
    // GIO calls this even for a cancelled operation, with a cancelled error and from a later turn
    // of the main loop, when self may already be destroyed.
    static void onScanFinished(GObject* source, GAsyncResult* result, void* self);

private:
    Detail::GObjectPtr<NMDeviceWifi> m_device;
    Reactive::Var<std::vector<std::shared_ptr<NetworkManagerAccessPoint>>> m_accessPoints;
    Glib::RefPtr<Gio::Cancellable> m_cancellable;
    Reactive::Var<bool> m_scanning{false};
    gulong m_accessPointAddedHandler = 0;
    gulong m_notifyHandler = 0;
    // Destroying a sigc::connection does not disconnect it, so the timer has to be disconnected
    // before the device goes.
    sigc::connection m_scanFinishedTimer;
};

class NetworkManagerConnection {
public:
    explicit NetworkManagerConnection(NMConnection* connection);
    ~NetworkManagerConnection();
    NetworkManagerConnection(const NetworkManagerConnection&) = delete;
    NetworkManagerConnection& operator=(const NetworkManagerConnection&) = delete;

    bool represents(NMConnection* connection) const;
    bool represents(NMActiveConnection* connection) const;
    bool connectsTo(const Wifi& wifi) const;
    bool isConnecting() const;
    void connect(NMClient* client);
    void add(NMClient* client);
    void forget();

private:
    void activate(NMClient* client, NMConnection* connection);

public:
    static void onConnectionAdded(GObject* source, GAsyncResult* result, void* self);
    static void onActivateFinished(GObject* source, GAsyncResult* result, void* self);

private:
    Detail::GObjectPtr<NMConnection> m_connection;
    Glib::RefPtr<Gio::Cancellable> m_cancellable;
    Reactive::Var<bool> m_connecting{false};
};

// Follows NetworkManager's Wi-Fi devices, their access points and the stored connections; scans,
// connects and forgets. Main thread only.
class NetworkManagerClient {
public:
    explicit NetworkManagerClient(NMClient* client);
    ~NetworkManagerClient();
    NetworkManagerClient(const NetworkManagerClient&) = delete;
    NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

    void getWifiNetworks(std::vector<std::shared_ptr<Wifi>>& networks) const;
    void rescan();
    bool isScanning() const;
    bool isConnecting(const Wifi& wifi) const;
    bool isStoredConnection(const Wifi& wifi) const;
    // With a pass phrase: replaces the stored connections of the network by a new WPA-PSK one;
    // without: activates the first stored connection of the network.
    void connect(const Wifi& wifi);
    void addNewConnection(const Wifi& wifi);
    void forget(const Wifi& wifi);

    static void onDeviceAdded(NMClient* client, NMDevice* device, void* self);
    static void onConnectionAdded(NMClient* client, NMConnection* connection, void* self);
    static void onConnectionRemoved(NMClient* client, NMConnection* connection, void* self);

private:
    void addDevice(NMDevice* device);

    // Declared first and so destroyed last: the devices and connections let go of their objects
    // while the client still holds its reference.
    Detail::GObjectPtr<NMClient> m_client;
    // Wrappers can be neither copied nor moved, so the list holds pointers and can grow without
    // changing an address given out as self.
    Reactive::Var<std::vector<std::shared_ptr<NetworkManagerWifiDevice>>> m_devices;
    Reactive::Var<std::vector<std::shared_ptr<NetworkManagerConnection>>> m_connections;
    // Not reactive, unlike the two lists above: a change here re-runs no reader.
    std::vector<std::shared_ptr<NetworkManagerConnection>> m_addedConnections;
    gulong m_deviceAddedHandler = 0;
    gulong m_connectionAddedHandler = 0;
    gulong m_connectionRemovedHandler = 0;
};

}  // namespace Ui
