// The reader of a browser's frames, fed in pieces of every size, and the frames the server answers
// with.
#include "TestClient.h"
#include "viewer/Frames.h"

#include <gtest/gtest.h>

namespace {

using Viewer::FrameReader;
using Kind = FrameReader::Event::Kind;

// Runs the bytes through a fresh reader, `piece` at a time, and flattens the events into pairs
// that EXPECT_EQ can compare and print. One event list is passed to every feed, so events gather
// in arrival order. `piece` must be above zero, or the loop would not advance.
std::vector<std::pair<Kind, std::string>> readAll(const std::string& bytes, std::size_t piece) {
    FrameReader reader;
    std::vector<FrameReader::Event> events;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
        reader.feed(data + at, std::min(piece, bytes.size() - at), events);
    }
    std::vector<std::pair<Kind, std::string>> result;
    for (const auto& event : events) {
        result.emplace_back(event.kind, std::string(event.payload.begin(), event.payload.end()));
    }
    return result;
}

// Data frames give no event of their own, so the expected list holds just the control frames,
// including a pong that arrives inside a fragmented message.
TEST(FrameReader, GivesTheSameControlFramesWhateverThePieces) {
    using ViewerTest::TestClient;
    // The sizes cover the three length forms: 125 fits the second header byte, 200 needs the
    // 16-bit form and 70000 the 64-bit one. 125 is also the longest payload a control frame may
    // have. 0x01 opens a text message without FIN and 0x80 ends it after the pong. The last ping
    // follows a close and so must not be reported.
    const std::string bytes = TestClient::clientFrame(0x82, std::string(70000, 'b')) +
                              TestClient::clientFrame(0x89, std::string(125, 'p')) +
                              TestClient::clientFrame(0x01, std::string(200, 't')) +
                              TestClient::clientFrame(0x8A, "in between") + TestClient::clientFrame(0x80, "end") +
                              TestClient::clientFrame(0x89, "") + TestClient::clientFrame(0x88, "\x03\xE8") +
                              TestClient::clientFrame(0x89, "after the close");
    const std::vector<std::pair<Kind, std::string>> expected{
        {Kind::Ping, std::string(125, 'p')}, {Kind::Pong, "in between"}, {Kind::Ping, ""}, {Kind::Close, "\x03\xE8"}};
    // Pieces of one byte cut through headers, lengths and mask keys, so the reader has to keep its
    // place between feeds; the last size hands over everything in one call.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1024}, bytes.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readAll(bytes, piece), expected);
    }
}

TEST(FrameReader, StopsAtTheFirstBrokenFrame) {
    using ViewerTest::TestClient;
    // The middle ping is unmasked, which a client's frame may not be. It gives ProtocolError in
    // place of its payload, and the valid ping behind it must stay unread.
    const std::string bytes = TestClient::clientFrame(0x89, "a") + TestClient::clientFrame(0x89, "b", false) +
                              TestClient::clientFrame(0x89, "c");
    EXPECT_EQ(readAll(bytes, 1), (std::vector<std::pair<Kind, std::string>>{{Kind::Ping, "a"}, {Kind::ProtocolError, ""}}));
}

// A text message must be UTF-8 as a whole: a character may be split between its frames (and a
// ping between them), but not left open at its end. The ping after each message shows whether
// reading went on.
TEST(FrameReader, ChecksTextMessagesAsUtf8AcrossTheirFrames) {
    using ViewerTest::TestClient;
    // 0x81 is a whole text message in one frame, 0x01 the opening frame of a fragmented one, and
    // 0x80 the continuation that ends it.
    const auto text = [](const std::string& payload) { return TestClient::clientFrame(0x81, payload); };
    const auto first = [](const std::string& payload) { return TestClient::clientFrame(0x01, payload); };
    const auto last = [](const std::string& payload) { return TestClient::clientFrame(0x80, payload); };
    struct Case {
        const char* what;
        std::string frames;
        bool valid;
    };
    // The bytes decode by hand: E2 82 AC gives 0x2000 + 0x80 + 0x2C = U+20AC, ED A0 80 gives
    // 0xD000 + 0x800 = U+D800, and F4 90 80 80 gives 0x100000 + 0x10000 = U+110000. C0 AF would
    // give 0x2F, a slash, which has to be written in one byte. The binary case shows that the
    // check applies to text alone.
    const Case cases[] = {
        {"ASCII and characters of two, three and four bytes", text("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"),
         true},
        {"the last code points before and after the surrogates", text("\xED\x9F\xBF\xEE\x80\x80"), true},
        {"U+10FFFF, the last code point", text("\xF4\x8F\xBF\xBF"), true},
        {"an empty text", text(""), true},
        {"a character split between two frames", first("\xE2\x82") + last("\xAC"), true},
        {"a character split over three frames with a ping between",
         first("\xF0") + TestClient::clientFrame(0x89, "p") + TestClient::clientFrame(0x00, "\x9F\x8E") +
             last("\xB9"),
         true},
        {"invalid bytes in a binary message", TestClient::clientFrame(0x82, "\xFF\xC0\xED\xA0\x80"), true},
        {"a lone continuation byte", text("a\x80"), false},
        {"a byte never used", text("\xFF"), false},
        {"an overlong slash in two bytes", text("\xC0\xAF"), false},
        {"an overlong two-byte form of U+007F", text("\xC1\xBF"), false},
        {"an overlong slash in three bytes", text("\xE0\x80\xAF"), false},
        {"an overlong slash in four bytes", text("\xF0\x80\x80\xAF"), false},
        {"the surrogate U+D800", text("\xED\xA0\x80"), false},
        {"the surrogate U+DFFF", text("\xED\xBF\xBF"), false},
        {"a surrogate split between frames", first("\xED") + last("\xA0\x80"), false},
        {"U+110000, above the last code point", text("\xF4\x90\x80\x80"), false},
        {"a lead byte of a code point above U+10FFFF", text("\xF5\x80\x80\x80"), false},
        {"a character cut short by ASCII", text(std::string("\xC3") + "A"), false},
        {"a character cut short at the end of the message", text("ok\xE2\x82"), false},
        {"a character left open in the last frame", first("\xF0\x9F") + last("\x8E"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.frames + TestClient::clientFrame(0x89, "after");
        const std::vector<std::pair<Kind, std::string>> valid{{Kind::Ping, "after"}};
        // InvalidText comes once and carries no payload, and the ping behind the bad message is
        // not reported.
        const std::vector<std::pair<Kind, std::string>> invalid{{Kind::InvalidText, ""}};
        // Pieces of one and two bytes also split characters inside a single frame, so a half-read
        // character has to survive from one feed to the next.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, bytes.size()}) {
            SCOPED_TRACE(piece);
            auto events = readAll(bytes, piece);
            // Only the case with a ping between its fragments yields "p". Taking it out lets the
            // valid cases share one expected list; that the ping itself is reported is not checked
            // here.
            std::erase(events, std::pair<Kind, std::string>{Kind::Ping, "p"});
            EXPECT_EQ(events, c.valid ? valid : invalid);
        }
    }
}

TEST(ServerFrames, PongAndCloseBytes) {
    // 0x8A is FIN with the pong opcode, and the length byte has no mask bit because a server sends
    // its frames unmasked.
    EXPECT_EQ(Viewer::makePongFrame({'h', 'i'}), (std::vector<std::uint8_t>{0x8A, 0x02, 'h', 'i'}));
    // The code travels high byte first: 0x03EA is 3 * 256 + 234 = 1002. Without a code the payload
    // is empty.
    EXPECT_EQ(Viewer::makeCloseFrame(1002), (std::vector<std::uint8_t>{0x88, 0x02, 0x03, 0xEA}));
    EXPECT_EQ(Viewer::makeCloseFrame(std::nullopt), (std::vector<std::uint8_t>{0x88, 0x00}));
    // Each payload of a received close is paired with the code to answer. No payload means no
    // code, and a single byte cannot hold one. 1000 and 3000 are echoed; 1005, 1006 and 1015
    // (0x03ED, 0x03EE, 0x03F7) are reserved and must not appear in a frame, and 0 and 5000 lie
    // outside the usable range, so these get 1002.
    const std::pair<std::vector<std::uint8_t>, std::optional<std::uint16_t>> replies[] = {
        {{}, std::nullopt},       {{0x03, 0xE8}, 1000}, {{0x03, 0xE8, 'o', 'k'}, 1000}, {{0x0B, 0xB8}, 3000},
        {{0x03}, 1002},           {{0x03, 0xED}, 1002}, {{0x03, 0xEE}, 1002},           {{0x03, 0xF7}, 1002},
        {{0x00, 0x00}, 1002},     {{0x13, 0x88}, 1002},
        // The reason must be UTF-8: an invalid, overlong, surrogate, too high or cut short one is
        // answered 1007, unless the code itself is bad.
        {{0x03, 0xE8, 0xC3, 0xA9}, 1000},
        {{0x03, 0xE8, 0xF4, 0x8F, 0xBF, 0xBF}, 1000},
        {{0x03, 0xE8, 0xFF}, 1007},
        {{0x03, 0xE8, 0xC0, 0xAF}, 1007},
        {{0x03, 0xE8, 0xED, 0xA0, 0x80}, 1007},
        {{0x03, 0xE8, 0xF4, 0x90, 0x80, 0x80}, 1007},
        {{0x03, 0xE8, 'o', 0xC3}, 1007},
        {{0x03, 0xED, 0xFF}, 1002},
    };
    for (const auto& [payload, reply] : replies) {
        SCOPED_TRACE(testing::PrintToString(payload));
        EXPECT_EQ(Viewer::closeReply(payload), reply);
    }
}

}  // namespace
