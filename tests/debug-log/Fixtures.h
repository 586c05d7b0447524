#pragma once

#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include "debug-log/Connections.h"
#include "debug-log/Server.h"

namespace DebugLogTest {
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Puts a directory first on PATH for the lifetime of the object, so that the service's
// `journalctl` is the one the test placed there.
class PathPrefix {
public:
    explicit PathPrefix(const std::filesystem::path& dir) {
        const char* old = std::getenv("PATH");
        m_old = old ? old : "";
        m_had = old != nullptr;
        ::setenv("PATH", (dir.string() + ":" + m_old).c_str(), 1);
    }
    ~PathPrefix() {
        if (m_had)
            ::setenv("PATH", m_old.c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

inline void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A scripted `journalctl`: records its arguments, one per line, and prints the units text for
// "-F", the JSON text for "-o json" and the plain text otherwise.
class FakeJournal {
public:
    FakeJournal() {
        std::filesystem::create_directories(m_dir / "bin");
        for (const char* name : {"units", "json", "text"})
            writeFile(m_dir / name, "");
        const auto dir = m_dir.path().string();
        writeExecutable(m_dir / "bin" / "journalctl",
                        "#!/bin/sh\n"
                        "printf '%s\\n' \"$@\" > '" +
                            dir +
                            "/argv'\n"
                            "case \" $* \" in\n"
                            "  *' -F '*) exec cat '" +
                            dir +
                            "/units' ;;\n"
                            "  *' -o json '*) exec cat '" +
                            dir +
                            "/json' ;;\n"
                            "  *) exec cat '" +
                            dir +
                            "/text' ;;\n"
                            "esac\n");
        m_path.emplace(m_dir / "bin");
    }

    void setUnits(const std::string& text) { writeFile(m_dir / "units", text); }
    void setJson(const std::string& text) { writeFile(m_dir / "json", text); }
    void setText(const std::string& text) { writeFile(m_dir / "text", text); }

    // The arguments of the last run after the program name; empty when nothing ran since clear().
    std::vector<std::string> lastArguments() const { return lines(readFile(m_dir / "argv")); }
    bool ran() const { return std::filesystem::exists(m_dir / "argv"); }
    void clear() { std::filesystem::remove(m_dir / "argv"); }

private:
    TestSupport::TempDir m_dir;
    std::optional<PathPrefix> m_path;
};

// One journal entry as `journalctl -o json` prints it.
inline std::string jsonEntry(std::int64_t timeUs, const std::string& message,
                             const std::string& unit = "tavrel-app.service") {
    return nlohmann::json{{"__REALTIME_TIMESTAMP", std::to_string(timeUs)},
                          {"_SYSTEMD_UNIT", unit},
                          {"MESSAGE", message}}
               .dump() +
           "\n";
}

// The body of a chunked answer; empty when `answer` is not a complete one.
inline std::optional<std::string> chunkedBody(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    if (at == std::string::npos)
        return std::nullopt;
    at += 4;
    std::string body;
    for (;;) {
        const auto lineEnd = answer.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return std::nullopt;
        const std::size_t size = std::stoul(answer.substr(at, lineEnd - at), nullptr, 16);
        at = lineEnd + 2;
        if (size == 0)
            return answer.compare(at, std::string::npos, "\r\n") == 0 ? std::optional(body) : std::nullopt;
        if (answer.size() < at + size + 2)
            return std::nullopt;
        body.append(answer, at, size);
        at += size + 2;
    }
}

// The service's routes and connections on a loopback port the system picks, served until
// destruction.
class LiveServer {
public:
    explicit LiveServer(const std::string& webDir = "/nonexistent-web-dir",
                        DebugLog::Connections::Limits limits = {})
        : m_connections(m_http, limits) {
        DebugLog::Server("127.0.0.1", 0, webDir).configure(m_http);
        m_connections.bind("127.0.0.1", 0);
        m_port = m_connections.port();
        m_thread = std::thread([this] { m_connections.serve(); });
    }
    ~LiveServer() {
        m_connections.stop();
        m_thread.join();
    }
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    int port() const { return m_port; }

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(std::chrono::seconds(5));
        client.set_read_timeout(std::chrono::seconds(20));
        return client;
    }

private:
    DebugLog::Routes m_http;
    DebugLog::Connections m_connections;
    int m_port = -1;
    std::thread m_thread;
};
// What the service sends until `until` has come (never, when empty) or it closes the connection
// (or resets it, or the socket's receive timeout passes with nothing). A read that a signal cut
// short, such as the end of a journalctl the service started, is no end.
inline std::string receiveUntil(int fd, std::string_view until) {
    std::string text;
    char buffer[4096];
    while (until.empty() || text.find(until) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

inline std::string receiveUntilClosed(int fd) {
    return receiveUntil(fd, {});
}

}  // namespace DebugLogTest
