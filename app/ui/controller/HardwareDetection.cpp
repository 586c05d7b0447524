/*
 * Tells the hardware apart by scanning tty entries for a USB device with matching identity files
 * and by running a shell command. The probe functions take their inputs as arguments and store
 * nothing; the wrappers feed them the shared settings and keep the first answer in function-local
 * statics. Replacement settings must therefore be set before a wrapper first runs.
 */
#include "ui/controller/HardwareDetection.h"

#include "tools/Log.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace Ui {

namespace {
std::mutex s_probesMutex;
HardwareProbes s_probes;

// Returns a copy, so the lock is released before a slow scan or command starts.
HardwareProbes probes() {
    std::lock_guard lock(s_probesMutex);
    return s_probes;
}

// Reading by line drops the trailing newline, which the exact ID comparisons need; an unreadable
// file gives an empty string and matches nothing.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

bool isLegacyBoard(const std::filesystem::path& ttyEntry) {
    std::error_code error;
    const auto link = ttyEntry / "device";
    if (!std::filesystem::exists(link, error))
        return false;
    // The resolved link names a USB interface, such as 1-1:1.0; its parent, 1-1, holds the ID
    // files.
    const auto usbDevice = std::filesystem::canonical(link, error).parent_path();
    if (error || usbDevice.empty())
        return false;
    return firstLine(usbDevice / "idVendor") == "0483" && firstLine(usbDevice / "idProduct") == "5740" &&
           firstLine(usbDevice / "product").find("HWUI") != std::string::npos;
}
}  // namespace

void setHardwareProbes(HardwareProbes replacement) {
    std::lock_guard lock(s_probesMutex);
    s_probes = std::move(replacement);
}

bool probePrototypeWithMidiUi(const std::string& command) {
    // Blocks until the command ends; a shell that cannot be started also counts as false.
    return std::system(command.c_str()) == 0;
}

std::string probeLegacyHwUiPort(const std::filesystem::path& ttyClassDir, const std::string& devicePrefix) {
    std::string port;
    try {
        std::error_code error;
        // A missing directory yields no entries; a failure while advancing throws.
        for (std::filesystem::directory_iterator it(ttyClassDir, error), end; it != end; ++it) {
            if (isLegacyBoard(it->path())) {
                port = devicePrefix + it->path().filename().string();
                break;
            }
        }
    } catch (const std::filesystem::filesystem_error& e) {
        Tools::Log::error("Scanning for a legacy hardware UI failed: ", e.what());
    }
    if (port.empty())
        Tools::Log::info("No legacy hardware UI on the bus, running as current hardware");
    return port;
}

bool isPrototypeWithMidiUi() {
    static const bool prototype = probePrototypeWithMidiUi(probes().prototypeCommand);
    return prototype;
}

const std::string& findLegacyHwUiPort() {
    static const std::string port = [] {
        const HardwareProbes p = probes();
        return probeLegacyHwUiPort(p.ttyClassDir, p.devicePrefix);
    }();
    return port;
}

bool isLegacyHardware() {
    return !findLegacyHwUiPort().empty();
}

// A prototype command that fails for whatever reason counts as having the pots.
bool hasFrontPanelPotis() {
    if (isLegacyHardware())
        return false;
    return !isPrototypeWithMidiUi();
}

}  // namespace Ui
