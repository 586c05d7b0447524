#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct pollfd;

namespace Midi {

// The ALSA calls the MIDI code makes, behind one seam: the card walk of the port monitor and the raw
// MIDI ports. The program uses alsa-lib; tests install a platform of their own (cards they plug in
// and out, ports whose other end they hold) with ScopedPlatform, so the monitor's directory watch,
// the input threads, their polls and the callbacks all run as they do on the device.
class Platform {
public:
    struct CardInfo {
        std::string name;
        std::string id;
    };

    // The control interface of one card, open.
    class Control {
    public:
        virtual ~Control() = default;
        // The raw MIDI device after `device` (start with -1); negative when there is none or the
        // walk failed.
        virtual int nextRawMidiDevice(int device) = 0;
        // The number of input subdevices of a device; 0 when its information cannot be read.
        virtual int inputSubdeviceCount(int device) = 0;
        virtual CardInfo cardInfo() = 0;
    };

    // One raw MIDI port, open for input and output, both non-blocking. Reading and writing may run
    // on two threads at once; everything else on the owner's thread.
    class Port {
    public:
        virtual ~Port() = default;
        // Bytes read, or a negative error number (-EAGAIN: nothing to read now).
        virtual ssize_t read(std::uint8_t* buffer, std::size_t size) = 0;
        // Bytes written, or a negative error number.
        virtual ssize_t write(const std::uint8_t* buffer, std::size_t size) = 0;
        // The input side's poll descriptors.
        virtual std::vector<pollfd> inputPollDescriptors() = 0;
    };

    virtual ~Platform() = default;

    // The card after `card` (start with -1); negative when there is none.
    virtual int nextCard(int card) = 0;
    // Null when the card's control cannot be opened.
    virtual std::unique_ptr<Control> openControl(int card) = 0;
    // Opens a port by its ALSA name ("hw:<card id>,<device>,<subdevice>") in both directions; on
    // failure returns null and sets `error` to the negative error number.
    virtual std::unique_ptr<Port> openPort(const std::string& name, int& error) = 0;
    // The directory where MIDI device nodes come and go.
    virtual std::filesystem::path deviceDirectory() = 0;
};

// The platform in force: the one a ScopedPlatform installed, else alsa-lib's. Main thread.
Platform& platform();

// Installs a platform for its own lifetime (tests). Not nested across threads; objects that opened
// ports through it must be gone before it is.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& platform);
    ~ScopedPlatform();

    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* m_previous;
};

}  // namespace Midi
