#include "midi/Alsa.h"

#include "tools/Log.h"

#include <alsa/asoundlib.h>
#include <giomm/init.h>
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace Midi {
namespace {
// alsa-lib's byte-to-event parser and its way back, which together cut a byte stream into whole
// messages: running status expanded, real-time bytes passed at once, long SysEx dropped.
class Parser {
public:
    Parser() {
        if (snd_midi_event_new(128, &m_encoder) < 0)
            m_encoder = nullptr;
        if (snd_midi_event_new(128, &m_decoder) < 0)
            m_decoder = nullptr;
        if (m_decoder)
            snd_midi_event_no_status(m_decoder, 1);
    }
    ~Parser() {
        if (m_encoder)
            snd_midi_event_free(m_encoder);
        if (m_decoder)
            snd_midi_event_free(m_decoder);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool valid() const { return m_encoder && m_decoder; }

    // True when `byte` completed a message, which is then in `message`.
    bool feed(std::uint8_t byte, Alsa::Message& message) {
        snd_seq_event_t event;
        if (snd_midi_event_encode_byte(m_encoder, byte, &event) != 1 || event.type == SND_SEQ_EVENT_NONE)
            return false;
        message = {};
        const long length =
            snd_midi_event_decode(m_decoder, message.data(), static_cast<long>(message.size()), &event);
        return length >= 1 && length <= 3;
    }

private:
    snd_midi_event_t* m_encoder = nullptr;
    snd_midi_event_t* m_decoder = nullptr;
};
}  // namespace

namespace {
Glib::RefPtr<Gio::Cancellable> createWakeUp() {
    Gio::init();  // idempotent; the wrappers need it before the first object
    return Gio::Cancellable::create();
}
}  // namespace

Alsa::Alsa(const Monitor::Entry& entry, Callback callback)
    : m_callback(std::move(callback)), m_wakeUp(createWakeUp()) {
    int error = 0;
    m_port = platform().openPort(portName(entry), error);
    if (!m_port) {
        std::cerr << "Alsa Midi Error: "
                  << "snd_rawmidi_open(&m_input, &m_output, txt, SND_RAWMIDI_NONBLOCK)"
                  << " throws error: " << snd_strerror(error) << std::endl;
        return;
    }
    m_inputThread = std::jthread([this](std::stop_token token) { processInput(token); });
}

Alsa::~Alsa() {
    if (m_inputThread.joinable()) {
        m_inputThread.request_stop();
        m_wakeUp->cancel();
        m_inputThread.join();
        m_wakeUp->release_fd();
    }
    m_port.reset();
    m_wakeUp.reset();
    m_callback = nullptr;
}

bool Alsa::send(const Message& message) {
    return m_port && m_port->write(message.data(), message.size()) == 3;
}

bool Alsa::send(const std::uint8_t& byte) {
    return m_port && m_port->write(&byte, 1) == 1;
}

void Alsa::processInput(const std::stop_token& token) {
    pthread_setname_np(pthread_self(), "MidiIn");
    Parser parser;
    if (!parser.valid())
        return;
    std::vector<pollfd> descriptors = m_port->inputPollDescriptors();
    const std::size_t portDescriptors = descriptors.size();
    descriptors.push_back(pollfd{m_wakeUp->get_fd(), POLLIN, 0});

    Message message{};
    while (!token.stop_requested()) {
        if (poll(descriptors.data(), descriptors.size(), -1) <= 0)
            return;
        for (std::size_t i = 0; i < portDescriptors; ++i) {
            // The device went away and nothing is left to read: polling again would only spin.
            const short revents = descriptors[i].revents;
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) && !(revents & POLLIN))
                return;
        }
        while (!token.stop_requested()) {
            std::uint8_t byte = 0;
            const ssize_t read = m_port->read(&byte, 1);
            if (read == 0)
                continue;
            if (read < 0) {
                if (read == -EAGAIN || read == -EWOULDBLOCK || read == -EINTR)
                    break;
                return;
            }
            if (parser.feed(byte, message)) {
                Tools::Log::guarded("Midi input:", [&] { m_callback(message); });
                break;
            }
        }
    }
}

}  // namespace Midi
