#pragma once

#include <optional>
#include <string>

// The WebSocket handshake of the viewer's port, read from a request head that came off the network.
namespace Viewer::Handshake {

// The header fields the handshake needs. Names match case-insensitively; the host and origin are
// lower-cased, the first of each field counts, and the tokens of every "Upgrade" and "Connection"
// line count.
struct Head {
    std::string key;
    std::string host;
    std::optional<std::string> origin;
    std::string method;        // the request line's first word
    std::string httpVersion;   // its last word
    bool upgradeToWebSocket = false;  // "Upgrade" names "websocket"
    bool connectionUpgrade = false;   // "Connection" names "upgrade"
    std::optional<std::string> version;  // "Sec-WebSocket-Version"
};

// `head` is the request head up to, not including, the empty line.
Head scanHead(const std::string& head);

// Why a head with a key is no WebSocket handshake (RFC 6455, 4.2.1).
enum class Refusal { None, NotGet, NotHttp11, NoHost, NoUpgrade, NoConnectionUpgrade, BadVersion, BadKey };
Refusal check(const Head& head);

// The 400 reply for a refused handshake; it names what was wrong, and for a version other than 13
// the one version served.
std::string refusalReply(Refusal refusal);

// Browsers send the page's origin with every handshake and let any page open a WebSocket to any
// host; without this check another site open in a browser on the network could watch the screen.
// Clients that are not browsers send no Origin and are let in.
bool originMatchesHost(const Head& head);

// The "Sec-WebSocket-Accept" value for a client's key.
std::string acceptValue(const std::string& key);

}  // namespace Viewer::Handshake
