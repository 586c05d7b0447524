#include "midi/Parser.h"

#include <alsa/asoundlib.h>

namespace Midi {

Parser::Parser() {
    if (snd_midi_event_new(128, &m_encoder) < 0)
        m_encoder = nullptr;
    if (snd_midi_event_new(128, &m_decoder) < 0)
        m_decoder = nullptr;
    if (m_decoder)
        snd_midi_event_no_status(m_decoder, 1);
}

Parser::~Parser() {
    if (m_encoder)
        snd_midi_event_free(m_encoder);
    if (m_decoder)
        snd_midi_event_free(m_decoder);
}

bool Parser::feed(std::uint8_t byte, Message& message) {
    snd_seq_event_t event;
    if (snd_midi_event_encode_byte(m_encoder, byte, &event) != 1 || event.type == SND_SEQ_EVENT_NONE)
        return false;
    message = {};
    const long length =
        snd_midi_event_decode(m_decoder, message.data(), static_cast<long>(message.size()), &event);
    if (length < 1 || length > 3)
        return false;
    // A SysEx longer than the encoder's buffer comes out in pieces; the last piece, which may be
    // short, starts with a data byte and is no message.
    return message[0] >= 0x80 && (event.type != SND_SEQ_EVENT_SYSEX || message[0] == 0xF0);
}

}  // namespace Midi
