#include "debug-log/Server.h"

#include "debug-log/Connections.h"
#include "debug-log/Exports.h"
#include "debug-log/Journal.h"
#include "debug-log/Measurements.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace DebugLog {
namespace {
constexpr std::int64_t s_defaultWindowSeconds = 21600;
constexpr std::int64_t s_maxWindowSeconds = 691200;
constexpr std::int64_t s_csvStepMs = 5000;
// What one log answer holds in memory at a time, besides the library's copy of it as a chunk.
constexpr std::size_t s_logPieceBytes = 65536;
// Seconds whose millisecond count, and whose start of the longest window, still fit 64 bits.
constexpr std::int64_t s_maxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
constexpr std::int64_t s_minSeconds = std::numeric_limits<std::int64_t>::min() / 1000 + s_maxWindowSeconds;

std::string compactJson(const nlohmann::json& value) {
    // Journal text need not be UTF-8; a bad byte must not turn the answer into an error.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void refuseTime(httplib::Response& response, const char* refusal) {
    response.status = 400;
    response.set_content(refusal, "text/plain");
}

// A request that would hold a worker beyond what its kind may hold at once.
void refuseBusy(httplib::Response& response, const char* reason) {
    response.status = 503;
    response.set_content(reason, "text/plain");
}

// An answer whose length is known only once it has been sent: in chunks to a client that reads
// them, and to an HTTP/1.0 client, which knows no chunks and would read their sizes as part of the
// text, as the bare bytes that the connection's close ends. Every connection here closes after its
// one answer, so the close always comes.
void setStream(const httplib::Request& request, httplib::Response& response, const char* contentType,
               httplib::ContentProviderWithoutLength provider) {
    if (request.version == "HTTP/1.0")
        response.set_content_provider(contentType, std::move(provider));
    else
        response.set_chunked_content_provider(contentType, std::move(provider));
}

// An answer that broke off before its first byte: its head goes out and the reset that follows
// tells the client, as for one that broke off part way. An answer made of what came before the
// break would pass for a whole one.
void breakOff(const httplib::Request& request, httplib::Response& response, const char* contentType) {
    setStream(request, response, contentType, [](std::size_t, httplib::DataSink&) { return false; });
    response.status = 200;
}

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Static files must stay inside the web directory also through symbolic links, which the HTTP
// library follows. Answers 404 for a path that resolves outside it.
bool refuseEscapingPath(const std::filesystem::path& root, const httplib::Request& request,
                        httplib::Response& response) {
    const auto& path = request.path;
    if (path.find('\0') != std::string::npos) {
        response.status = 404;
        return true;
    }
    auto relative = std::filesystem::path(path).relative_path();
    auto candidate = root / relative;
    if (!path.empty() && path.back() == '/')
        candidate /= "index.html";
    std::error_code error;
    auto resolved = std::filesystem::canonical(candidate, error);
    if (error)
        return false;  // nothing there to serve
    auto [rootEnd, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd == root.end())
        return false;
    response.status = 404;
    return true;
}
}  // namespace

std::string getArg(int argc, char** argv, std::string_view name, const std::string& defaultValue) {
    const std::string prefix = std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? argv[i] : "";
        if (arg.substr(0, prefix.size()) == prefix)
            return std::string(arg.substr(prefix.size()));
    }
    return defaultValue;
}

int parsePort(const std::string& text) {
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return -1;
    return static_cast<int>(value);
}

QueryNumber queryNumber(const httplib::Request& request, const std::string& name) {
    using Kind = QueryNumber::Kind;
    if (!request.has_param(name.c_str()))
        return {};
    const auto text = request.get_param_value(name.c_str());
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* digits = begin + (text.size() > 0 && text[0] == '-' ? 1 : 0);
    if (digits == end || !isDigit(*digits))
        return {};
    if (!std::all_of(digits, end, isDigit))
        return {Kind::NotWhole};
    std::int64_t value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        return {Kind::OutOfRange};
    return {Kind::Whole, value};
}

std::optional<std::int64_t> queryTime(const httplib::Request& request, const std::string& name,
                                      const char*& refusal) {
    const auto number = queryNumber(request, name);
    switch (number.kind) {
        case QueryNumber::Kind::Absent:
            return std::nullopt;
        case QueryNumber::Kind::NotWhole:
            refusal = s_timeNotWhole;
            return std::nullopt;
        case QueryNumber::Kind::OutOfRange:
            refusal = s_timeOutOfRange;
            return std::nullopt;
        case QueryNumber::Kind::Whole:
            break;
    }
    if (number.value > s_maxSeconds || number.value < s_minSeconds) {
        refusal = s_timeOutOfRange;
        return std::nullopt;
    }
    return number.value;
}

std::optional<TimeRange> timeRange(const httplib::Request& request, const char*& refusal) {
    return timeRange(request, nowSeconds(), refusal);
}

std::optional<TimeRange> timeRange(const httplib::Request& request, std::int64_t now, const char*& refusal) {
    const auto fromParam = queryTime(request, "from", refusal);
    const auto toParam = queryTime(request, "to", refusal);
    if (refusal)
        return std::nullopt;
    const std::int64_t to = toParam.value_or(now);
    std::int64_t from = fromParam.value_or(to - s_defaultWindowSeconds);
    from = std::max(from, to - s_maxWindowSeconds);
    return TimeRange{from * 1000, to * 1000};
}

bool isValidUnit(const std::string& unit) {
    if (unit.empty() || unit.size() > 256 || unit.front() == '-')
        return false;
    return std::all_of(unit.begin(), unit.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == ':' || c == '@' || c == '_';
    });
}

namespace {
// What one measurement answer holds as text at a time, besides the library's copy of it as a chunk.
constexpr std::size_t s_measurementPieceBytes = 65536;

// The window's samples, read once a turn is free, and the answer that `Writer` makes of them, sent
// piece by piece as the client takes it. Such an answer lasts as long as its client reads, as a
// log does, so it holds a stream slot first: measurements never take the workers that the pages
// need, however many wait for a turn. Turn and slot are given back once the answer is done with:
// sent, broken off, or a HEAD request's.
template <class Writer, class... Bounds>
void answerMeasurements(const httplib::Request& request, httplib::Response& response, const TimeRange& range,
                        const char* contentType, const std::string& disposition, Bounds... bounds) {
    auto slot = StreamSlot::take(StreamSlot::Kind::Measurements);
    if (!slot)
        return refuseBusy(response, "too many measurement requests at once");
    // A turn is held for as long as its answer moves, and two clients taking eight days slowly
    // may keep both for hours: the wait ends once the turns' answers have waited for their clients
    // for the stall bound, while their loads, however long, count as the progress they are. A
    // client that goes meanwhile has its window left unread.
    auto turn = MeasurementTurn::wait(stallBound(), clientCheck(), clientGone);
    if (!turn)
        return refuseBusy(response, "measurements busy: no turn came free in time");
    if (!disposition.empty())
        response.set_header("Content-Disposition", disposition);
    struct Answer {
        Answer(StreamSlot held, MeasurementTurn taken, SampleSet samples, Bounds... bounds)
            : slot(std::move(held)), turn(std::move(taken)), writer(std::move(samples), bounds...) {}
        // In this order, so that the writer frees the points before the turn is given back, and
        // the slot goes last.
        StreamSlot slot;
        MeasurementTurn turn;
        Writer writer;
        std::string piece;
    };
    auto samples = loadSampleSet(range.fromMs, range.toMs);
    // journalctl broke off: charts of what it printed would pass for those of the whole window.
    if (!samples)
        return breakOff(request, response, contentType);
    auto answer =
        std::make_shared<Answer>(std::move(*slot), std::move(*turn), std::move(*samples), bounds...);
    setStream(request, response, contentType, [answer](std::size_t, httplib::DataSink& sink) {
        answer->piece.clear();
        if (!answer->writer.next(answer->piece, s_measurementPieceBytes)) {
            sink.done();
            return true;
        }
        return sink.write(answer->piece.data(), answer->piece.size());
    });
    response.status = 200;
}
}  // namespace

void serveMeasurements(const httplib::Request& request, httplib::Response& response) {
    const char* refusal = nullptr;
    auto range = timeRange(request, refusal);
    if (!range)
        return refuseTime(response, refusal);
    answerMeasurements<JsonWriter>(request, response, *range, "application/json", "", range->fromMs,
                                   range->toMs);
}

void serveMeasurementsCsv(const httplib::Request& request, httplib::Response& response) {
    const char* refusal = nullptr;
    auto range = timeRange(request, refusal);
    if (!range)
        return refuseTime(response, refusal);
    const auto disposition = "attachment; filename=\"tavrel-measurements-" +
                             std::to_string(range->fromMs / 1000) + "-" + std::to_string(range->toMs / 1000) +
                             ".csv\"";
    answerMeasurements<CsvWriter>(request, response, *range, "text/csv", disposition, range->fromMs,
                                  range->toMs, s_csvStepMs);
}

void serveUnits(const httplib::Request& request, httplib::Response& response) {
    // journalctl may take seconds to list them, all that time on a worker: beyond a few at once
    // the list is refused rather than let the pages wait behind it.
    auto slot = StreamSlot::take(StreamSlot::Kind::UnitList);
    if (!slot)
        return refuseBusy(response, "journal busy: too many unit lists at once");
    const auto text = listJournalField("_SYSTEMD_UNIT");
    if (!text)
        return breakOff(request, response, "application/json");
    std::vector<std::string> units;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (!line.empty())
            units.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::sort(units.begin(), units.end());
    response.set_content(compactJson(units), "application/json");
    response.status = 200;
}

void serveLog(const httplib::Request& request, httplib::Response& response, bool download) {
    JournalQuery query;
    if (request.has_param("unit")) {
        auto unit = request.get_param_value("unit");
        if (!isValidUnit(unit)) {
            response.status = 400;
            response.set_content("invalid unit", "text/plain");
            return;
        }
        query.units.push_back(std::move(unit));
    }
    const char* refusal = nullptr;
    query.since = queryTime(request, "from", refusal);
    query.until = queryTime(request, "to", refusal);
    if (refusal)
        return refuseTime(response, refusal);
    if (!query.since && !query.until)
        query.lines = 5000;
    // The answer holds its worker for as long as the client reads it, so only a few are let run
    // at once; one more is told so at once rather than kept waiting behind them.
    auto slot = StreamSlot::take(StreamSlot::Kind::Log);
    if (!slot)
        return refuseBusy(response, "journal busy: too many log answers at once");
    if (download)
        response.set_header("Content-Disposition", "attachment; filename=\"tavrel-log.txt\"");
    // Sent as journalctl prints it: the answer may be hundreds of megabytes, and several at once
    // must not take the device's memory. The program starts here, so a failure to start it is
    // still an error answer; a HEAD request ends it unread. The slot goes last, after the program.
    struct Stream {
        Stream(const JournalQuery& query, StreamSlot taken)
            : slot(std::move(taken)), output(journalctlArguments(query)) {}
        StreamSlot slot;
        ChildOutput output;
        std::vector<char> buffer = std::vector<char>(s_logPieceBytes);
    };
    auto stream = std::make_shared<Stream>(query, std::move(*slot));
    setStream(request, response, "text/plain; charset=utf-8", [stream](std::size_t, httplib::DataSink& sink) {
        const long n = stream->output.read(stream->buffer.data(), stream->buffer.size());
        if (n < 0)
            return false;  // journalctl stalled or ended badly: the connection is reset
        if (n == 0) {
            sink.done();
            return true;
        }
        return sink.write(stream->buffer.data(), static_cast<std::size_t>(n));
    });
    response.status = 200;
}

Server::Server(std::string host, int port, std::string webDir)
    : m_host(std::move(host)), m_port(port), m_webDir(std::move(webDir)) {}

void Server::configure(httplib::Server& http) const {
    http.Get("/api/measurements",
             [](const httplib::Request& req, httplib::Response& res) { serveMeasurements(req, res); });
    http.Get("/api/measurements.csv",
             [](const httplib::Request& req, httplib::Response& res) { serveMeasurementsCsv(req, res); });
    http.Get("/api/units", [](const httplib::Request& req, httplib::Response& res) { serveUnits(req, res); });
    http.Get("/api/log",
             [](const httplib::Request& req, httplib::Response& res) { serveLog(req, res, false); });
    http.Get("/api/log.txt",
             [](const httplib::Request& req, httplib::Response& res) { serveLog(req, res, true); });

    if (!http.set_mount_point("/", m_webDir)) {
        std::cerr << "debug-log: cannot serve web directory " << m_webDir << std::endl;
        return;
    }
    std::error_code error;
    auto root = std::filesystem::canonical(m_webDir, error);
    if (error)
        return;
    http.set_pre_routing_handler([root](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        return refuseEscapingPath(root, req, res) ? httplib::Server::HandlerResponse::Handled
                                                  : httplib::Server::HandlerResponse::Unhandled;
    });
}

int Server::run() {
    Routes http;
    configure(http);
    std::cout << "debug-log: listening on http://" << m_host << ":" << m_port << std::endl;
    Connections connections(http);
    // A port beyond 16 bits is refused rather than cut down to some other port.
    if (!connections.bind(m_host, m_port) || !connections.serve()) {
        std::cerr << "debug-log: failed to bind " << m_host << ":" << m_port << std::endl;
        return 1;
    }
    return 0;
}
}  // namespace DebugLog
