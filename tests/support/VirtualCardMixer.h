// The virtual sound card's capture gains seen through alsa-lib on a mixer handle of the test's
// own, as another mixer program on the machine would see them.
#pragma once

#include <alsa/asoundlib.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace TestSupport {

class VirtualCardMixer {
public:
    explicit VirtualCardMixer(const std::string& card = "tavrel_virtual") {
        if (snd_mixer_open(&m_mixer, 0) < 0 || snd_mixer_attach(m_mixer, card.c_str()) < 0 ||
            snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 || snd_mixer_load(m_mixer) < 0)
            throw std::runtime_error("cannot open the mixer of " + card);
    }
    ~VirtualCardMixer() { snd_mixer_close(m_mixer); }
    VirtualCardMixer(const VirtualCardMixer&) = delete;
    VirtualCardMixer& operator=(const VirtualCardMixer&) = delete;

    // The element's capture dB (hundredths) on the given channel, after the card's pending events.
    std::optional<long> captureDb(const std::string& name,
                                  snd_mixer_selem_channel_id_t channel = SND_MIXER_SCHN_FRONT_LEFT) {
        snd_mixer_handle_events(m_mixer);
        long value = 0;
        snd_mixer_elem_t* elem = find(name);
        if (!elem || snd_mixer_selem_get_capture_dB(elem, channel, &value) < 0)
            return std::nullopt;
        return value;
    }
    void setCaptureDb(const std::string& name, long value) {
        snd_mixer_elem_t* elem = find(name);
        if (!elem || snd_mixer_selem_set_capture_dB_all(elem, value, 0) < 0)
            throw std::runtime_error("cannot set " + name);
    }

private:
    snd_mixer_elem_t* find(const std::string& name) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_name(id, name.c_str());
        return snd_mixer_find_selem(m_mixer, id);
    }

    snd_mixer_t* m_mixer = nullptr;
};

}  // namespace TestSupport
