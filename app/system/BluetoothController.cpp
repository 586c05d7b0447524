/*
 * Keeps a reactive list of the audio devices BlueZ knows, talking to the system bus mostly through
 * asynchronous calls. Start-up is a chain in which each reply starts the next step: the
 * connection, the object manager, then the adapter, whose arrival starts discovery, and a proxy
 * for each device path. Objects that turn up later take the same way into the list, removed ones
 * are erased by path, and property changes update entries in place. connectToDevice() pairs first
 * where needed, and the reply to that goes on to connect. Asynchronous replies pass through
 * guard(), which drops them once the controller is gone.
 */
#include "system/BluetoothController.h"

#include "tools/Log.h"

#include <giomm/dbusconnection.h>
#include <giomm/init.h>
#include <glibmm/variant.h>

#include <algorithm>
#include <array>

namespace Ui {

namespace {
constexpr const char* c_bluez = "org.bluez";
// Adapter and device prefix both name hci0, so devices below another adapter do not get into the
// list.
constexpr const char* c_adapterPath = "/org/bluez/hci0";
constexpr const char* c_devicePrefix = "/org/bluez/hci0/dev_";
constexpr const char* c_deviceInterface = "org.bluez.Device1";
// Compared as whole strings, so an entry has to be in the full 128-bit form and in lower case. One
// match is enough for a device to count as audio.
constexpr std::array<const char*, 4> c_audioUuids{
    "0000110a-0000-1000-8000-00805f9b34fb", "0000110b-0000-1000-8000-00805f9b34fb",
    "0000110c-0000-1000-8000-00805f9b34fb", "0000110e-0000-1000-8000-00805f9b34fb"};

// A cached property of the BlueZ type T; none when it is missing or of another type.
template <typename T>
std::optional<T> cached(const Glib::RefPtr<Gio::DBus::Proxy>& proxy, const char* name) {
    // Reads what the proxy already holds, without a call over the bus. The type is checked before
    // the cast because cast_dynamic throws on a mismatch.
    Glib::VariantBase value;
    proxy->get_cached_property(value, name);
    if (!value || !value.is_of_type(Glib::Variant<T>::variant_type()))
        return std::nullopt;
    return Glib::VariantBase::cast_dynamic<Glib::Variant<T>>(value).get();
}
}  // namespace

// Wraps a member callback for a reply that may come after the controller is destroyed. The weak
// pointer tracks a small cell holding `this`, not the controller itself: locking it shows that the
// controller still exists but does not keep it alive.
template <typename F>
Gio::SlotAsyncReady BluetoothController::guard(F f) {
    std::weak_ptr<BluetoothController*> alive = m_alive;
    return [alive, f](const Glib::RefPtr<Gio::AsyncResult>& result) {
        const auto self = alive.lock();
        if (!self)
            return;
        try {
            f(**self, result);
        } catch (...) {
            // The bus library's failure ends this chain; the rest of the program goes on.
        }
    };
}

BluetoothController::BluetoothController(Dependencies& dependencies)
    : m_dependencies(dependencies), m_alive(std::make_shared<BluetoothController*>(this)) {
    Gio::init();  // idempotent; the wrappers need it before the first object
    // guard() takes a weak copy of m_alive right here, which is why that member is set in the
    // initializer list.
    Gio::DBus::Connection::get(
        Gio::DBus::BUS_TYPE_SYSTEM,
        guard([](BluetoothController& self, const auto& result) { self.onConnectionReady(result); }));
    Tools::Log::info("BluetoothController constructor");
}

BluetoothController::~BluetoothController() {
    // Dropped first, so that replies still on their way find nothing to call.
    m_alive.reset();
    // The signal handlers hold a bare `this` and are not covered by m_alive, so they have to be
    // disconnected. This also lets go of the device proxies they hold.
    for (auto& connection : m_connections)
        connection.disconnect();
    m_connections.clear();
    m_adapter.reset();
    m_objectManager.reset();
}

// The reference is to the live list, so adding or removing a device can invalidate elements taken
// from it.
const std::vector<BluetoothDevice>& BluetoothController::getDevices() const {
    m_devices.onReadAccess();
    return m_devices.get();
}

void BluetoothController::onConnectionReady(const Glib::RefPtr<Gio::AsyncResult>& result) {
    Tools::Log::info("onConnectionReady");
    auto connection = Gio::DBus::Connection::get_finish(result);
    if (!connection)
        return;
    Gio::DBus::ObjectManagerClient::create(
        connection, c_bluez, "/",
        guard([](BluetoothController& self, const auto& r) { self.onObjectManagerReady(r); }));
}

void BluetoothController::onObjectManagerReady(const Glib::RefPtr<Gio::AsyncResult>& result) {
    Tools::Log::info("onObjectManagerReady");
    // A failure throws and ends the chain in guard(), so the code below can rely on a valid object
    // manager.
    m_objectManager = Gio::DBus::ObjectManagerClient::create_finish(result);
    Gio::DBus::Proxy::create(
        m_objectManager->get_connection(), c_bluez, c_adapterPath, "org.bluez.Adapter1",
        guard([](BluetoothController& self, const auto& r) { self.onAdapterProxyReady(r); }));
    // The signals report only later changes, so objects already known are handled here. The main
    // loop does not run between this snapshot and the connects below, so no object falls between
    // the two.
    const auto objects = m_objectManager->get_objects();
    Tools::Log::info("objects", objects.size());
    for (const auto& object : objects)
        tryCreatingBluetoothDevice(object);
    std::weak_ptr<BluetoothController*> alive = m_alive;
    m_connections.push_back(
        m_objectManager->signal_object_added().connect([this](const Glib::RefPtr<Gio::DBus::Object>& object) {
            Tools::Log::guarded("Bluetooth object added:", [&] {
                Tools::Log::info("object_added", object->get_object_path());
                tryCreatingBluetoothDevice(object);
            });
        }));
    m_connections.push_back(m_objectManager->signal_object_removed().connect(
        [this](const Glib::RefPtr<Gio::DBus::Object>& object) {
            Tools::Log::guarded("Bluetooth object removed:", [&] {
                const std::string path = object->get_object_path();
                Tools::Log::info("object_removed", path);
                // Paths that were never listed, such as those of devices without audio, simply
                // match nothing.
                m_devices.modify([&](auto& list) {
                    list.erase(std::remove_if(list.begin(), list.end(),
                                              [&](const auto& device) { return device.objectPath == path; }),
                               list.end());
                });
            });
        }));
}

void BluetoothController::tryCreatingBluetoothDevice(const Glib::RefPtr<Gio::DBus::Object>& object) {
    const Glib::ustring path = object->get_object_path();
    Tools::Log::info("tryCreatingBluetoothDevice", path);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The adapter's own path fails it. Objects below a device pass, but their proxies lack the
    // device properties and createBluetoothDevice() turns them down.
    if (path.raw().rfind(c_devicePrefix, 0) != 0)
        return;
    // The path is captured by value, as the reply comes after this method has returned.
    Gio::DBus::Proxy::create(
        m_objectManager->get_connection(), c_bluez, path, c_deviceInterface,
        guard([path](BluetoothController& self, const auto& r) { self.onDeviceProxyReady(r, path); }));
}

void BluetoothController::onDeviceProxyReady(const Glib::RefPtr<Gio::AsyncResult>& result,
                                             const Glib::ustring& path) {
    Tools::Log::info("onDeviceProxyReady", path);
    auto proxy = Gio::DBus::Proxy::create_finish(result);
    // No device also means one that was turned down, for instance for having no audio service, so
    // the error line does not always point to a bus failure.
    if (auto device = createBluetoothDevice(proxy)) {
        Tools::Log::info("Created Bluetooth device:", path);
        m_devices.modify([&](auto& list) { list.push_back(std::move(*device)); });
    } else {
        Tools::Log::error("Failed to create Bluetooth device:", path);
    }
}

std::optional<BluetoothDevice> BluetoothController::createBluetoothDevice(
    const Glib::RefPtr<Gio::DBus::Proxy>& proxy) {
    const std::string path = proxy->get_object_path();
    Tools::Log::info("createBluetoothDevice", path);
    const auto name = cached<Glib::ustring>(proxy, "Name");
    const auto address = cached<Glib::ustring>(proxy, "Address");
    const auto uuids = cached<std::vector<Glib::ustring>>(proxy, "UUIDs");
    // The name is optional here only for the log; further down, a device without one is rejected.
    if (name)
        Tools::Log::info("Trying to create Bluetooth device:", *name);
    // The handler holds the proxy, so the proxy lives and reports as long as it stays connected.
    m_connections.push_back(proxy->signal_properties_changed().connect(
        [this, proxy, path](const Gio::DBus::Proxy::MapChangedProperties& changed,
                            const std::vector<Glib::ustring>&) {
            Tools::Log::guarded("Bluetooth properties changed:", [&] {
                for (const auto& [property, value] : changed) {
                    const bool connected = property == "Connected";
                    if (!connected && property != "Paired")
                        continue;
                    // A value of another type would make the cast below throw and so end the loop
                    // before the remaining properties.
                    if (!value.is_of_type(Glib::VARIANT_TYPE_BOOL))
                        continue;
                    const bool on = Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(value).get();
                    // Both states use 0 for yes and 1 for no, so Connected turning false stores 1.
                    // There may be no entry for the path, as the handler is connected before the
                    // device is accepted; the change is then skipped.
                    if (BluetoothDevice* device = findByPath(path))
                        (connected ? device->connectionState : device->pairingState) = on ? 0 : 1;
                }
                // Entries are written in place, not through m_devices.modify(), so the change has
                // to be announced separately. This happens once per signal, however many
                // properties it carried.
                notify();
            });
        }));
    const auto fail = [&]() -> std::optional<BluetoothDevice> {
        if (name)
            Tools::Log::info("Failed to create Bluetooth device:", *name);
        return std::nullopt;
    };
    // Absent properties and ones of an unexpected type look the same here, and either is enough to
    // leave the device out.
    if (!name || !address || !uuids)
        return fail();
    const bool audio = std::any_of(uuids->begin(), uuids->end(), [](const Glib::ustring& uuid) {
        return std::find(c_audioUuids.begin(), c_audioUuids.end(), uuid.raw()) != c_audioUuids.end();
    });
    if (!audio)
        return fail();
    Tools::Log::info("isAudioDevice", *name);
    const auto paired = cached<bool>(proxy, "Paired");
    const auto connected = cached<bool>(proxy, "Connected");
    if (!paired || !connected)
        return fail();
    // The connection state comes before the pairing state: a device that is paired but not
    // connected gets 1, then 0.
    return BluetoothDevice{path, name->raw(), address->raw(), *connected ? 0 : 1, *paired ? 0 : 1, 1};
}

void BluetoothController::onAdapterProxyReady(const Glib::RefPtr<Gio::AsyncResult>& result) {
    Tools::Log::info("onAdapterProxyReady");
    m_adapter = Gio::DBus::Proxy::create_finish(result);
    // Discovery is called on the adapter proxy, so it can start only once that has arrived.
    scanForDevices();
}

void BluetoothController::scanForDevices() {
    Tools::Log::info("scanForDevices");
    m_adapter->call("StartDiscovery", guard([](BluetoothController& self, const auto& r) {
                        self.onStartDiscoveryComplete(r);
                    }));
}

void BluetoothController::onStartDiscoveryComplete(const Glib::RefPtr<Gio::AsyncResult>& result) {
    Tools::Log::info("onStartDiscoveryComplete");
    // The reply's content is not needed, but collecting it turns a bus error into an exception,
    // which ends in guard().
    m_adapter->call_finish(result);
}

// The cast allows changes in place, which the caller then has to announce with notify(). The
// pointer holds only until the list next changes, so it must not be kept across an asynchronous
// call.
BluetoothDevice* BluetoothController::findByPath(const std::string& path) {
    auto& list = const_cast<std::vector<BluetoothDevice>&>(m_devices.get());
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& device) { return device.objectPath == path; });
    return found == list.end() ? nullptr : &*found;
}

void BluetoothController::connectToDevice(const std::string& address) {
    Tools::Log::info("connectToDevice", address);
    auto& list = const_cast<std::vector<BluetoothDevice>&>(m_devices.get());
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const auto& device) { return device.address == address; });
    // The object manager is needed for its bus connection. Readers are notified in this case as
    // well, although no entry changed.
    if (found == list.end() || !m_objectManager) {
        Tools::Log::error("Bluetooth device not found:", address);
        notify();
        return;
    }
    // This call blocks until the proxy is ready. `found` points into the list and is used
    // afterwards; with an asynchronous call the device would have to be looked up again in the
    // reply.
    auto proxy = Gio::DBus::Proxy::create_sync(m_objectManager->get_connection(), c_bluez, found->objectPath,
                                               c_deviceInterface);
    // State 1 means not paired, so pairing goes first and onPairComplete() sends the Connect. The
    // 2 stored in either branch marks an attempt under way until a reply or a property change
    // replaces it.
    if (found->pairingState == 1) {
        Tools::Log::info("pairing device", address);
        found->pairingState = 2;
        // The callback holds the proxy, which is otherwise local to this method, until the reply
        // has been read through it.
        proxy->call("Pair", guard([proxy](BluetoothController& self, const auto& r) {
                        self.onPairComplete(r, proxy);
                    }));
    } else {
        Tools::Log::info("connecting to device", address);
        found->connectionState = 2;
        proxy->call("Connect", guard([proxy](BluetoothController& self, const auto& r) {
                        self.onConnectComplete(r, proxy);
                    }));
    }
    notify();
}

void BluetoothController::onPairComplete(const Glib::RefPtr<Gio::AsyncResult>& result,
                                         const Glib::RefPtr<Gio::DBus::Proxy>& proxy) {
    Tools::Log::info("onPairComplete");
    // Caught here rather than left to guard(), so that the failure is logged; the return keeps
    // Connect from being sent to a device that did not pair.
    try {
        proxy->call_finish(result);
    } catch (const Glib::Error& e) {
        Tools::Log::error("Failed to pair Bluetooth device:", e.what());
        return;
    }
    // Looked up afresh by path, because the list may have changed while pairing ran. Connect is
    // sent even when the entry is gone, since it needs only the proxy.
    if (BluetoothDevice* device = findByPath(proxy->get_object_path())) {
        Tools::Log::info("paired device", device->address);
        device->pairingState = 0;
    }
    proxy->call("Connect", guard([proxy](BluetoothController& self, const auto& r) {
                    self.onConnectComplete(r, proxy);
                }));
    notify();
}

void BluetoothController::onConnectComplete(const Glib::RefPtr<Gio::AsyncResult>& result,
                                            const Glib::RefPtr<Gio::DBus::Proxy>& proxy) {
    Tools::Log::info("onConnectComplete");
    try {
        proxy->call_finish(result);
    } catch (const Glib::Error& e) {
        Tools::Log::error("Failed to connect to Bluetooth device:", e.what());
        return;
    }
    // The device may have been removed before the reply came, in which case there is no state to
    // update.
    if (BluetoothDevice* device = findByPath(proxy->get_object_path())) {
        device->connectionState = 0;
        // Entries are created with 1 here, and a successful Connect raises it to 2.
        device->controllerState = 2;
        Tools::Log::info("Successfully connected to Bluetooth device");
    }
    notify();
}

void BluetoothController::routeAudioToDevice(const std::string&) {}

void BluetoothController::routeAudioToDefaultOutput() {}

}  // namespace Ui
