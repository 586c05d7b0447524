// What journalctl prints for the measurement queries: the JSON lines and each entry's message.
// A journal line may be as long as journald keeps (48 KiB by default), with any nesting inside it.
#include "DefaultMaxLen.h"
#include "FuzzCheck.h"
#include "debug-log/Measurements.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    useDefaultMaxLen(argc, argv, 65536);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // One line is one entry: the whole text as one entry only adds work when it has no line break.
    const auto samples = DebugLog::parseJournalJson(text);
    if (text.find('\n') != std::string::npos)
        (void)DebugLog::samplesFromEntry(text);
    for (const auto& sample : samples)
        FUZZ_CHECK(!sample.chart.empty() && !sample.series.empty());
    (void)DebugLog::numberAfterKey(text, "celsius=");
    return 0;
}
