#include "tools/DocumentFile.h"

#include "tools/Files.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Tools {
namespace {
std::string reasonOf(int error) {
    return std::generic_category().message(error);
}

std::string tooLargeReason(std::uintmax_t bytes, std::uintmax_t maxBytes) {
    return fmt::format("{} bytes, more than the {} bytes a document may have", bytes, maxBytes);
}

void checkRegular(const struct stat& status, std::uintmax_t maxBytes) {
    if (!S_ISREG(status.st_mode))
        throw DocumentError(fmt::format("not a regular file but {}", fileTypeName(status.st_mode)));
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes)
        throw DocumentError(tooLargeReason(static_cast<std::uintmax_t>(status.st_size), maxBytes));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Counts the nesting and the values while the library's own builder makes the document, so that
// the parser, which keeps its own stack, never hands a deeper value to anything that recurses, nor
// builds more than the memory of the limit.
template <typename Json>
class BoundedBuilder {
public:
    BoundedBuilder(Json& root, DocumentLimits limits) : m_builder(root, true), m_limits(limits) {}

    bool null() { return count() && m_builder.null(); }
    bool boolean(bool value) { return count() && m_builder.boolean(value); }
    bool number_integer(typename Json::number_integer_t value) {
        return count() && m_builder.number_integer(value);
    }
    bool number_unsigned(typename Json::number_unsigned_t value) {
        return count() && m_builder.number_unsigned(value);
    }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t& text) {
        return count() && m_builder.number_float(value, text);
    }
    bool string(typename Json::string_t& value) { return count() && m_builder.string(value); }
    bool binary(typename Json::binary_t& value) { return count() && m_builder.binary(value); }
    bool start_object(std::size_t elements) {
        enter();
        return m_builder.start_object(elements);
    }
    bool key(typename Json::string_t& value) { return m_builder.key(value); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t elements) {
        enter();
        return m_builder.start_array(elements);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    // A template, as the library's own: it throws the error as its own type.
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return m_builder.parse_error(position, token, error);
    }

private:
    bool count() {
        if (++m_values > m_limits.values)
            throw DocumentError(fmt::format("more than {} values", m_limits.values));
        return true;
    }
    void enter() {
        count();
        if (++m_depth > m_limits.depth)
            throw DocumentError(tooDeepReason(m_limits.depth));
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    DocumentLimits m_limits;
    std::size_t m_depth = 0;
    std::size_t m_values = 0;
};

template <typename Json>
Json parse(std::string_view text, TrailingText trailing, DocumentLimits limits) {
    Json root;
    BoundedBuilder<Json> builder(root, limits);
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                    trailing == TrailingText::Refused);
    return root;
}
}  // namespace

std::optional<std::string> readDocumentFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    // Looked at before it is opened: opening a device may already do something.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        throw DocumentError(reasonOf(error));
    }
    checkRegular(status, maxBytes);
    // Without O_NONBLOCK, a FIFO put there since would hold the open until a writer came.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        throw DocumentError(reasonOf(error));
    }
    if (::fstat(fd.get(), &status) != 0)
        throw DocumentError(reasonOf(errno));
    checkRegular(status, maxBytes);
    // A regular file from here on: reads may wait for the disk as any read of a file does.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

    // What one read gives, 0 at the end of the file.
    const auto readSome = [&fd](char* into, std::size_t length) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), into, length);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw DocumentError(reasonOf(errno));
        }
    };
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const std::size_t n = readSome(content.data() + filled, content.size() - filled);
        if (n == 0)
            break;
        filled += n;
    }
    content.resize(filled);
    // A file that grew since it was looked at is read on, up to the cap.
    char chunk[4096];
    while (const std::size_t n = readSome(chunk, sizeof chunk)) {
        if (content.size() + n > maxBytes)
            throw DocumentError(fmt::format("more than the {} bytes a document may have", maxBytes));
        content.append(chunk, n);
    }
    return content;
}

nlohmann::json parseJsonDocument(std::string_view text, TrailingText trailing, DocumentLimits limits) {
    return parse<nlohmann::json>(text, trailing, limits);
}

nlohmann::ordered_json parseOrderedJsonDocument(std::string_view text, TrailingText trailing,
                                                DocumentLimits limits) {
    return parse<nlohmann::ordered_json>(text, trailing, limits);
}

std::size_t countValues(const nlohmann::json& document) {
    std::size_t values = 1;
    if (document.is_structured())
        for (const auto& element : document)
            values += countValues(element);
    return values;
}

std::optional<std::string> refusalOf(std::uintmax_t bytes, std::size_t values, DocumentCaps caps) {
    if (bytes > caps.bytes)
        return tooLargeReason(bytes, caps.bytes);
    if (values > caps.values)
        return fmt::format("{} values, more than the {} values a document may have", values, caps.values);
    return std::nullopt;
}

std::string tooDeepReason(std::size_t maxDepth) {
    return fmt::format("nested deeper than {} levels", maxDepth);
}
}  // namespace Tools
