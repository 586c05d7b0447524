/*
 * Carries gain values both ways between the program's settings and a sound card's mixer, using
 * alsa-lib for the card and the GLib main loop for wake-ups. From the card, a readable descriptor
 * leads through onFdReady and handleEvents to alsa-lib's element callback, then to
 * onElementChanged, which stores the value as a setting. Towards the card, a computation reads the
 * settings, limits them to the range of each element and writes them. Both directions share one
 * table of element names and setting ids. Opening the card either succeeds completely or throws,
 * and create turns such an exception into a null pointer.
 */
#include "audio/AlsaControlGlue.h"

#include "Dependencies.h"
#include "core/Tavrel.h"
#include "reactive/Deferrer.h"
#include "tools/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <variant>

namespace Core {
namespace {

struct GainControl {
    const char* elementName;
    SettingParameterId setting;
};

// Both directions loop over this table, so an added row is handled in each of them. The names must
// equal the card's element names exactly, including case and spaces.
constexpr GainControl s_gainControls[] = {
    {"Line In Gain", SettingParameterId::LineInGain},
    {"Guitar Gain", SettingParameterId::GuitarGain},
    {"Microphone Gain", SettingParameterId::MicrophoneGain},
};

// Treats every nonzero result as failure, so it suits only calls that return exactly 0 on success;
// one that returns a positive count would throw here.
void checkAlsa(int result, const char* call) {
    if (result != 0) {
        const char* text = snd_strerror(result);
        Tools::Log::warning("Alsa Error:", call, "throws error:", text);
        throw std::runtime_error(text);
    }
}

// The id is allocated on this function's stack and is gone after the return; the element found
// belongs to the mixer and must not be freed. Index 0 picks the first of several elements with the
// same name.
snd_mixer_elem_t* findSimpleElement(snd_mixer_t* mixer, const std::string& name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name.c_str());
    return snd_mixer_find_selem(mixer, id);
}

// The element's dB range through the capture or the playback query; none without the element or
// when ALSA reports an error.
std::optional<MixerCard::Range> getDbRange(snd_mixer_elem_t* elem,
                                           int (*query)(snd_mixer_elem_t*, long*, long*)) {
    MixerCard::Range range;
    if (!elem || query(elem, &range.min, &range.max) != 0)
        return std::nullopt;
    return range;
}

}  // namespace

AlsaMixerCard::AlsaMixerCard(const std::string& cardName) {
    try {
        // Non-blocking mode matters to handleEvents, which reads until nothing is pending: a
        // blocking handle would make its last read wait and hold up the main loop.
        checkAlsa(snd_ctl_open(&m_ctl, cardName.c_str(), SND_CTL_NONBLOCK), "snd_ctl_open");
        checkAlsa(snd_ctl_subscribe_events(m_ctl, 1), "snd_ctl_subscribe_events");
        checkAlsa(snd_mixer_open(&m_mixer, 1), "snd_mixer_open");
        checkAlsa(snd_mixer_attach(m_mixer, cardName.c_str()), "snd_mixer_attach");
        // The simple element class has to be registered before the load, which creates the
        // elements that the lookups by name search.
        checkAlsa(snd_mixer_selem_register(m_mixer, nullptr, nullptr), "snd_mixer_selem_register");
        checkAlsa(snd_mixer_load(m_mixer), "snd_mixer_load");
    } catch (...) {
        // The destructor does not run for a half-built object: close what was opened here.
        if (m_mixer)
            snd_mixer_close(m_mixer);
        if (m_ctl)
            snd_ctl_close(m_ctl);
        throw;
    }
    snd_mixer_set_callback_private(m_mixer, this);
    snd_mixer_set_callback(m_mixer, &AlsaMixerCard::onMixerEvent);
    // These elements were created by the load, before the mixer callback was set, so they get
    // their callback here; onMixerEvent does the same for elements added later.
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(m_mixer); elem; elem = snd_mixer_elem_next(elem))
        setupElemCallback(elem, this);
}

AlsaMixerCard::~AlsaMixerCard() {
    // Closing the mixer removes every element through its callback; the glue is going too.
    m_elementChanged = nullptr;
    if (m_mixer)
        snd_mixer_close(m_mixer);
    m_mixer = nullptr;
    if (m_ctl)
        snd_ctl_close(m_ctl);
    m_ctl = nullptr;
}

bool AlsaMixerCard::hasElement(const std::string& name) {
    return findSimpleElement(m_mixer, name) != nullptr;
}

std::optional<MixerCard::Range> AlsaMixerCard::getCaptureDbRange(const std::string& name) {
    return getDbRange(findSimpleElement(m_mixer, name), snd_mixer_selem_get_capture_dB_range);
}

std::optional<long> AlsaMixerCard::getCaptureDb(const std::string& name) {
    snd_mixer_elem_t* elem = findSimpleElement(m_mixer, name);
    if (!elem)
        return std::nullopt;
    // The first channel that exists and can be read stands for the whole element: with left at
    // 1200 and right at 900, the result is 1200.
    for (snd_mixer_selem_channel_id_t channel :
         {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT, SND_MIXER_SCHN_MONO}) {
        long value = 0;
        if (snd_mixer_selem_has_capture_channel(elem, channel) &&
            snd_mixer_selem_get_capture_dB(elem, channel, &value) == 0)
            return value;
    }
    return std::nullopt;
}

void AlsaMixerCard::setCaptureDb(const std::string& name, long value) {
    if (snd_mixer_elem_t* elem = findSimpleElement(m_mixer, name))
        snd_mixer_selem_set_capture_dB_all(elem, value, 0);
}

std::optional<MixerCard::Range> AlsaMixerCard::getPlaybackDbRange(const std::string& name) {
    return getDbRange(findSimpleElement(m_mixer, name), snd_mixer_selem_get_playback_dB_range);
}

void AlsaMixerCard::setPlaybackDb(const std::string& name, long value) {
    if (snd_mixer_elem_t* elem = findSimpleElement(m_mixer, name))
        snd_mixer_selem_set_playback_dB_all(elem, value, 0);
}

int AlsaMixerCard::pollDescriptor() {
    pollfd descriptor{};
    // Anything but exactly one descriptor gives -1, which makes the glue's constructor install no
    // watch.
    descriptor.fd = -1;
    if (snd_ctl_poll_descriptors(m_ctl, &descriptor, 1) != 1)
        return -1;
    return descriptor.fd;
}

// The event read from the control handle serves only as a wake-up and its content is ignored. The
// mixer has its own handle, and processing its events calls onElemEvent before this returns. The
// control handle must be emptied, or its descriptor would stay readable and wake the main loop
// again at once.
void AlsaMixerCard::handleEvents() {
    snd_ctl_event_t* event = nullptr;
    snd_ctl_event_alloca(&event);
    while (snd_ctl_read(m_ctl, event) > 0)
        snd_mixer_handle_events(m_mixer);
}

int AlsaMixerCard::onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem) {
    if (mask & SND_CTL_EVENT_MASK_ADD)
        setupElemCallback(elem, static_cast<AlsaMixerCard*>(snd_mixer_get_callback_private(mixer)));
    return 0;
}

// The removal mask has all bits set, so it is compared for equality; a bit test would also match
// ordinary value changes.
int AlsaMixerCard::onElemEvent(snd_mixer_elem_t* elem, unsigned int mask) {
    // A removed element (the card going, the mixer closing) has no value left to read.
    if (mask == SND_CTL_EVENT_MASK_REMOVE)
        return 0;
    auto* card = static_cast<AlsaMixerCard*>(snd_mixer_elem_get_callback_private(elem));
    const char* name = snd_mixer_selem_get_name(elem);
    if (!card || !name || !card->m_elementChanged)
        return 0;
    // The caller is C code in alsa-lib, which an exception must not unwind through, so failures
    // end here as log lines.
    try {
        card->m_elementChanged(name);
    } catch (const std::exception& e) {
        Tools::Log::error("Mixer event failed:", e.what());
    } catch (...) {
        Tools::Log::error("Mixer event failed.");
    }
    return 0;
}

void AlsaMixerCard::setupElemCallback(snd_mixer_elem_t* elem, AlsaMixerCard* card) {
    snd_mixer_elem_set_callback_private(elem, card);
    snd_mixer_elem_set_callback(elem, &AlsaMixerCard::onElemEvent);
}

AlsaControlGlue::AlsaControlGlue(Dependencies& dependencies, const std::string& cardName)
    : AlsaControlGlue(dependencies, std::make_unique<AlsaMixerCard>(cardName)) {}

AlsaControlGlue::AlsaControlGlue(Dependencies& dependencies, std::unique_ptr<MixerCard> card)
    : m_dependencies(dependencies), m_card(std::move(card)) {
    m_card->setElementChanged([this](const char* name) { onElementChanged(name); });

    if (m_card->hasElement("PCM")) {
        // A range of -5000 to 400 gives 0, while one ending at -300 gives -300.
        if (auto range = m_card->getPlaybackDbRange("PCM"))
            m_card->setPlaybackDb("PCM", std::min(0L, range->max));
    }

    // Without a descriptor m_watchId stays 0 and card changes go unnoticed, but settings are still
    // written to the card.
    if (const int fd = m_card->pollDescriptor(); fd >= 0) {
        GIOChannel* channel = g_io_channel_unix_new(fd);
        m_watchId = g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP),
                                   &AlsaControlGlue::onFdReady, this);
        // The watch holds its own reference to the channel, so this drops only the local one.
        // Releasing the channel does not close the descriptor, which remains the card's.
        g_io_channel_unref(channel);
    }

    m_computations.add([this] {
        Api::Interface& core = *m_dependencies.getCore();
        // Each run visits the whole table, skipping elements that are absent or have no dB range.
        for (const GainControl& control : s_gainControls) {
            if (!m_card->hasElement(control.elementName))
                continue;
            const auto range = m_card->getCaptureDbRange(control.elementName);
            if (!range)
                continue;
            const float setting = std::get<float>(core.getParameter(control.setting));
            // Converts decibels to hundredths, then limits them: 12.5 becomes 1250, and a card
            // whose maximum is 1000 gets 1000.
            long value = std::lroundf(setting * 100.0f);
            value = std::max(value, range->min);
            value = std::min(value, range->max);
            m_card->setCaptureDb(control.elementName, value);
        }
    });
}

AlsaControlGlue::~AlsaControlGlue() {
    // The watch goes before the card, because its callback uses m_card and its descriptor belongs
    // to the card's control handle.
    if (m_watchId != 0) {
        g_source_remove(m_watchId);
        m_watchId = 0;
    }
    m_card.reset();
}

std::unique_ptr<AlsaControlGlue> AlsaControlGlue::create(Dependencies& dependencies,
                                                         const std::string& cardName) {
    try {
        return std::make_unique<AlsaControlGlue>(dependencies, cardName);
    } catch (const std::exception& e) {
        Tools::Log::error("Error initializing alsa control glue:", e.what());
    }
    return nullptr;
}

// Returning TRUE keeps the watch installed even after a failed event, so m_watchId stays valid for
// the destructor to remove.
gboolean AlsaControlGlue::onFdReady(GIOChannel*, GIOCondition condition, gpointer self) {
    if (!(condition & G_IO_IN))
        return TRUE;
    try {
        Reactive::Deferrer scope;
        static_cast<AlsaControlGlue*>(self)->m_card->handleEvents();
    } catch (const std::exception& e) {
        Tools::Log::error("Mixer event failed:", e.what());
    } catch (...) {
        Tools::Log::error("Mixer event failed.");
    }
    return TRUE;
}

void AlsaControlGlue::onElementChanged(const char* name) {
    const std::size_t length = std::strlen(name);
    for (const GainControl& control : s_gainControls) {
        // Comparing lengths first keeps memcmp within both strings: "Guitar" (6) is rejected
        // against "Guitar Gain" (11) without comparing bytes.
        if (length != std::strlen(control.elementName) || std::memcmp(name, control.elementName, length) != 0)
            continue;
        // The reverse of the conversion in the constructor: 1250 is stored as 12.5. If no channel
        // can be read, the setting keeps its value.
        if (auto value = m_card->getCaptureDb(control.elementName))
            m_dependencies.getCore()->setParameter(control.setting, float(*value) / 100.0f);
        return;
    }
}

}  // namespace Core
