#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DebugLog {
// One measurement read from a journal entry.
struct Sample {
    std::int64_t timeMs = 0;  // milliseconds since the epoch, UTC
    std::string chart;
    std::string series;
    double value = 0.0;
    std::string unit;

    bool operator==(const Sample&) const = default;
};

// The units whose journal entries carry measurement lines.
extern const std::array<std::string, 2> s_journalUnits;
// Chart titles in display order.
extern const std::array<std::string, 8> s_chartOrder;
extern const std::array<std::string, 7> s_sensorNames;
extern const std::array<std::string, 6> s_railNames;
extern const std::string s_unknownName;

std::vector<Sample> loadSamples(std::int64_t fromMs, std::int64_t toMs);
std::vector<Sample> parseJournalJson(const std::string& text);
std::vector<Sample> samplesFromEntry(const std::string& line);
std::optional<double> numberAfterKey(std::string_view message, std::string_view key);

const std::string& sensorName(int index);
const std::string& railName(int index);
}  // namespace DebugLog
