#pragma once

#include "debug-log/Measurements.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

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

// The CSV table of a sample set, written a piece at a time as the answer goes out: a
// sample-and-hold table on the grid fromMs, fromMs + stepMs, ... up to toMs. A step that is not
// positive gives the header alone.
class CsvWriter {
public:
    CsvWriter(SampleSet samples, std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs);
    // It points into its own sample set.
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // Appends the next piece, the header first and then whole rows, until it is at least `bytes`
    // long or the table ends; false, appending nothing, once the table has been written.
    bool next(std::string& out, std::size_t bytes);

private:
    struct Column {
        std::deque<Point>* points;  // sorted by time, then value
        std::size_t cursor = 0;
        std::string cell;
    };

    SampleSet m_samples;
    std::vector<Column> m_columns;
    std::string m_header;
    std::int64_t m_time;
    std::int64_t m_toMs;
    std::int64_t m_stepMs;
    bool m_headerWritten = false;
    bool m_done = false;
};

// The chart document of a sample set as compact JSON text, written a piece at a time as the answer
// goes out: every sample is one point, and what is held is the sample set, not a document tree of
// its points. The text is the one the JSON library writes for that document.
class JsonWriter {
public:
    JsonWriter(SampleSet samples, std::int64_t fromMs, std::int64_t toMs);
    // It points into its own sample set.
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Appends the next piece, at least `bytes` long unless the document ends first; false,
    // appending nothing, once the document has been written.
    bool next(std::string& out, std::size_t bytes);

private:
    enum class Step { Open, OpenChart, OpenLine, Points, CloseLine, CloseChart, Close, Done };

    SampleSet m_samples;
    std::int64_t m_fromMs;
    std::int64_t m_toMs;
    std::vector<const SampleSet::Charts::value_type*> m_charts;  // in display order
    Step m_step = Step::Open;
    std::size_t m_chart = 0;
    std::map<std::string, SampleSet::Line>::const_iterator m_line;
    std::size_t m_point = 0;
};

// The whole texts of the two writers.
std::string exportCsv(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs,
                      std::int64_t stepMs);
std::string exportJson(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs);

// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC.
std::string isoUtc(std::int64_t timeMs);
// General notation with six significant digits, as the table cells show values.
std::string csvValue(double value);
}  // namespace DebugLog
