#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace DebugLog {
// The value of "--name=value" among the arguments after the program name (first match wins).
std::string getArg(int argc, char** argv, std::string_view name, const std::string& defaultValue);

// "--port" text as strtol reads it in base 10; a value outside int32 gives -1, which fails to bind.
int parsePort(const std::string& text);

std::optional<std::int64_t> queryInt(const httplib::Request& request, const std::string& name);

struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// The default window is six hours up to "to" (default now); the start never lies more than eight
// days before the end. Empty when a value is so large that the range would leave 64 bits.
std::optional<TimeRange> timeRange(const httplib::Request& request);
std::optional<TimeRange> timeRange(const httplib::Request& request, std::int64_t nowSeconds);

bool isValidUnit(const std::string& unit);

void serveMeasurements(const httplib::Request& request, httplib::Response& response);
void serveMeasurementsCsv(const httplib::Request& request, httplib::Response& response);
void serveUnits(const httplib::Request& request, httplib::Response& response);
void serveLog(const httplib::Request& request, httplib::Response& response, bool download);

class Server {
public:
    Server(std::string host, int port, std::string webDir);

    // Sets up the HTTP server and serves until listening fails: returns 1 then.
    int run();

    // Registers the routes and mounts the web directory on a server the caller owns.
    void configure(httplib::Server& http) const;

private:
    std::string m_host;
    int m_port;
    std::string m_webDir;
};
}  // namespace DebugLog
