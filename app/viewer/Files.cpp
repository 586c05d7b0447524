#include "viewer/Files.h"

#include "tools/Log.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace Viewer {

namespace {

const std::map<std::string, std::string> s_contentTypes = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".glb", "model/gltf-binary"},
    {".wasm", "application/wasm"},
    {".md", "text/plain; charset=utf-8"},
};
constexpr const char* kDefaultContentType = "application/octet-stream";

std::vector<std::uint8_t> reply(std::string_view status, std::string_view contentType,
                                std::string_view body) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    head += std::to_string(body.size());
    head += "\r\nConnection: close\r\n\r\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> notFound() {
    return reply("404 Not Found", "text/plain", "not found\n");
}

std::vector<std::uint8_t> badRequest() {
    return reply("400 Bad Request", "text/plain", "only GET is served here\n");
}

// Files named on a camera or a Windows machine often carry upper-case extensions ("PHOTO.JPG");
// they are still the same kind of file.
std::string contentTypeOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    auto it = s_contentTypes.find(extension);
    return it == s_contentTypes.end() ? kDefaultContentType : it->second;
}

bool isInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    std::error_code error;
    const auto canonicalRoot = std::filesystem::weakly_canonical(root, error);
    if (error) {
        return false;
    }
    const auto canonicalCandidate = std::filesystem::weakly_canonical(candidate, error);
    if (error) {
        return false;
    }
    const auto relative = canonicalCandidate.lexically_relative(canonicalRoot);
    return !relative.empty() && *relative.begin() != "..";
}

bool readWhole(const std::filesystem::path& file, std::string& body) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            body.append(buffer, std::size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

Files::Files(std::filesystem::path root) : m_root(std::move(root)) {
    Tools::Log::info("Viewer serving", m_root.string());
    // A wrong folder answers every request 404, which a browser shows without a word of why.
    std::error_code error;
    if (!std::filesystem::is_regular_file(m_root / "index.html", error)) {
        Tools::Log::warning("Viewer folder has no index.html, the page gets 404 (see --viewer-dir):",
                            m_root.string());
    }
}

std::vector<std::uint8_t> Files::respondTo(const std::string& request) const {
    if (request.rfind("GET ", 0) != 0) {
        return badRequest();
    }
    const std::size_t targetStart = 4;
    const std::size_t targetEnd = request.find(' ', targetStart);
    const std::string target = request.substr(
        targetStart, targetEnd == std::string::npos ? std::string::npos : targetEnd - targetStart);
    const std::string path = target.substr(0, target.find('?'));
    if (path.empty()) {
        return badRequest();
    }
    const std::string relative = path == "/" ? "index.html" : path.substr(1);

    std::filesystem::path candidate = m_root / relative;
    std::error_code error;
    if (std::filesystem::is_directory(candidate, error)) {
        candidate /= "index.html";
    }
    if (!isInside(m_root, candidate) || !std::filesystem::is_regular_file(candidate, error)) {
        return notFound();
    }

    // A file that exists but cannot be read in full is as good as absent: an empty or cut 200
    // would leave the browser with a broken page and no hint why.
    std::string body;
    if (!readWhole(candidate, body)) {
        return notFound();
    }
    return reply("200 OK", contentTypeOf(candidate), body);
}

}  // namespace Viewer
