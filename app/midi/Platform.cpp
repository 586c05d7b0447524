/*
 * Implements the platform on alsa-lib and decides which platform is in force. `AlsaPlatform` opens
 * the handles and passes them to `AlsaControl` and `AlsaPort`, which own them and close them in
 * their destructors. A failed open becomes null and a failed walk -1, so callers handle no ALSA
 * types.
 */
#include "midi/Platform.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>

namespace Midi {
namespace {

class AlsaControl : public Platform::Control {
public:
    explicit AlsaControl(snd_ctl_t* ctl) : m_ctl(ctl) {}
    ~AlsaControl() override { snd_ctl_close(m_ctl); }

    int nextRawMidiDevice(int device) override {
        if (snd_ctl_rawmidi_next_device(m_ctl, &device) < 0)
            return -1;
        return device;
    }

    int inputSubdeviceCount(int device) override {
        snd_rawmidi_info_t* info = nullptr;
        // The info lives on this function's stack and starts zeroed; it needs no free and must not
        // outlive the call.
        snd_rawmidi_info_alloca(&info);
        snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
        snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_INPUT);
        // An info that cannot be filled keeps a subdevice count of zero.
        snd_ctl_rawmidi_info(m_ctl, info);
        return static_cast<int>(snd_rawmidi_info_get_subdevices_count(info));
    }

    Platform::CardInfo cardInfo() override {
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        snd_ctl_card_info(m_ctl, info);
        const char* name = snd_ctl_card_info_get_name(info);
        const char* id = snd_ctl_card_info_get_id(info);
        // The strings are copied here, since `name` and `id` point into `info`, which ends with
        // this stack frame.
        return {name ? name : "", id ? id : ""};
    }

private:
    snd_ctl_t* m_ctl;
};

class AlsaPort : public Platform::Port {
public:
    AlsaPort(snd_rawmidi_t* input, snd_rawmidi_t* output) : m_input(input), m_output(output) {}
    ~AlsaPort() override {
        if (m_input)
            snd_rawmidi_close(m_input);
        if (m_output)
            snd_rawmidi_close(m_output);
    }

    ssize_t read(std::uint8_t* buffer, std::size_t size) override {
        return snd_rawmidi_read(m_input, buffer, size);
    }

    ssize_t write(const std::uint8_t* buffer, std::size_t size) override {
        return snd_rawmidi_write(m_output, buffer, size);
    }

    std::vector<pollfd> inputPollDescriptors() override {
        const int count = snd_rawmidi_poll_descriptors_count(m_input);
        std::vector<pollfd> descriptors(static_cast<std::size_t>(count > 0 ? count : 0));
        if (count > 0) {
            const int filled =
                snd_rawmidi_poll_descriptors(m_input, descriptors.data(), static_cast<unsigned>(count));
            // Entries that were counted but not filled are cut off: a zeroed descriptor would make
            // the caller poll file descriptor 0.
            descriptors.resize(static_cast<std::size_t>(filled > 0 ? filled : 0));
        }
        return descriptors;
    }

private:
    snd_rawmidi_t* m_input;
    snd_rawmidi_t* m_output;
};

class AlsaPlatform : public Platform {
public:
    int nextCard(int card) override {
        if (snd_card_next(&card) < 0)
            return -1;
        return card;
    }

    std::unique_ptr<Control> openControl(int card) override {
        char name[32];
        // An int takes at most 11 characters, so "hw:" and the number need no more than 15 bytes
        // with the terminator.
        std::snprintf(name, sizeof name, "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, name, 0) < 0)
            return nullptr;
        return std::make_unique<AlsaControl>(ctl);
    }

    std::unique_ptr<Port> openPort(const std::string& name, int& error) override {
        snd_rawmidi_t* input = nullptr;
        snd_rawmidi_t* output = nullptr;
        error = snd_rawmidi_open(&input, &output, name.c_str(), SND_RAWMIDI_NONBLOCK);
        if (error < 0)
            return nullptr;
        return std::make_unique<AlsaPort>(input, output);
    }

    std::filesystem::path deviceDirectory() override { return "/dev/snd"; }
};

AlsaPlatform s_alsa;
// Null means alsa-lib is in force. This is a plain pointer without a lock, so it must not change
// while another thread calls `platform()`.
Platform* s_override = nullptr;
}  // namespace

Platform& platform() {
    return s_override ? *s_override : static_cast<Platform&>(s_alsa);
}

// Remembers the override it replaces, so scopes nest when they end in reverse order: B inside A
// puts A back, and the end of A puts null back.
ScopedPlatform::ScopedPlatform(Platform& platform) : m_previous(s_override) {
    s_override = &platform;
}

ScopedPlatform::~ScopedPlatform() {
    s_override = m_previous;
}

}  // namespace Midi
