/*
 * Tests one MIDI port object from both ends: the test plays the device through a peer, and the
 * port's callback runs on an input thread named MidiIn. Input goes from the peer through the
 * parser to the callback, output from send() to the peer's received bytes. Several tests count the
 * MidiIn threads in /proc to see whether the thread runs, sleeps or has ended. That count covers
 * the whole process, so a port left open elsewhere in it would upset the result.
 */
#include "MidiTestSupport.h"
#include "midi/Alsa.h"
#include "support/LogCapture.h"
#include "support/Polling.h"
#include "support/midi/FakeMidi.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <thread>

namespace {
using namespace MidiTest;

const Midi::Monitor::Entry c_entry{"Pads", "Pads", 0, 0, "Pads"};

class Port : public ::testing::Test {
protected:
    // The card has to exist before a test builds its port, as the port opens in its constructor.
    Port() { fake.addCard(1, "Pads", "Pads"); }

    std::shared_ptr<TestSupport::MidiPeer> peer() { return fake.peer("hw:Pads,0,0"); }

    TestSupport::FakeMidiPlatform fake;
    // The callback keeps a pointer to this object, so it has to outlive the port; ports are locals
    // of the test bodies and go first.
    Received received;
};

TEST_F(Port, TheParserCutsTheStreamIntoWholeMessages) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<Message> expected;
    };
    // 130 bytes in all: F0, 128 data bytes of zero, F7.
    std::vector<std::uint8_t> longSysEx(130, 0x00);
    longSysEx.front() = 0xF0;
    longSysEx.back() = 0xF7;
    // Messages are three bytes, with zeros where the wire sends fewer: C3 05 becomes C3 05 00. A
    // clock byte may fall between a note's data bytes; it comes out first and the note is still
    // completed. SysEx and the undefined status byte yield nothing, nor do the data bytes that
    // follow them.
    const Case cases[] = {
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}},
        {"clock inside a note", {0x90, 0x3C, 0xF8, 0x64}, {{0xF8, 0, 0}, {0x90, 0x3C, 0x64}}},
        {"long SysEx", {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7}, {}},
        {"SysEx over the parser's buffer, its tail short", longSysEx, {}},
        {"program change, short and zero-filled", {0xC3, 0x05}, {{0xC3, 0x05, 0}}},
        {"undefined status and stray data", {0xF4, 0x10, 0x11}, {}},
        {"start, stop", {0xFA, 0xFC}, {{0xFA, 0, 0}, {0xFC, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Each case gets a new port, so no running status carries over from the last one.
        Received got;
        Midi::Alsa port(c_entry, got.callback());
        ASSERT_TRUE(port.isOpen());
        // A marker after each case, so the test knows when the case's bytes were all parsed.
        auto bytes = c.bytes;
        bytes.insert(bytes.end(), {0xB0, 0x07, 0x7F});
        peer()->write(bytes);
        // One more than expected, for the marker: the running status case waits for 2 + 1 = 3. A
        // surplus message would either displace the marker from the end or make the lists differ.
        ASSERT_TRUE(got.waitFor(c.expected.size() + 1)) << c.what;
        auto messages = got.messages();
        EXPECT_EQ(messages.back(), (Message{0xB0, 0x07, 0x7F})) << c.what;
        messages.pop_back();
        EXPECT_EQ(messages, c.expected) << c.what;
    }
}

TEST_F(Port, SendsAndStopsPromptly) {
    {
        Midi::Alsa port(c_entry, received.callback());
        EXPECT_TRUE(port.send(Message{0x94, 5, 41}));
        EXPECT_TRUE(port.send(std::uint8_t{0xF8}));
        ASSERT_TRUE(TestSupport::runMainLoopUntil(
            [&] {
                peer()->drain();
                return peer()->received().size() >= 4;
            },
            10s));
        EXPECT_EQ(peer()->received(), (std::vector<std::uint8_t>{0x94, 5, 41, 0xF8}));
        EXPECT_TRUE(TestSupport::runMainLoopUntil([] { return midiInThreads() == 1; }, 10s));
        // The thread is waiting in poll now, which has no time-out: only the port's own wake-up
        // can end it.
        EXPECT_TRUE(TestSupport::waitUntil([] { return midiInThreads(true) == 1; }, 10s));
    }
    // Joined with the port; an emulator may list the ended task for a moment longer.
    EXPECT_TRUE(TestSupport::waitUntil([] { return midiInThreads() == 0; }, 10s));
    EXPECT_TRUE(peer()->portClosed());

    // Made and gone at once, before its thread may have started: far from a wait that never ends.
    const auto start = std::chrono::steady_clock::now();
    { Midi::Alsa port(c_entry, received.callback()); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Port, AfterTheDeviceLeftTheInputThreadEndsButTheObjectStays) {
    Midi::Alsa port(c_entry, received.callback());
    // Shows that input worked before the hang-up, so a thread count of zero means that the thread
    // ended, not that it never started.
    peer()->write({0x80, 0x3C, 0x00});
    ASSERT_TRUE(received.waitFor(1));
    peer()->hangUp();
    // midiInThreads() gives -1 when /proc cannot be read, so such a failure cannot pass for 0.
    EXPECT_TRUE(TestSupport::runMainLoopUntil([] { return midiInThreads() == 0; }, 10s))
        << "the thread must not keep polling a dead device";
    EXPECT_FALSE(port.send(std::uint8_t{0xF8}));
}

TEST_F(Port, AnExceptionInTheCallbackIsLoggedAndInputGoesOn) {
    int calls = 0;
    Received after;
    auto record = after.callback();
    TestSupport::LogCapture log;
    {
        Midi::Alsa port(c_entry, [&](const Message& m) {
            if (++calls == 1)
                throw std::runtime_error("boom");
            record(m);
        });
        // 0xFA meets the throw and 0xFC is recorded, so one recorded message proves that the
        // thread lived on.
        peer()->write({0xFA, 0xFC});
        ASSERT_TRUE(after.waitFor(1));
    }
    EXPECT_NE(log.err().find("boom"), std::string::npos);
}

TEST(PortWithAlsa, AMissingCardIsReportedAndInert) {
    testing::internal::CaptureStderr();
    {
        Midi::Alsa port(Midi::Monitor::Entry{"x", "x", 0, 0, "tavrel-no-such-card"}, [](const Message&) {});
        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(port.send(Message{0x90, 1, 2}));
        EXPECT_FALSE(port.send(std::uint8_t{0xF8}));
    }
    const auto err = testing::internal::GetCapturedStderr();
    snd_rawmidi_t* in = nullptr;
    snd_rawmidi_t* out = nullptr;
    // The same open made directly, after the capture has ended, gives the error code whose text is
    // expected in the port's message.
    const int code = snd_rawmidi_open(&in, &out, "hw:tavrel-no-such-card,0,0", SND_RAWMIDI_NONBLOCK);
    ASSERT_LT(code, 0);
    // alsa-lib may say something of its own first; ours is one whole line of its own.
    const std::string line = std::string(
                                 "Alsa Midi Error: snd_rawmidi_open(&m_input, &m_output, txt, "
                                 "SND_RAWMIDI_NONBLOCK) throws error: ") +
                             snd_strerror(code) + "\n";
    ASSERT_GE(err.size(), line.size());
    EXPECT_EQ(err.substr(err.size() - line.size()), line);
    EXPECT_TRUE(err.size() == line.size() || err[err.size() - line.size() - 1] == '\n') << err;
}

TEST_F(Port, APortThatCannotOpenIsInert) {
    // Has to come before the constructor, which is where the port opens.
    fake.failOpen("hw:Pads,0,0");
    testing::internal::CaptureStderr();
    Midi::Alsa port(c_entry, received.callback());
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(err.find("Alsa Midi Error: "), std::string::npos);
    EXPECT_EQ(midiInThreads(), 0);
}
}  // namespace
