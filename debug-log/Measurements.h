#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

// One sample as a line of a chart holds it.
struct Point {
    std::int64_t timeMs = 0;
    double value = 0.0;
};

// The samples of a window grouped by chart and series, as both exports read them. Eight days of a
// busy device are millions of samples, and a Sample with its three strings takes over a hundred
// bytes: here a sample is its Point, 16 bytes, and the names and units are kept once per line.
// A line keeps its points in blocks, so that a long one never holds twice its size while it grows.
class SampleSet {
public:
    struct Line {
        std::string firstUnit;     // the unit of the line's first sample, which the CSV column shows
        std::deque<Point> points;  // in input order
    };
    struct Chart {
        std::string lastUnit;               // the unit of the chart's last sample, which the JSON shows
        std::map<std::string, Line> lines;  // by series name
    };
    using Charts = std::map<std::string, Chart>;

    SampleSet() = default;
    explicit SampleSet(const std::vector<Sample>& samples);

    void add(std::int64_t timeMs, const std::string& chart, const std::string& series, double value,
             const std::string& unit);

    // By title; every chart has at least one line, and every line a point. The CSV writer sorts
    // each line's points in place.
    const Charts& charts() const { return m_charts; }
    Charts& charts() { return m_charts; }

private:
    Charts m_charts;
};

// How many measurement requests are answered at once. Each holds its window's points until its
// answer has gone out, 16 bytes a sample: 64 MB for a million entries of four samples, some 200 MB
// at most at the journal's cap. Further requests wait for a turn, so that the memory stays bounded
// however many clients ask; a turn is held until its answer is done with, however slowly its
// client takes it, so the waiting has a bound of its own.
inline constexpr int s_measurementTurns = 2;

// One of the s_measurementTurns, held until destruction on the thread that took it.
class MeasurementTurn {
public:
    // Waits for a free turn, asking `gone` every `check` and before it takes a turn whether the
    // request's client has gone: empty when the client went first, so that nobody loads a window
    // nobody reads, or once `stallBound` has passed in which every turn was held by an answer
    // waiting for its client. A holder loading its window or writing its answer does work that ends
    // by itself, however slow the machine, so that time is never held against a waiter; a waiter
    // that queued behind holders waiting for clients that take their answers slowly is told so
    // instead of waiting for them for hours. Without a bound it waits as long as it takes.
    static std::optional<MeasurementTurn> wait(std::optional<std::chrono::milliseconds> stallBound,
                                               std::chrono::milliseconds check,
                                               const std::function<bool()>& gone);

    // From the thread that answers: whether its answer now waits for its client to take more. No
    // effect on a thread that holds no turn.
    static void waitingForClient(bool waiting);

    // Requests waiting for a turn now.
    static int waiting();

    MeasurementTurn(MeasurementTurn&& other) noexcept;
    MeasurementTurn& operator=(MeasurementTurn&&) = delete;
    ~MeasurementTurn();

private:
    MeasurementTurn() = default;
    bool m_held = true;
};

// The samples of the window; empty when journalctl broke off, so that a part of the window never
// passes for all of it.
std::optional<std::vector<Sample>> loadSamples(std::int64_t fromMs, std::int64_t toMs);
// The same samples, grouped as they are read.
std::optional<SampleSet> loadSampleSet(std::int64_t fromMs, std::int64_t toMs);
std::vector<Sample> parseJournalJson(const std::string& text);
std::vector<Sample> samplesFromEntry(const std::string& line);
std::optional<double> numberAfterKey(std::string_view message, std::string_view key);

const std::string& sensorName(int index);
const std::string& railName(int index);
}  // namespace DebugLog
