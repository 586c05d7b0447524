// A request head on the viewer's port as the server reads it: up to the empty line, then the
// WebSocket handshake's fields, the origin check and the accept value.
#include "FuzzCheck.h"
#include "viewer/Handshake.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
constexpr std::size_t kRequestHeadLimit = 65536;  // the server hangs up on a longer head
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos && request.size() > kRequestHeadLimit)
        return 0;
    const std::string head = request.substr(0, end);
    const Viewer::Handshake::Head scanned = Viewer::Handshake::scanHead(head);
    FUZZ_CHECK(scanned.key.size() <= head.size() && scanned.host.size() <= head.size());
    const bool allowed = Viewer::Handshake::originMatchesHost(scanned);
    // A page of another host, or a browser that names no host, never gets the stream.
    if (scanned.origin && scanned.host.empty())
        FUZZ_CHECK(!allowed);
    if (scanned.origin && !scanned.host.empty() && *scanned.origin == "http://" + scanned.host)
        FUZZ_CHECK(allowed);
    if (!scanned.key.empty()) {
        const std::string accept = Viewer::Handshake::acceptValue(scanned.key);
        FUZZ_CHECK(accept.size() == 28 && accept.back() == '=');
    }
    return 0;
}
