/*
 * Plays MIDI hardware for tests: cards are map entries with matching node files in a folder, and
 * an open port is a connected pair of Unix sockets. openPort gives one end to the caller as a
 * FakePort and keeps the other as a MidiPeer under the port's name, so bytes written on one side
 * arrive on the other. Closing the peer's end plays an unplugged device. A test adds a card before
 * its ports are opened, and finds a peer only after an opening succeeded. Ports report failures as
 * negative errno values, while MidiPeer::write throws.
 */
#include "support/midi/FakeMidi.h"

#include "support/MainLoop.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace TestSupport {
namespace {
// The form of ALSA's raw MIDI node names: card 1, device 0 gives "midiC1D0".
std::string nodeName(int card, int device) {
    return "midiC" + std::to_string(card) + "D" + std::to_string(device);
}

class FakePort : public Midi::Platform::Port {
public:
    explicit FakePort(int fd) : m_fd(fd) {}
    // Closing this end is what the peer's drain later sees as the end of the stream.
    ~FakePort() override { ::close(m_fd); }

    // Never waits: with nothing to read it returns -EAGAIN. The size check below is needed because
    // a read of 0 bytes also returns 0 on an open socket.
    ssize_t read(std::uint8_t* buffer, std::size_t size) override {
        const ssize_t n = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (n < 0)
            return -errno;
        // The other end is gone: what ALSA reports for an unplugged device.
        if (n == 0 && size > 0)
            return -ENODEV;
        return n;
    }

    ssize_t write(const std::uint8_t* buffer, std::size_t size) override {
        // MSG_NOSIGNAL turns a write to a closed peer into -EPIPE; without it SIGPIPE would end
        // the test program. The count returned may be smaller than `size`.
        const ssize_t n = ::send(m_fd, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n < 0 ? -errno : n;
    }

    // A socket whose other end has closed also polls as readable, so a polling reader wakes up and
    // gets the -ENODEV from read.
    std::vector<pollfd> inputPollDescriptors() override { return {pollfd{m_fd, POLLIN, 0}}; }

private:
    int m_fd;
};

class FakeControl : public Midi::Platform::Control {
public:
    FakeControl(std::string name, std::string id, std::map<int, int> subdevices)
        : m_name(std::move(name)), m_id(std::move(id)), m_subdevices(std::move(subdevices)) {}

    // Passing -1 starts the walk and a result of -1 ends it. With devices 0 and 2, the calls give
    // 0 for -1, 2 for 0 and -1 for 2.
    int nextRawMidiDevice(int device) override {
        const auto next = m_subdevices.upper_bound(device);
        return next == m_subdevices.end() ? -1 : next->first;
    }
    int inputSubdeviceCount(int device) override {
        const auto found = m_subdevices.find(device);
        return found == m_subdevices.end() ? 0 : found->second;
    }
    Midi::Platform::CardInfo cardInfo() override { return {m_name, m_id}; }

private:
    std::string m_name;
    std::string m_id;
    std::map<int, int> m_subdevices;
};
}  // namespace

MidiPeer::MidiPeer(int fd) : m_fd(fd) {}

MidiPeer::~MidiPeer() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Unlike the port's write this one may block while the socket is full, so a short count is treated
// as a failure.
void MidiPeer::write(const std::vector<std::uint8_t>& bytes) {
    if (m_fd < 0 ||
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("MidiPeer: could not write to the port");
}

// Reads until the socket is empty or closed. The result tells whether the port is still open, not
// whether bytes came; after hangUp it is false.
bool MidiPeer::drain() {
    if (m_fd < 0)
        return false;
    std::uint8_t buffer[256];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_received.insert(m_received.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0)
            m_portClosed = true;
        break;
    }
    return !m_portClosed;
}

// `count` is compared with all of m_received, bytes from earlier drains included: with 3 held,
// waiting for 3 more takes a count of 6.
const std::vector<std::uint8_t>& MidiPeer::waitForBytes(std::size_t count,
                                                        std::chrono::milliseconds deadline) {
    runMainLoopUntil(
        [&] {
            drain();
            return m_received.size() >= count;
        },
        deadline);
    return m_received;
}

void MidiPeer::hangUp() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Keeps the destructor from closing the descriptor a second time and makes later writes throw.
    m_fd = -1;
}

bool MidiPeer::portClosed() {
    // The end of the stream shows only once the bytes before it have been read, so the flag is
    // brought up to date first.
    drain();
    return m_portClosed;
}

FakeMidiPlatform::FakeMidiPlatform() : m_scope(*this) {}

FakeMidiPlatform::~FakeMidiPlatform() = default;

void FakeMidiPlatform::addCard(int number, const std::string& name, const std::string& id,
                               std::map<int, int> subdevices) {
    m_cards[number] = Card{name, id, subdevices};
    for (const auto& [device, count] : subdevices)
        std::ofstream(m_directory / nodeName(number, device)) << "";
}

void FakeMidiPlatform::removeCard(int number) {
    const auto found = m_cards.find(number);
    if (found == m_cards.end())
        return;
    // Built before the erase below, which invalidates `found`. The closing comma keeps id "A" from
    // matching the ports of a card "AB".
    const std::string prefix = "hw:" + found->second.id + ",";
    for (const auto& [device, count] : found->second.subdevices)
        std::filesystem::remove(m_directory / nodeName(number, device));
    m_cards.erase(found);
    std::lock_guard lock(m_mutex);
    for (auto& [name, peer] : m_peers)
        if (name.rfind(prefix, 0) == 0)
            peer->hangUp();
}

// Affects later openings only; a port already open keeps working.
void FakeMidiPlatform::failOpen(const std::string& portName, bool fail) {
    std::lock_guard lock(m_mutex);
    m_failing[portName] = fail;
}

std::shared_ptr<MidiPeer> FakeMidiPlatform::peer(const std::string& portName) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_peers.find(portName);
    return found == m_peers.end() ? nullptr : found->second;
}

int FakeMidiPlatform::openCount(const std::string& portName) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_openCounts.find(portName);
    return found == m_openCounts.end() ? 0 : found->second;
}

int FakeMidiPlatform::nextCard(int card) {
    const auto next = m_cards.upper_bound(card);
    return next == m_cards.end() ? -1 : next->first;
}

std::unique_ptr<Midi::Platform::Control> FakeMidiPlatform::openControl(int card) {
    const auto found = m_cards.find(card);
    if (found == m_cards.end())
        return nullptr;
    // The control gets copies, so it goes on describing the card after removeCard.
    return std::make_unique<FakeControl>(found->second.name, found->second.id, found->second.subdevices);
}

std::unique_ptr<Midi::Platform::Port> FakeMidiPlatform::openPort(const std::string& name, int& error) {
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so refused attempts are included in openCount.
    ++m_openCounts[name];
    bool present = false;
    for (const auto& [number, card] : m_cards) {
        // A card "Synth" with two subdevices on device 0 offers "hw:Synth,0,0" and "hw:Synth,0,1";
        // other names are refused.
        for (const auto& [device, count] : card.subdevices)
            for (int sub = 0; sub < count; ++sub)
                present |= name == "hw:" + card.id + "," + std::to_string(device) + "," + std::to_string(sub);
    }
    if (!present || m_failing[name]) {
        error = -ENODEV;
        return nullptr;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        error = -errno;
        return nullptr;
    }
    // Opening a name again replaces its peer. A test that kept the earlier pointer still holds the
    // old connection and must call peer() for the new one.
    m_peers[name] = std::make_shared<MidiPeer>(fds[1]);
    return std::make_unique<FakePort>(fds[0]);
}

}  // namespace TestSupport
