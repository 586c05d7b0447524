// The reader of a browser's frames, fed in pieces of every size, and the frames the server answers
// with.
#include "TestClient.h"
#include "viewer/Frames.h"

#include <gtest/gtest.h>

namespace {

using Viewer::FrameReader;
using Kind = FrameReader::Event::Kind;

std::vector<std::pair<Kind, std::string>> readAll(const std::string& bytes, std::size_t piece) {
    FrameReader reader;
    std::vector<FrameReader::Event> events;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.feed(data + at, std::min(piece, bytes.size() - at), events);
    }
    std::vector<std::pair<Kind, std::string>> result;
    for (const auto& event : events) {
        result.emplace_back(event.kind, std::string(event.payload.begin(), event.payload.end()));
    }
    return result;
}

TEST(FrameReader, GivesTheSameControlFramesWhateverThePieces) {
    using ViewerTest::TestClient;
    const std::string bytes = TestClient::clientFrame(0x82, std::string(70000, 'b')) +
                              TestClient::clientFrame(0x89, std::string(125, 'p')) +
                              TestClient::clientFrame(0x01, std::string(200, 't')) +
                              TestClient::clientFrame(0x8A, "in between") + TestClient::clientFrame(0x80, "end") +
                              TestClient::clientFrame(0x89, "") + TestClient::clientFrame(0x88, "\x03\xE8") +
                              TestClient::clientFrame(0x89, "after the close");
    const std::vector<std::pair<Kind, std::string>> expected{
        {Kind::Ping, std::string(125, 'p')}, {Kind::Pong, "in between"}, {Kind::Ping, ""}, {Kind::Close, "\x03\xE8"}};
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1024}, bytes.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readAll(bytes, piece), expected);
    }
}

TEST(FrameReader, StopsAtTheFirstBrokenFrame) {
    using ViewerTest::TestClient;
    const std::string bytes = TestClient::clientFrame(0x89, "a") + TestClient::clientFrame(0x89, "b", false) +
                              TestClient::clientFrame(0x89, "c");
    EXPECT_EQ(readAll(bytes, 1), (std::vector<std::pair<Kind, std::string>>{{Kind::Ping, "a"}, {Kind::ProtocolError, ""}}));
}

TEST(ServerFrames, PongAndCloseBytes) {
    EXPECT_EQ(Viewer::makePongFrame({'h', 'i'}), (std::vector<std::uint8_t>{0x8A, 0x02, 'h', 'i'}));
    EXPECT_EQ(Viewer::makeCloseFrame(1002), (std::vector<std::uint8_t>{0x88, 0x02, 0x03, 0xEA}));
    EXPECT_EQ(Viewer::makeCloseFrame(std::nullopt), (std::vector<std::uint8_t>{0x88, 0x00}));
    const std::pair<std::vector<std::uint8_t>, std::optional<std::uint16_t>> replies[] = {
        {{}, std::nullopt},       {{0x03, 0xE8}, 1000}, {{0x03, 0xE8, 'o', 'k'}, 1000}, {{0x0B, 0xB8}, 3000},
        {{0x03}, 1002},           {{0x03, 0xED}, 1002}, {{0x03, 0xEE}, 1002},           {{0x03, 0xF7}, 1002},
        {{0x00, 0x00}, 1002},     {{0x13, 0x88}, 1002},
    };
    for (const auto& [payload, reply] : replies) {
        EXPECT_EQ(Viewer::closeReply(payload), reply);
    }
}

}  // namespace
