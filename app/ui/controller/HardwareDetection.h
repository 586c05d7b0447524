#pragma once

#include <filesystem>
#include <string>

// Which of the three kinds of hardware the program runs on: the current USB control board, the
// older serial board (legacy) or the prototype whose board talks MIDI. Each wrapper probes once per
// process, at its first call, and answers the same afterwards, so a board plugged in later is
// only seen after a restart. Thread-safe.
namespace Ui {

bool isPrototypeWithMidiUi();
// The legacy board's device path, or empty.
const std::string& findLegacyHwUiPort();
bool isLegacyHardware();
// The legacy test comes first, so on legacy hardware the prototype probe never runs here.
bool hasFrontPanelPotis();

// Where the wrappers look. Tests point them at a fake tree before the first call; later changes
// have no effect.
struct HardwareProbes {
    std::filesystem::path ttyClassDir = "/sys/class/tty";
    std::string devicePrefix = "/dev/";
    std::string prototypeCommand = "/bin/sh -c 'aplay -l | grep MAYA44'";
};
void setHardwareProbes(HardwareProbes probes);

// The probes themselves, without storing anything.
// True when the command's exit status is 0 (on the prototype, grep found the sound card).
bool probePrototypeWithMidiUi(const std::string& command);
// The first tty whose USB device has vendor "0483", product "5740" and "HWUI" in its product
// text, as devicePrefix + the tty's name; empty when there is none. Logs one Info line when empty.
std::string probeLegacyHwUiPort(const std::filesystem::path& ttyClassDir, const std::string& devicePrefix);

}  // namespace Ui
