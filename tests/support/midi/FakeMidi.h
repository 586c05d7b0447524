#pragma once

#include "midi/Platform.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

// The test's end of one opened MIDI port: a socket pair whose other end the port reads and writes.
class MidiPeer {
public:
    explicit MidiPeer(int fd);
    ~MidiPeer();
    MidiPeer(const MidiPeer&) = delete;
    MidiPeer& operator=(const MidiPeer&) = delete;

    // Bytes to the port's input.
    void write(const std::vector<std::uint8_t>& bytes);
    // Takes what the port sent so far, without waiting, into `received()`; false once the port side
    // is closed.
    bool drain();
    const std::vector<std::uint8_t>& received() const { return m_received; }
    // Runs the main loop until the port sent `count` bytes in all or the deadline passed; returns
    // everything received so far.
    const std::vector<std::uint8_t>& waitForBytes(std::size_t count, std::chrono::milliseconds deadline);
    void clearReceived() { m_received.clear(); }
    // Closes this end: the port's reads fail as after an unplug.
    void hangUp();
    // The port closed its side (drains first).
    bool portClosed();

private:
    int m_fd;
    bool m_portClosed = false;
    std::vector<std::uint8_t> m_received;
};

// Sound cards with raw MIDI devices that a test plugs in and out, a temporary device directory in
// which each plug-in and removal shows up as a file, and ports over socket pairs. Installs itself as
// the MIDI platform for its lifetime: declare it before every object that opens ports.
class FakeMidiPlatform : public Midi::Platform {
public:
    FakeMidiPlatform();
    ~FakeMidiPlatform() override;

    // `subdevices` per raw MIDI device number; a card with no devices has no ports.
    void addCard(int number, const std::string& name, const std::string& id,
                 std::map<int, int> subdevices = {{0, 1}});
    // Also hangs up every port opened on the card.
    void removeCard(int number);
    // Ports of this name fail to open (-ENODEV) until cleared.
    void failOpen(const std::string& portName, bool fail = true);

    // The test's end of the last port opened by that name ("hw:<id>,<device>,<subdevice>"), null
    // when none was opened.
    std::shared_ptr<MidiPeer> peer(const std::string& portName) const;
    int openCount(const std::string& portName) const;

    int nextCard(int card) override;
    std::unique_ptr<Control> openControl(int card) override;
    std::unique_ptr<Port> openPort(const std::string& name, int& error) override;
    std::filesystem::path deviceDirectory() override { return m_directory.path(); }

private:
    struct Card {
        std::string name;
        std::string id;
        std::map<int, int> subdevices;
    };

    TempDir m_directory;
    std::map<int, Card> m_cards;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<MidiPeer>> m_peers;
    std::map<std::string, int> m_openCounts;
    std::map<std::string, bool> m_failing;
    Midi::ScopedPlatform m_scope;
};

}  // namespace TestSupport
