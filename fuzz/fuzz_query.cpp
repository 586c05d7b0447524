// The query string of a chart or log request, split as the HTTP server splits it, then read as the
// handlers read their parameters.
#include "FuzzCheck.h"
#include "debug-log/Server.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string query(reinterpret_cast<const char*>(data), size);
    httplib::Request request;
    httplib::detail::parse_query_text(query, request.params);
    (void)DebugLog::queryInt(request, "from");
    (void)DebugLog::queryInt(request, "limit");
    // A start after the end is an empty window; a window is never wider than eight days.
    if (const auto range = DebugLog::timeRange(request, 1'765'800'000))
        FUZZ_CHECK(range->toMs - range->fromMs <= std::int64_t{8} * 24 * 3600 * 1000);
    (void)DebugLog::timeRange(request, 0);
    if (request.has_param("unit"))
        (void)DebugLog::isValidUnit(request.get_param_value("unit"));
    return 0;
}
