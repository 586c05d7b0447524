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

// A number parameter of the query. A value that holds no number at all ("", "abc", "+5", " 5")
// counts as absent; one that starts as a number and goes on with something else ("12ab", "0x10",
// "1e3") is not a whole number: taking its first digits would answer for a time nobody asked for.
struct QueryNumber {
    enum class Kind { Absent, Whole, NotWhole, OutOfRange };
    Kind kind = Kind::Absent;
    std::int64_t value = 0;  // for Whole
};
QueryNumber queryNumber(const httplib::Request& request, const std::string& name);

// The texts of the 400 answers for a time parameter that cannot be used.
inline constexpr const char* s_timeNotWhole = "time not a whole number";
inline constexpr const char* s_timeOutOfRange = "time out of range";

// A time parameter in seconds: empty when absent; `refusal` set (to one of the texts above) when
// it is not a whole number or lies where its milliseconds, or the start of the longest window
// before it, would leave 64 bits. Both bounds of every route are read through it.
std::optional<std::int64_t> queryTime(const httplib::Request& request, const std::string& name,
                                      const char*& refusal);

struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// The default window is six hours up to "to" (default now); the start never lies more than eight
// days before the end. Empty, with `refusal` set, when "from" or "to" cannot be used.
std::optional<TimeRange> timeRange(const httplib::Request& request, const char*& refusal);
std::optional<TimeRange> timeRange(const httplib::Request& request, std::int64_t nowSeconds,
                                   const char*& refusal);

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
