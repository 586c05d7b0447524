// The byte stream of a MIDI port, from any keyboard or clock a musician plugs in: cut into
// messages by the port's parser, then played as an external controller's notes and followed as
// the clock input follows it. The input holds pairs of bytes: the time since the previous byte (in
// 0.1 ms steps), then the byte itself.
#include "FuzzCheck.h"
#include "dsp-processor/KernelFixture.h"
#include "dsp/processor/Processor.h"
#include "midi/Parser.h"
#include "midi/Sync.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
// The clock input asks the object graph for the audio engine only once a port opens, which never
// happens here.
DspTest::FakeDependencies& services() {
    static DspTest::FakeDependencies graph;
    return graph;
}

Dsp::Processor& processor() {
    static Dsp::Processor engine(services());
    return engine;
}
}  // namespace

// The engine's buffers take a while to allocate under the sanitizers: not the first input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 0;
    Midi::Parser parser;
    FUZZ_CHECK(parser.valid());
    {
        Midi::Sync::ClockIn clockIn(services(), Midi::Sync::Device{"fuzz", 0, 0}, [&now] { return now; });
        Midi::Parser::Message message;
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            now += std::int64_t{data[i]} * 100'000;
            if (!parser.feed(data[i + 1], message))
                continue;
            // Status first; data bytes never carry the top bit, except the end of a SysEx short
            // enough to pass whole (F0 F7, F0 xx F7).
            FUZZ_CHECK(message[0] >= 0x80);
            for (std::size_t b = 1; b < message.size(); ++b)
                FUZZ_CHECK(message[b] < 0x80 || (message[0] == 0xF0 && message[b] == 0xF7));
            processor().doMidi(message);
            clockIn.onMessage(message);
            const float tempo = clockIn.getSmoothedTempo();
            FUZZ_CHECK(tempo >= 0.0f && tempo == tempo);
        }
    }
    // What the clock input posted finds it gone and does nothing.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return 0;
}
