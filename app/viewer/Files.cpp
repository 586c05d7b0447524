/*
 * Turns the head of a GET request into an HTTP reply with a file from below the root folder.
 * Files::reply takes the path from the request line, checks that it stays inside the root, and
 * reads the first piece of the file. Small files are answered complete; for larger ones the open
 * descriptor moves into a FileRest, whose next() yields the remaining pieces in order. respondTo
 * runs the same path and joins the pieces. Requests that cannot be served get a 400 or 404.
 */
#include "viewer/Files.h"

#include "tools/Log.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Viewer {

namespace {

// Keys are lower case and include the dot; contentTypeOf lowers the file's extension before it
// looks here.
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

// The length must equal the body bytes sent after the head, since the client counts on it. The
// empty line at the end closes the head.
std::string replyHead(std::string_view status, std::string_view contentType, std::uint64_t length) {
    std::string head = "HTTP/1.1 ";
    head += status;
    head += "\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    head += std::to_string(length);
    head += "\r\nConnection: close\r\n\r\n";
    return head;
}

std::vector<std::uint8_t> wholeReply(std::string_view status, std::string_view contentType, std::string_view body) {
    const std::string head = replyHead(status, contentType, body.size());
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> notFound() {
    return wholeReply("404 Not Found", "text/plain", "not found\n");
}

std::vector<std::uint8_t> badRequest() {
    return wholeReply("400 Bad Request", "text/plain", "only GET is served here\n");
}

// Files named on a camera or a Windows machine often carry upper-case extensions ("PHOTO.JPG");
// they are still the same kind of file.
std::string contentTypeOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Only A to Z are changed, independent of the locale: ".JPG" becomes ".jpg". A name without an
    // extension gives an empty key and so the default type.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    auto it = s_contentTypes.find(extension);
    return it == s_contentTypes.end() ? kDefaultContentType : it->second;
}

// Both paths are resolved first, so ".." and symbolic links count by where they lead. With root
// /srv/www, a candidate /srv/www-old becomes "../www-old" and is refused, although a plain prefix
// comparison would accept it.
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

// Reads up to `size` bytes; false on a read error.
bool readSome(int fd, std::vector<std::uint8_t>& into, std::size_t size) {
    const std::size_t start = into.size();
    into.resize(start + size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into.data() + start + got, size - got);
        if (n > 0) {
            got += std::size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            into.resize(start);
            return false;
        }
    }
    into.resize(start + got);
    return true;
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

FileRest::FileRest(FileRest&& other) noexcept : m_fd(other.m_fd), m_left(other.m_left) {
    // Each descriptor has one owner; without the -1 both objects would close it.
    other.m_fd = -1;
    other.m_left = 0;
}

FileRest& FileRest::operator=(FileRest&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        m_left = other.m_left;
        other.m_fd = -1;
        other.m_left = 0;
    }
    return *this;
}

FileRest::~FileRest() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FileRest::next(std::vector<std::uint8_t>& piece, std::size_t size) {
    piece.clear();
    const auto want = std::size_t(std::min<std::uint64_t>(size, m_left));
    // Fewer bytes than wanted would break the announced Content-Length, so this counts as failure.
    // m_left then stays unchanged, and left() remains above zero.
    if (m_fd < 0 || !readSome(m_fd, piece, want) || piece.size() < want) {
        return false;
    }
    m_left -= piece.size();
    if (m_left == 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return true;
}

Files::Reply Files::reply(const std::string& request, std::size_t firstPiece) const {
    // Reading 0 bytes would not show whether the file can be read.
    firstPiece = std::max<std::size_t>(firstPiece, 1);
    if (request.rfind("GET ", 0) != 0) {
        return {badRequest(), {}};
    }
    const std::size_t targetStart = 4;
    const std::size_t targetEnd = request.find(' ', targetStart);
    const std::string target = request.substr(
        targetStart, targetEnd == std::string::npos ? std::string::npos : targetEnd - targetStart);
    // "GET /a.js?v=2 HTTP/1.1" gives the target "/a.js?v=2" and the path "/a.js". Without a '?',
    // find returns npos and the whole target is kept.
    const std::string path = target.substr(0, target.find('?'));
    // An empty path, as in "GET ?x", must stop here, because substr(1) below would throw.
    if (path.empty()) {
        return {badRequest(), {}};
    }
    // The leading slash has to go: appending an absolute path to m_root would replace the root. A
    // target such as "//x" still does that, and isInside then judges the result.
    const std::string relative = path == "/" ? "index.html" : path.substr(1);

    std::filesystem::path candidate = m_root / relative;
    std::error_code error;
    if (std::filesystem::is_directory(candidate, error)) {
        candidate /= "index.html";
    }
    if (!isInside(m_root, candidate) || !std::filesystem::is_regular_file(candidate, error)) {
        return {notFound(), {}};
    }

    // A file that exists but whose start cannot be read is as good as absent: an empty or cut 200
    // would leave the browser with a broken page and no hint why.
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // Asks the open descriptor, so the type and length belong to the file that was opened, even if
    // the name has come to mean another one since the check above.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {notFound(), {}};
    }
    std::vector<std::uint8_t> body;
    if (!readSome(fd, body, firstPiece)) {
        ::close(fd);
        return {notFound(), {}};
    }
    // A file that fits the first piece goes at once. A larger one has the length the file system
    // gives and is read on as the client takes it; a file system that gives less (as /proc
    // and /sys do) has it read whole.
    const auto length = std::uint64_t(status.st_size);
    if (body.size() == firstPiece && length < body.size()) {
        // Reads on until a round brings less than a full piece. With pieces of 4096, a file of
        // 10000 bytes that reports length 0 grows to 4096, 8192 and 10000; the last step of 1808
        // ends the loop.
        for (std::size_t before = 0; body.size() - before == firstPiece;) {
            before = body.size();
            if (!readSome(fd, body, firstPiece)) {
                ::close(fd);
                return {notFound(), {}};
            }
        }
    }
    // In both cases the body is complete, and the announced length is that of the bytes read, not
    // the one from the file system.
    if (body.size() < firstPiece || length < body.size()) {
        ::close(fd);
        return {wholeReply("200 OK", contentTypeOf(candidate),
                      std::string_view(reinterpret_cast<const char*>(body.data()), body.size())),
                {}};
    }
    const std::string head = replyHead("200 OK", contentTypeOf(candidate), length);
    // From here the FileRest owns the descriptor. A file of 200000 bytes with a first piece of
    // 65536 leaves 134464. One of exactly firstPiece bytes leaves 0, and its descriptor is closed
    // when the FileRest is destroyed.
    Reply result{std::vector<std::uint8_t>(head.begin(), head.end()), FileRest(fd, length - body.size())};
    result.start.insert(result.start.end(), body.begin(), body.end());
    return result;
}

std::vector<std::uint8_t> Files::respondTo(const std::string& request) const {
    constexpr std::size_t kPiece = 65536;
    Reply whole = reply(request, kPiece);
    std::vector<std::uint8_t> piece;
    while (whole.rest.left() > 0) {
        if (!whole.rest.next(piece, kPiece)) {
            // Nothing has been sent yet, so the part already collected can be dropped for a 404.
            return notFound();
        }
        whole.start.insert(whole.start.end(), piece.begin(), piece.end());
    }
    // A member of a local is not moved by itself on return; without std::move the whole file would
    // be copied.
    return std::move(whole.start);
}

}  // namespace Viewer
