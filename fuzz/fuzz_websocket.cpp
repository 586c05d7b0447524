// What arrives on the viewer's port for a stream: the request head as the server reads it, up to
// the empty line (its fields, the handshake's checks, the origin check and the accept value), then
// the browser's frames, read in pieces whose sizes the input also chooses.
#include "DefaultMaxLen.h"
#include "FuzzCheck.h"
#include "viewer/Frames.h"
#include "viewer/Handshake.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kRequestHeadLimit = 65536;  // the server hangs up on a longer head

using Viewer::FrameReader;

void checkHead(const std::string& head) {
    using Viewer::Handshake::Refusal;
    const Viewer::Handshake::Head scanned = Viewer::Handshake::scanHead(head);
    FUZZ_CHECK(scanned.key.size() <= head.size() && scanned.host.size() <= head.size());
    const bool allowed = Viewer::Handshake::originMatchesHost(scanned);
    // A page of another host, or a browser that names no host, never gets the stream.
    if (scanned.origin && scanned.host.empty())
        FUZZ_CHECK(!allowed);
    if (scanned.origin && !scanned.host.empty() && *scanned.origin == "http://" + scanned.host)
        FUZZ_CHECK(allowed);
    const Refusal refusal = Viewer::Handshake::check(scanned);
    if (refusal == Refusal::None) {
        FUZZ_CHECK(scanned.method == "GET" && !scanned.host.empty() && scanned.version == "13");
        FUZZ_CHECK(scanned.upgradeToWebSocket && scanned.connectionUpgrade);
        FUZZ_CHECK(scanned.key.size() == 24 && scanned.key.compare(22, 2, "==") == 0);
        const std::string accept = Viewer::Handshake::acceptValue(scanned.key);
        FUZZ_CHECK(accept.size() == 28 && accept.back() == '=');
    } else {
        const std::string reply = Viewer::Handshake::refusalReply(refusal);
        FUZZ_CHECK(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0);
        const auto body = reply.find("\r\n\r\n") + 4;
        FUZZ_CHECK(reply.find("Content-Length: " + std::to_string(reply.size() - body) + "\r\n") < body);
    }
}

std::vector<FrameReader::Event> readFrames(const std::uint8_t* data, std::size_t size,
                                           const std::vector<std::size_t>& pieces) {
    FrameReader reader;
    std::vector<FrameReader::Event> events;
    std::size_t at = 0;
    for (std::size_t i = 0; at < size; ++i) {
        const std::size_t piece = std::min(pieces.empty() ? size : pieces[i % pieces.size()], size - at);
        reader.feed(data + at, piece, events);
        at += piece;
    }
    return events;
}

void checkFrames(const std::uint8_t* data, std::size_t size) {
    using Kind = FrameReader::Event::Kind;
    if (size == 0)
        return;
    // The first byte chooses the pieces the rest arrives in.
    std::vector<std::size_t> pieces;
    for (std::uint8_t bits = data[0]; pieces.size() < 4; bits = std::uint8_t(bits >> 2))
        pieces.push_back(std::size_t{1} << (bits & 3) * 3);
    const auto atOnce = readFrames(data + 1, size - 1, {});
    const auto inPieces = readFrames(data + 1, size - 1, pieces);
    FUZZ_CHECK(atOnce.size() == inPieces.size());
    for (std::size_t i = 0; i < atOnce.size(); ++i) {
        FUZZ_CHECK(atOnce[i].kind == inPieces[i].kind && atOnce[i].payload == inPieces[i].payload);
        FUZZ_CHECK(atOnce[i].payload.size() <= 125);
        // Nothing after the end of the stream.
        if (atOnce[i].kind == Kind::Close || atOnce[i].kind == Kind::ProtocolError)
            FUZZ_CHECK(i + 1 == atOnce.size());
        if (atOnce[i].kind == Kind::Close) {
            const auto code = Viewer::closeReply(atOnce[i].payload);
            FUZZ_CHECK(code.has_value() == !atOnce[i].payload.empty());
            const auto frame = Viewer::makeCloseFrame(code);
            FUZZ_CHECK(frame[0] == 0x88 && frame[1] == (code ? 2 : 0));
        }
        if (atOnce[i].kind == Kind::Ping) {
            const auto pong = Viewer::makePongFrame(atOnce[i].payload);
            FUZZ_CHECK(pong.size() == 2 + atOnce[i].payload.size() && pong[0] == 0x8A);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    useDefaultMaxLen(argc, argv, 131072);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos && request.size() > kRequestHeadLimit)
        return 0;
    checkHead(request.substr(0, end));
    if (end != std::string::npos)
        checkFrames(data + end + 4, size - end - 4);
    return 0;
}
