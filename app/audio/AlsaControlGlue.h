#pragma once

#include "reactive/Computations.h"

#include <alsa/asoundlib.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Dependencies;

namespace Core {

// The sound card's mixer as the glue uses it. Values are ALSA's dB unit, hundredths of a decibel.
// `AlsaMixerCard` is the real card; tests put a scripted card in its place.
class MixerCard {
public:
    struct Range {
        long min = 0;
        long max = 0;
    };
    // Called with the name of a simple element the card reports as changed (or added).
    using ElementChanged = std::function<void(const char* name)>;

    virtual ~MixerCard() = default;

    virtual bool hasElement(const std::string& name) = 0;
    // Capture side: none when the element is missing or the card reports an error.
    virtual std::optional<Range> getCaptureDbRange(const std::string& name) = 0;
    virtual std::optional<long> getCaptureDb(const std::string& name) = 0;
    // All capture channels; the card rounds down to its own steps.
    virtual void setCaptureDb(const std::string& name, long value) = 0;
    virtual std::optional<Range> getPlaybackDbRange(const std::string& name) = 0;
    virtual void setPlaybackDb(const std::string& name, long value) = 0;
    // The descriptor that becomes readable when the card has events; negative when there is none.
    virtual int pollDescriptor() = 0;
    // Reads the pending events and reports every element they concern.
    virtual void handleEvents() = 0;

    void setElementChanged(ElementChanged callback) { m_elementChanged = std::move(callback); }

protected:
    ElementChanged m_elementChanged;
};

// The card through alsa-lib: a control handle with events subscribed and a simple mixer on the
// same card. The constructor throws std::runtime_error (after a Warning line "Alsa Error: <call>
// throws error: <reason>") when the card cannot be opened.
class AlsaMixerCard : public MixerCard {
public:
    explicit AlsaMixerCard(const std::string& cardName);
    ~AlsaMixerCard() override;

    bool hasElement(const std::string& name) override;
    std::optional<Range> getCaptureDbRange(const std::string& name) override;
    std::optional<long> getCaptureDb(const std::string& name) override;
    void setCaptureDb(const std::string& name, long value) override;
    std::optional<Range> getPlaybackDbRange(const std::string& name) override;
    void setPlaybackDb(const std::string& name, long value) override;
    int pollDescriptor() override;
    void handleEvents() override;

private:
    static int onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem);
    static int onElemEvent(snd_mixer_elem_t* elem, unsigned int mask);
    static void setupElemCallback(snd_mixer_elem_t* elem, AlsaMixerCard* card);

    snd_ctl_t* m_ctl = nullptr;
    snd_mixer_t* m_mixer = nullptr;
};

// Keeps the three capture gains of the card ("Line In Gain", "Guitar Gain", "Microphone Gain") in
// step with the settings "line-in-gain", "guitar-gain" and "microphone-gain": a changed setting is
// written to the card, a control changed on the card is copied back into the setting. Sets the
// card's "PCM" playback element to 0 dB (or its maximum below that) once. Main thread only.
class AlsaControlGlue {
public:
    AlsaControlGlue(Dependencies& dependencies, const std::string& cardName);
    AlsaControlGlue(Dependencies& dependencies, std::unique_ptr<MixerCard> card);
    ~AlsaControlGlue();

    AlsaControlGlue(const AlsaControlGlue&) = delete;
    AlsaControlGlue& operator=(const AlsaControlGlue&) = delete;

    // The glue for the card, or none after the Error line "Error initializing alsa control glue:"
    // with the reason: the program runs on without it.
    static std::unique_ptr<AlsaControlGlue> create(Dependencies& dependencies, const std::string& cardName);

private:
    static gboolean onFdReady(GIOChannel* channel, GIOCondition condition, gpointer self);
    void onElementChanged(const char* name);

    Dependencies& m_dependencies;
    std::unique_ptr<MixerCard> m_card;
    guint m_watchId = 0;
    Reactive::Computations m_computations;
};

}  // namespace Core
