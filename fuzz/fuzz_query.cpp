// The query string of a chart or log request, split as the HTTP server splits it, then read as the
// handlers read their parameters. The service takes no request head beyond 16 KiB.
#include "DefaultMaxLen.h"
#include "FuzzCheck.h"
#include "debug-log/Server.h"

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What each kind of number promises about the text it came from.
void checkNumber(const httplib::Request& request, const char* name) {
    using Kind = DebugLog::QueryNumber::Kind;
    const auto number = DebugLog::queryNumber(request, name);
    if (!request.has_param(name)) {
        FUZZ_CHECK(number.kind == Kind::Absent);
        return;
    }
    const std::string text = request.get_param_value(name);
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const bool startsAsNumber = start < text.size() && isDigit(text[start]);
    const bool allDigits = startsAsNumber && std::all_of(text.begin() + long(start), text.end(), isDigit);
    switch (number.kind) {
        case Kind::Absent:
            FUZZ_CHECK(!startsAsNumber);
            break;
        case Kind::NotWhole:
            FUZZ_CHECK(startsAsNumber && !allDigits);
            break;
        case Kind::OutOfRange:
            FUZZ_CHECK(allDigits && text.size() - start >= 19);
            break;
        case Kind::Whole:
            FUZZ_CHECK(allDigits && std::stoll(text) == number.value);
            break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    useDefaultMaxLen(argc, argv, 16384);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string query(reinterpret_cast<const char*>(data), size);
    httplib::Request request;
    httplib::detail::parse_query_text(query, request.params);
    checkNumber(request, "from");
    checkNumber(request, "to");
    // A window is never wider than eight days (one that ends before it starts is passed on as it is),
    // and a refused one says why.
    for (const std::int64_t now : {std::int64_t{1'765'800'000}, std::int64_t{0}}) {
        const char* refusal = nullptr;
        const auto range = DebugLog::timeRange(request, now, refusal);
        FUZZ_CHECK(range.has_value() != (refusal != nullptr));
        if (range && range->fromMs <= range->toMs)
            FUZZ_CHECK(range->toMs - range->fromMs <= std::int64_t{8} * 24 * 3600 * 1000);
    }
    if (request.has_param("unit"))
        (void)DebugLog::isValidUnit(request.get_param_value("unit"));
    return 0;
}
