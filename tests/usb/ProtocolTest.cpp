/*
 * Checks how USB transfers are cut into typed messages, how messages become bytes, and how queued
 * messages are packed into frames. A message starts with a two-byte tag, low byte first, followed
 * by its fields. Decoding hands over messages one after the other and keeps those it read before
 * it met an unknown tag or a cut message. Packing works on encoded messages and does not split
 * them.
 */
#include "usb/Protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using namespace Usb;

std::vector<InMessage> decode(std::vector<std::uint8_t> bytes) {
    std::vector<InMessage> messages;
    decodeTransfer<InMessage>(bytes, [&](const InMessage& m) { messages.push_back(m); });
    return messages;
}

// Copies the bytes out, because the encoded message is a local that ends with this function.
std::vector<std::uint8_t> encode(const OutMessage& message) {
    auto encoded = encodeMessage(message);
    return {encoded.view().begin(), encoded.view().end()};
}

TEST(ProtocolTest, DecodesTransfersMessageByMessage) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<InMessage> expected;
    };
    // An unknown tag gives no length, so the start of the next message cannot be found and the
    // rest of the transfer is skipped. The cut power readout lacks the last byte of its second
    // float; the button before it is still delivered.
    const std::vector<Case> cases = {
        {"empty transfer", {}, {}},
        {"single byte", {0x00}, {}},
        {"button then encoder",
         {0x00, 0x00, 0x05, 0x01, 0x01, 0x00, 0x02, 0xFF, 0xFF},
         {ButtonEvent{.id = 5, .pressed = 1}, EncoderEvent{.id = 2, .delta = -1}}},
        {"temperature 42.0",
         {0x06, 0x00, 0x03, 0x00, 0x00, 0x28, 0x42},
         {Temperature{.sensor = 3, .celsius = 42.0f}}},
        {"unknown tag stops the transfer",
         {0x05, 0x00, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x05, 0x01},
         {PedalSwitch{.id = 1, .pressed = 1}}},
        {"cut power readout is dropped",
         {0x00, 0x00, 0x07, 0x00, 0x07, 0x00, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80},
         {ButtonEvent{.id = 7, .pressed = 0}}},
        {"largest positive delta", {0x01, 0x00, 0x00, 0xFF, 0x7F}, {EncoderEvent{.id = 0, .delta = 32767}}},
        {"largest negative delta", {0x01, 0x00, 0x00, 0x00, 0x80}, {EncoderEvent{.id = 0, .delta = -32768}}},
        {"pedal and pad little-endian",
         {0x04, 0x00, 0x02, 0x34, 0x12, 0xCD, 0xAB, 0x02, 0x00, 0x09, 0x00, 0x01},
         {PedalValue{.id = 2, .tip = 0x1234, .ring = 0xABCD}, PiezoHit{.id = 9, .velocity = 256}}},
        {"trailing byte dropped", {0x03, 0x00, 0x01, 0xD5, 0x0F, 0x03}, {PotiValue{.id = 1, .value = 4053}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes), c.expected);
    }
}

TEST(ProtocolTest, EncodesOutboundMessages) {
    EXPECT_EQ(encode(SetLed{.index = 100, .green = 10, .red = 20, .blue = 30}),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x64, 0x0A, 0x14, 0x1E}));
    EXPECT_EQ(encode(SetFanSpeed{.percent = 55}), (std::vector<std::uint8_t>{0x01, 0x00, 0x37}));
    // A keep-alive has no field to set but still carries one zero byte after its tag.
    EXPECT_EQ(encode(KeepAlive{}), (std::vector<std::uint8_t>{0x02, 0x00, 0x00}));
}

TEST(ProtocolTest, PacksWholeMessagesIntoFramesOfAtMost64Bytes) {
    const std::vector<std::uint8_t> led(6, 0xAA);
    const std::vector<std::uint8_t> keepAlive{2, 0, 0};
    const std::vector<std::uint8_t> oversized(70, 0x55);
    struct Case {
        const char* name;
        std::deque<std::vector<std::uint8_t>> queue;
        std::size_t messages;
        std::size_t bytes;
    };
    // A count and a message, as in {10, led}, make a queue of ten equal messages. Ten LEDs take 60
    // bytes and an eleventh would make 66, so it waits. The first message is taken whatever its
    // size, otherwise one of 70 bytes would block the queue for good.
    const std::vector<Case> cases = {
        {"empty queue", {}, 0, 0},
        {"ten LEDs fill 60 bytes", {10, led}, 10, 60},
        {"eleventh LED waits", {11, led}, 10, 60},
        {"oversized message alone", {oversized, led}, 1, 70},
        {"message after a full frame waits", {{std::vector<std::uint8_t>(64, 1), keepAlive}}, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame starts with old bytes, so the size check also shows that packing replaces the
        // content and does not append to it.
        std::vector<std::uint8_t> frame{9, 9};
        // The queue is const here: packing leaves it alone and returns how many messages went into
        // the frame.
        EXPECT_EQ(packFrame(c.queue, frame), c.messages);
        EXPECT_EQ(frame.size(), c.bytes);
    }
    std::deque<std::vector<std::uint8_t>> mixed(10, led);
    mixed.push_back(keepAlive);
    std::vector<std::uint8_t> frame;
    // 10 * 6 + 3 = 63 bytes, so the shorter message still fits where another LED would not.
    EXPECT_EQ(packFrame(mixed, frame), 11u);
    EXPECT_EQ(frame.size(), 63u);
}
}  // namespace
