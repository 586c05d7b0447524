#pragma once

#include <optional>
#include <string>

// The WebSocket handshake of the viewer's port, read from a request head that came off the network.
namespace Viewer::Handshake {

// The header fields the handshake needs. Names match case-insensitively; the host and origin are
// lower-cased, the first of each field counts.
struct Head {
    std::string key;
    std::string host;
    std::optional<std::string> origin;
};

// `head` is the request head up to, not including, the empty line.
Head scanHead(const std::string& head);

// Browsers send the page's origin with every handshake and let any page open a WebSocket to any
// host; without this check another site open in a browser on the network could watch the screen.
// Clients that are not browsers send no Origin and are let in.
bool originMatchesHost(const Head& head);

// The "Sec-WebSocket-Accept" value for a client's key.
std::string acceptValue(const std::string& key);

}  // namespace Viewer::Handshake
