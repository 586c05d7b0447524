/*
 * Decides whether a request head opens a WebSocket stream and builds the replies and header value
 * for it. scanHead turns the raw text into a Head, check tests that Head rule by rule, and
 * refusalReply words the rule it reports as a 400 reply. originMatchesHost compares two fields of
 * the same Head and relies on scanHead having lower-cased both. WebSocketServer.cpp calls check
 * only for a head with a key, then originMatchesHost, and acceptValue last. The functions share no
 * state, so each result depends on its arguments alone.
 */
#include "viewer/Handshake.h"

#include <glibmm.h>

#include <algorithm>
#include <string_view>

namespace Viewer::Handshake {

namespace {

// Fixed by RFC 6455: the browser hashes its key with the same text, so a change here makes it
// reject the handshake.
constexpr const char* kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // Only A to Z change, whatever the locale; other bytes pass through as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return lower;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    // Text that is empty or all blanks has no first letter, and substr would throw on npos.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlank);
    return std::string(text.substr(first, last - first + 1));
}

// An authority without the default port of its scheme, so "http://box" and "box:80" agree.
std::string withoutDefaultPort(const std::string& authority, std::string_view scheme) {
    // Every scheme but "https" counts as having port 80.
    const std::string_view defaultPort = scheme == "https" ? ":443" : ":80";
    // The strict comparison keeps an authority that is nothing but the port from becoming empty.
    if (authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
        return authority.substr(0, authority.size() - defaultPort.size());
    }
    return authority;
}

// Whether a comma-separated list of tokens holds `token` (lower case), in any case.
bool listsToken(std::string_view list, std::string_view token) {
    std::size_t start = 0;
    // With <= an empty list still gets one pass, and the last token ends the loop because start
    // becomes size + 1. In "keep-alive, Upgrade" the first token ends at 10, the next starts at 11
    // and its blank is trimmed off.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (lowerCase(trimmed(list.substr(start, end - start))) == token) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A client's key is 16 bytes in Base64: 22 letters and two padding signs.
bool isKey(const std::string& key) {
    // The size is tested first, so begin() + 22 and compare(22, 2) stay within the string.
    return key.size() == 24 && std::all_of(key.begin(), key.begin() + 22, isBase64Letter) &&
           key.compare(22, 2, "==") == 0;
}

// "HTTP/1.1" or a later 1.x.
bool isHttp11OrLater(const std::string& version) {
    constexpr std::string_view kPrefix = "HTTP/1.";
    // At least one character must follow the prefix, since all_of below is true for an empty
    // string.
    if (version.size() <= kPrefix.size() || version.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    const std::string minor = version.substr(kPrefix.size());
    // The digits are never converted, so a long minor cannot overflow. "HTTP/1.0" and "HTTP/1.00"
    // fail for lack of a nonzero digit, "HTTP/1.10" passes.
    return std::all_of(minor.begin(), minor.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           minor.find_first_not_of('0') != std::string::npos;
}

// extraHeader is pasted between the other header lines, so it must be empty or whole lines that
// each end in "\r\n".
std::string badRequest(std::string_view body, std::string_view extraHeader = {}) {
    std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: ";
    reply += std::to_string(body.size());
    reply += "\r\n";
    reply += extraHeader;
    reply += "Connection: close\r\n\r\n";
    reply += body;
    return reply;
}

}  // namespace

Head scanHead(const std::string& head) {
    Head result;
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    // Without a blank the whole line becomes the method and httpVersion stays empty, which check
    // refuses.
    result.method = requestLine.substr(0, requestLine.find(' '));
    const auto lastBlank = requestLine.rfind(' ');
    if (lastBlank != std::string::npos) {
        result.httpVersion = requestLine.substr(lastBlank + 1);
    }
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        // The last line has no line break after it, because the caller cuts the head before the
        // empty line.
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string_view line(head.data() + start, end - start);
        const std::string lower = lowerCase(line);
        auto valueAfter = [&](std::string_view name) { return trimmed(line.substr(name.size())); };
        // Names are matched on the lower-cased copy, but the key is taken from the original line,
        // as Base64 distinguishes case. An empty key or host leaves its field open for a later
        // line; origin and version are optionals, so even an empty first value settles them.
        if (result.key.empty() && lower.rfind("sec-websocket-key:", 0) == 0) {
            result.key = valueAfter("sec-websocket-key:");
        } else if (result.host.empty() && lower.rfind("host:", 0) == 0) {
            result.host = lowerCase(valueAfter("host:"));
        } else if (!result.origin && lower.rfind("origin:", 0) == 0) {
            result.origin = lowerCase(valueAfter("origin:"));
        } else if (lower.rfind("upgrade:", 0) == 0) {
            // The OR keeps a match found on an earlier line of the same name.
            result.upgradeToWebSocket = result.upgradeToWebSocket || listsToken(valueAfter("upgrade:"), "websocket");
        } else if (lower.rfind("connection:", 0) == 0) {
            result.connectionUpgrade = result.connectionUpgrade || listsToken(valueAfter("connection:"), "upgrade");
        } else if (!result.version && lower.rfind("sec-websocket-version:", 0) == 0) {
            result.version = valueAfter("sec-websocket-version:");
        }
        start = end + 2;
    }
    return result;
}

// The first broken rule wins, so a POST without a Host is reported as NotGet.
Refusal check(const Head& head) {
    if (head.method != "GET") {
        return Refusal::NotGet;
    }
    if (!isHttp11OrLater(head.httpVersion)) {
        return Refusal::NotHttp11;
    }
    if (head.host.empty()) {
        return Refusal::NoHost;
    }
    if (!head.upgradeToWebSocket) {
        return Refusal::NoUpgrade;
    }
    if (!head.connectionUpgrade) {
        return Refusal::NoConnectionUpgrade;
    }
    // An absent version compares unequal to "13" and is refused like a wrong one.
    if (head.version != "13") {
        return Refusal::BadVersion;
    }
    if (!isKey(head.key)) {
        return Refusal::BadKey;
    }
    return Refusal::None;
}

std::string refusalReply(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::NotGet:
            return badRequest("only GET is served here\n");
        case Refusal::NotHttp11:
            return badRequest("a WebSocket handshake needs HTTP/1.1\n");
        case Refusal::NoHost:
            return badRequest("a WebSocket handshake needs a Host\n");
        case Refusal::NoUpgrade:
            return badRequest("a WebSocket handshake needs Upgrade: websocket\n");
        case Refusal::NoConnectionUpgrade:
            return badRequest("a WebSocket handshake needs Connection: Upgrade\n");
        case Refusal::BadVersion:
            return badRequest("only WebSocket version 13 is served here\n", "Sec-WebSocket-Version: 13\r\n");
        case Refusal::BadKey:
            return badRequest("a WebSocket key is 16 bytes in Base64\n");
    }
    return {};
}

bool originMatchesHost(const Head& head) {
    if (!head.origin) {
        return true;
    }
    const std::string& origin = *head.origin;
    const auto schemeEnd = origin.find("://");
    // A browser sends the origin "null" for a page without a usable one; it has no "://" and is
    // refused here.
    if (schemeEnd == std::string::npos || head.host.empty()) {
        return false;
    }
    const std::string scheme = origin.substr(0, schemeEnd);
    const std::string authority = origin.substr(schemeEnd + 3);
    return withoutDefaultPort(authority, scheme) == withoutDefaultPort(head.host, scheme);
}

// The key is hashed as the Base64 text the client sent, not as the 16 bytes it stands for.
std::string acceptValue(const std::string& key) {
    Glib::Checksum checksum(Glib::Checksum::CHECKSUM_SHA1);
    checksum.update(key + kHandshakeGuid);
    guint8 digest[20];
    // Goes in as the room in digest and comes back as the bytes written, 20 for SHA-1.
    gsize length = sizeof digest;
    checksum.get_digest(digest, &length);
    // The explicit length keeps zero bytes of the digest from ending the string; false leaves out
    // line breaks, which would split the header line.
    return Glib::Base64::encode(std::string(reinterpret_cast<const char*>(digest), length), false);
}

}  // namespace Viewer::Handshake
