#pragma once

#include "debug-log/Measurements.h"

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace DebugLog {
// One column of the CSV table: a distinct (chart, series) pair with the unit of its first sample.
struct Series {
    std::string unit;
    std::string series;
    std::string chart;

    bool operator==(const Series&) const = default;
};

// Position of the title in s_chartOrder, or s_chartOrder.size() for any other title.
int chartOrder(const std::string& title);

std::vector<Series> groupSeries(const std::vector<Sample>& samples);

// Sample-and-hold table on the grid fromMs, fromMs + stepMs, ... up to toMs. A step that is not
// positive gives the header alone.
std::string exportCsv(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs,
                      std::int64_t stepMs);

nlohmann::json exportJson(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs);

// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC.
std::string isoUtc(std::int64_t timeMs);
// General notation with six significant digits, as the table cells show values.
std::string csvValue(double value);
}  // namespace DebugLog
