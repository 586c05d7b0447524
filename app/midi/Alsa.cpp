/*
 * Opens a raw MIDI port, sends bytes through it and hands incoming messages to a callback. A
 * dedicated input thread sleeps in poll, reads single bytes and feeds them to a parser, so the
 * callback runs on that thread. The destructor stops the thread through a stop token plus a
 * cancellable whose descriptor is polled too.
 */
#include "midi/Alsa.h"

#include "midi/Parser.h"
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
        // Without a port no thread starts, so both sends return false and the destructor skips the
        // join.
        return;
    }
    m_inputThread = std::jthread([this](std::stop_token token) { processInput(token); });
}

Alsa::~Alsa() {
    if (m_inputThread.joinable()) {
        // The stop request comes before the wake-up, so the thread finds it set once poll returns;
        // the port and callback must outlive the join because the thread uses both.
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
    // True only if exactly three bytes were written; a short write is not retried.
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
    // Added last, so indices below portDescriptors remain the port's own.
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
                // Nothing more to read for now: back to poll, with the parser keeping a partly
                // received message.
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
