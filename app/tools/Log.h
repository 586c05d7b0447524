#pragma once

#include <glibmm/ustring.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

namespace Tools {

namespace Detail {
// GLib's own stream output converts to the locale's charset and throws when it cannot; a log line
// must never throw, so such a part goes out as its UTF-8 bytes instead.
void printUstring(std::ostream& out, const Glib::ustring& text);

template <typename T>
void printPart(std::ostream& out, const T& part) {
    if constexpr (std::is_same_v<T, Glib::ustring>) {
        printUstring(out, part);
    } else {
        out << part;
    }
}
}  // namespace Detail

// Every part, the last one included, is followed by the delimiter; the text ends with a newline.
template <typename... Parts>
std::string concatWithDelimter(const char* delimiter, const Parts&... parts) {
    std::ostringstream out;
    [[maybe_unused]] const char* separator = delimiter;
    ((Detail::printPart(out, parts), out << separator), ...);
    out << '\n';
    return out.str();
}

// printf-style formatting into a 2048-byte buffer; longer results are cut after 2047 characters.
std::string format(const char* pattern);

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[2048];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    int written = std::snprintf(buffer, sizeof buffer, pattern, args...);
#pragma GCC diagnostic pop
    if (written < 0) {
        return {};
    }
    return std::string(buffer);
}

namespace Log {

// Nanoseconds since the epoch; replaceable so that tests can fix the time of a line.
using Clock = std::int64_t (*)();
void setClock(Clock clock);  // nullptr restores the system wall clock

std::string timestamp();
std::string timestamp(std::int64_t nanosecondsSinceEpoch);

namespace Detail {
std::ostream& outStream();
std::ostream& errStream();
void write(std::ostream& stream, const std::string& line);
void reportFailure();

template <typename... Parts>
void line(std::ostream& stream, const char* level, const Parts&... parts) noexcept {
    try {
        write(stream, concatWithDelimter(" ", timestamp(), level, parts...));
    } catch (...) {
        reportFailure();
    }
}
}  // namespace Detail

template <typename... Parts>
void info(const Parts&... parts) noexcept {
    Detail::line(Detail::outStream(), "Info: ", parts...);
}

template <typename... Parts>
void warning(const Parts&... parts) noexcept {
    Detail::line(Detail::outStream(), "Warning: ", parts...);
}

template <typename... Parts>
void error(const Parts&... parts) noexcept {
    Detail::line(Detail::errStream(), "Error: ", parts...);
}

// Runs `f` where no exception may pass (a callback from C: GLib, libusb): one that escapes is
// written as one Error line after `where`, and the caller goes on.
template <typename F>
void guarded(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        error(where, e.what());
    } catch (...) {
        error(where, "unknown exception");
    }
}

}  // namespace Log
}  // namespace Tools
