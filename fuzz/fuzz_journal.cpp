// What journalctl prints for the measurement queries: the JSON lines and each entry's message.
#include "FuzzCheck.h"
#include "debug-log/Measurements.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)DebugLog::parseJournalJson(text);
    (void)DebugLog::samplesFromEntry(text);
    (void)DebugLog::numberAfterKey(text, "celsius=");
    return 0;
}
