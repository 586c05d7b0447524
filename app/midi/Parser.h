#pragma once

#include <array>
#include <cstdint>

struct snd_midi_event;

namespace Midi {

// alsa-lib's byte-to-event parser and its way back, which together cut a raw MIDI byte stream into
// whole messages of at most three bytes: running status expanded, real-time bytes passed at once,
// longer SysEx and stray bytes dropped. One per input thread.
class Parser {
public:
    using Message = std::array<std::uint8_t, 3>;

    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool valid() const { return m_encoder && m_decoder; }

    // True when `byte` completed a message, which is then in `message`, status first, the bytes
    // after a short message zero.
    bool feed(std::uint8_t byte, Message& message);

private:
    snd_midi_event* m_encoder = nullptr;
    snd_midi_event* m_decoder = nullptr;
};

}  // namespace Midi
