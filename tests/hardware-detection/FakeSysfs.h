#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace TestSupport {

// A /sys/class/tty tree in a temporary directory: each tty's "device" links to an interface
// directory inside a USB device directory that holds the identification files.
class FakeSysfs {
public:
    struct Usb {
        std::string vendor = "0483\n";
        std::string product = "5740\n";
        std::string productText = "Tavrel HWUI v2\n";
    };

    std::filesystem::path ttyDir() const { return m_root / "sys/class/tty"; }

    void addTty(const std::string& name, const Usb& usb) {
        const auto device = m_root / "devices" / name;
        const auto interface = device / "1-1:1.0";
        std::filesystem::create_directories(interface);
        write(device / "idVendor", usb.vendor);
        write(device / "idProduct", usb.product);
        write(device / "product", usb.productText);
        std::filesystem::create_directories(ttyDir() / name);
        std::filesystem::create_directory_symlink(interface, ttyDir() / name / "device");
    }

    // A tty without a device link, like the virtual consoles.
    void addVirtualTty(const std::string& name) { std::filesystem::create_directories(ttyDir() / name); }

private:
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    TempDir m_root;
};

}  // namespace TestSupport
