/*
 * Joins two sources into what the settings screen shows: the ports that the monitor reports, kept
 * in m_devices, and the clock-sync settings, which live in the core. The monitor's callbacks add
 * and remove list entries, and getMidiDevices() marks the selected one from the core's setting at
 * each call. The selecting, mode and transport methods only write core parameters, each inside a
 * Deferrer scope, and keep no copy here.
 */
#include "ui/controller/MidiController.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "reactive/Deferrer.h"

#include <algorithm>
#include <chrono>

namespace Ui {
namespace {
using Setting = Core::SettingParameterId;
using Global = Core::GlobalParameterId;
}  // namespace

MidiController::MidiController(Dependencies& dependencies) : m_dependencies(dependencies) {
    // The callbacks capture this and write m_devices, which is declared before the monitor and so
    // already exists when they first run.
    m_monitor = std::make_unique<Midi::Monitor>([this](const Midi::Monitor::Entry& e) { onDeviceFound(e); },
                                                [this](const Midi::Monitor::Entry& e) { onDeviceLost(e); });
    m_monitor->start();
}

// Members are destroyed in reverse order, so the monitor goes before the list that its callbacks
// write. Defining the destructor here changes nothing about that order.
MidiController::~MidiController() = default;

void MidiController::onDeviceFound(const Midi::Monitor::Entry& entry) {
    // The MIDI board's port is never offered for clock sync.
    if (entry.id == m_dependencies.getMidiUiDeviceId())
        return;
    // The flag is stored as false for every port; getMidiDevices() works it out on a copy.
    m_devices.modify([&](std::vector<Entry>& devices) { devices.push_back(Entry{entry, false}); });
}

void MidiController::onDeviceLost(const Midi::Monitor::Entry& entry) {
    m_devices.modify([&](std::vector<Entry>& devices) {
        // Compares only the monitor's part of the entry, as the monitor knows nothing of the
        // selected flag. A port that was never listed, such as the MIDI board's, finds no match
        // and is passed over.
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const Entry& listed) {
            return static_cast<const Midi::Monitor::Entry&>(listed) == entry;
        });
        if (found != devices.end())
            devices.erase(found);
    });
}

std::vector<MidiController::Entry> MidiController::getMidiDevices() {
    std::vector<Entry> devices = m_devices.get();
    Core::Api::Interface& core = *m_dependencies.getCoreApi();
    for (auto& entry : devices) {
        const auto device = std::get<Core::MidiClockPort>(core.getParameter(Setting::ClockSyncDevice));
        // Card, device and subdevice must all match; with no device set, the first test fails and
        // no entry is selected. A selected port that is unplugged stays in the setting, so it is
        // marked again when it returns under the same numbers.
        entry.selected = device && std::get<0>(*device) == entry.card &&
                         std::get<1>(*device) == entry.device && std::get<2>(*device) == entry.subdevice;
    }
    return devices;
}

void MidiController::selectDevice(const Entry& entry) {
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->setParameter(
        Setting::ClockSyncDevice,
        Core::MidiClockPort(std::make_tuple(entry.card, entry.device, entry.subdevice)));
}

void MidiController::deselectDevice() {
    Reactive::Deferrer scope;
    // Writes a port that holds no device, which leaves every entry of getMidiDevices() unselected.
    m_dependencies.getCoreApi()->setParameter(Setting::ClockSyncDevice, Core::MidiClockPort());
}

Core::ClockSync MidiController::getClockSync() const {
    return std::get<Core::ClockSync>(m_dependencies.getCoreApi()->getParameter(Setting::ClockSyncMode));
}

void MidiController::setClockSync(Core::ClockSync mode) {
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->setParameter(Setting::ClockSyncMode, mode);
}

void MidiController::start() {
    Reactive::Deferrer scope;
    Core::Api::Interface& core = *m_dependencies.getCoreApi();
    core.setParameter(Global::Transport, Core::TransportState::Running);
    // Written on every call, so a start while the transport already runs still moves the first tap
    // to now.
    core.setParameter(Global::FirstTap, std::optional<Core::TimePoint>(std::chrono::system_clock::now()));
}

void MidiController::stop() {
    Reactive::Deferrer scope;
    m_dependencies.getCoreApi()->setParameter(Global::Transport, Core::TransportState::Stopped);
}
}  // namespace Ui
