#include "viewer/Handshake.h"

#include <glibmm.h>

#include <algorithm>
#include <string_view>

namespace Viewer::Handshake {

namespace {

constexpr const char* kHandshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return lower;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlank);
    return std::string(text.substr(first, last - first + 1));
}

// An authority without the default port of its scheme, so "http://box" and "box:80" agree.
std::string withoutDefaultPort(const std::string& authority, std::string_view scheme) {
    const std::string_view defaultPort = scheme == "https" ? ":443" : ":80";
    if (authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
        return authority.substr(0, authority.size() - defaultPort.size());
    }
    return authority;
}

}  // namespace

Head scanHead(const std::string& head) {
    Head result;
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string_view line(head.data() + start, end - start);
        const std::string lower = lowerCase(line);
        auto valueAfter = [&](std::string_view name) { return trimmed(line.substr(name.size())); };
        if (result.key.empty() && lower.rfind("sec-websocket-key:", 0) == 0) {
            result.key = valueAfter("sec-websocket-key:");
        } else if (result.host.empty() && lower.rfind("host:", 0) == 0) {
            result.host = lowerCase(valueAfter("host:"));
        } else if (!result.origin && lower.rfind("origin:", 0) == 0) {
            result.origin = lowerCase(valueAfter("origin:"));
        }
        start = end + 2;
    }
    return result;
}

bool originMatchesHost(const Head& head) {
    if (!head.origin) {
        return true;
    }
    const std::string& origin = *head.origin;
    const auto schemeEnd = origin.find("://");
    if (schemeEnd == std::string::npos || head.host.empty()) {
        return false;
    }
    const std::string scheme = origin.substr(0, schemeEnd);
    const std::string authority = origin.substr(schemeEnd + 3);
    return withoutDefaultPort(authority, scheme) == withoutDefaultPort(head.host, scheme);
}

std::string acceptValue(const std::string& key) {
    Glib::Checksum checksum(Glib::Checksum::CHECKSUM_SHA1);
    checksum.update(key + kHandshakeGuid);
    guint8 digest[20];
    gsize length = sizeof digest;
    checksum.get_digest(digest, &length);
    return Glib::Base64::encode(std::string(reinterpret_cast<const char*>(digest), length), false);
}

}  // namespace Viewer::Handshake
