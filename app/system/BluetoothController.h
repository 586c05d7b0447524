#pragma once

#include "reactive/Var.h"

#include <giomm/asyncresult.h>
#include <giomm/dbusobject.h>
#include <giomm/dbusobjectmanagerclient.h>
#include <giomm/dbusproxy.h>
#include <sigc++/connection.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Dependencies;

namespace Ui {

struct BluetoothDevice {
    std::string objectPath;
    std::string name;
    std::string address;
    std::int32_t connectionState = 1;  // 0 connected, 1 not, 2 our "Connect" under way
    std::int32_t pairingState = 1;     // 0 paired, 1 not, 2 our "Pair" under way
    std::int32_t controllerState = 1;  // 2 once our "Connect" succeeded
};

// Finds the audio devices of adapter hci0 through BlueZ on the system bus, and pairs and connects
// them on request. Main thread only.
class BluetoothController {
public:
    explicit BluetoothController(Dependencies& dependencies);
    ~BluetoothController();
    BluetoothController(const BluetoothController&) = delete;
    BluetoothController& operator=(const BluetoothController&) = delete;

    const std::vector<BluetoothDevice>& getDevices() const;
    void connectToDevice(const std::string& address);
    void routeAudioToDevice(const std::string& address);
    void routeAudioToDefaultOutput();

private:
    void onConnectionReady(const Glib::RefPtr<Gio::AsyncResult>& result);
    void onObjectManagerReady(const Glib::RefPtr<Gio::AsyncResult>& result);
    void tryCreatingBluetoothDevice(const Glib::RefPtr<Gio::DBus::Object>& object);
    void onDeviceProxyReady(const Glib::RefPtr<Gio::AsyncResult>& result, const Glib::ustring& path);
    std::optional<BluetoothDevice> createBluetoothDevice(const Glib::RefPtr<Gio::DBus::Proxy>& proxy);
    void onAdapterProxyReady(const Glib::RefPtr<Gio::AsyncResult>& result);
    void scanForDevices();
    void onStartDiscoveryComplete(const Glib::RefPtr<Gio::AsyncResult>& result);
    void onPairComplete(const Glib::RefPtr<Gio::AsyncResult>& result,
                        const Glib::RefPtr<Gio::DBus::Proxy>& proxy);
    void onConnectComplete(const Glib::RefPtr<Gio::AsyncResult>& result,
                           const Glib::RefPtr<Gio::DBus::Proxy>& proxy);
    BluetoothDevice* findByPath(const std::string& path);
    void notify() { m_devices.onWriteAccess(); }
    // Wraps a completion so that it does nothing once the controller is gone, and so that a bus
    // error ends its chain quietly instead of escaping into GLib.
    template <typename F>
    Gio::SlotAsyncReady guard(F f);

    Dependencies& m_dependencies;
    Reactive::Var<std::vector<BluetoothDevice>> m_devices;
    Glib::RefPtr<Gio::DBus::ObjectManagerClient> m_objectManager;
    Glib::RefPtr<Gio::DBus::Proxy> m_adapter;
    std::vector<sigc::connection> m_connections;
    std::shared_ptr<BluetoothController*> m_alive;
};

}  // namespace Ui
