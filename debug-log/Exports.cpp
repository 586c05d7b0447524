#include "debug-log/Exports.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace DebugLog {
namespace {
// A strict weak order also when a value is not a number (those sort last).
bool valueLess(double a, double b) {
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

std::string csvLabel(const Series& column) {
    std::string label = column.chart + " " + column.series + " [" + column.unit + "]";
    if (label.find_first_of(",\"\n") == std::string::npos)
        return label;
    std::string quoted = "\"";
    for (char c : label) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Days since 1970-01-01 to a proleptic Gregorian date; exact over the whole 64-bit range of days
// that milliseconds can reach.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// The charts in display order: by table position, then by title.
template <class Charts>
auto displayOrder(Charts& charts) {
    std::vector<decltype(&*charts.begin())> ordered;
    ordered.reserve(charts.size());
    for (auto& chart : charts)
        ordered.push_back(&chart);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return chartOrder(a->first) < chartOrder(b->first);
    });
    return ordered;
}

// A string or a number as the JSON library writes it in the compact document: strings with
// non-ASCII left as UTF-8 and a byte that is not UTF-8 replaced, numbers in the library's short
// form that reads back to the same double.
void appendJson(std::string& out, const nlohmann::json& value) {
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
}  // namespace

int chartOrder(const std::string& title) {
    for (std::size_t i = 0; i < s_chartOrder.size(); ++i) {
        if (s_chartOrder[i] == title)
            return static_cast<int>(i);
    }
    return static_cast<int>(s_chartOrder.size());
}

std::vector<Series> groupSeries(const std::vector<Sample>& samples) {
    const SampleSet set(samples);
    std::vector<Series> result;
    for (const auto* chart : displayOrder(set.charts()))
        for (const auto& [series, line] : chart->second.lines)
            result.push_back(Series{line.firstUnit, series, chart->first});
    return result;
}

std::string isoUtc(std::int64_t timeMs) {
    // Floor division, so that a time before the epoch shows the second it lies in and a
    // non-negative millisecond part.
    const std::int64_t seconds = floorDiv(timeMs, 1000);
    std::int64_t millis = timeMs % 1000;
    if (millis < 0)
        millis += 1000;
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year;
    int month;
    int day;
    civilFromDays(days, year, month, day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, secondOfDay / 3600,
                       (secondOfDay / 60) % 60, secondOfDay % 60, millis);
}

std::string csvValue(double value) {
    return fmt::format("{:g}", value);
}

CsvWriter::CsvWriter(SampleSet samples, std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs)
    : m_samples(std::move(samples)), m_time(fromMs), m_toMs(toMs), m_stepMs(stepMs) {
    m_header = "epoch_ms,iso_utc";
    const auto less = [](const Point& a, const Point& b) {
        if (a.timeMs != b.timeMs)
            return a.timeMs < b.timeMs;
        return valueLess(a.value, b.value);
    };
    for (auto* chart : displayOrder(m_samples.charts())) {
        for (auto& [series, line] : chart->second.lines) {
            m_header += ',';
            m_header += csvLabel(Series{line.firstUnit, series, chart->first});
            // The journal gives the points in time order already, so a sort is seldom needed.
            if (!std::is_sorted(line.points.begin(), line.points.end(), less))
                std::stable_sort(line.points.begin(), line.points.end(), less);
            m_columns.push_back(Column{.points = &line.points, .cursor = 0, .cell = {}});
        }
    }
    m_header += "\r\n";
    m_done = stepMs <= 0 || toMs < fromMs;
}

bool CsvWriter::next(std::string& out, std::size_t bytes) {
    if (m_headerWritten && m_done)
        return false;
    const std::size_t limit = out.size() + bytes;
    if (!m_headerWritten) {
        m_headerWritten = true;
        out += m_header;
        std::string().swap(m_header);
    }
    while (!m_done && out.size() < limit) {
        const std::int64_t t = m_time;
        for (auto& column : m_columns) {
            const auto& list = *column.points;
            std::size_t next = column.cursor;
            while (next < list.size() && list[next].timeMs <= t)
                ++next;
            if (next != column.cursor) {
                // Only the latest passed point can show; earlier ones are overwritten unseen.
                column.cell = csvValue(list[next - 1].value);
                column.cursor = next;
            }
        }
        fmt::format_to(std::back_inserter(out), "{},{}", t, isoUtc(t));
        for (const auto& column : m_columns) {
            out += ',';
            out += column.cell;
        }
        out += "\r\n";
        // The distance fits unsigned 64 bits even when the range spans the whole signed one, and
        // comparing it with the step never steps past toMs into an overflow.
        const auto left = static_cast<std::uint64_t>(m_toMs) - static_cast<std::uint64_t>(t);
        if (left < static_cast<std::uint64_t>(m_stepMs))
            m_done = true;
        else
            m_time = t + m_stepMs;
    }
    return true;
}

JsonWriter::JsonWriter(SampleSet samples, std::int64_t fromMs, std::int64_t toMs)
    : m_samples(std::move(samples)),
      m_fromMs(fromMs),
      m_toMs(toMs),
      m_charts(displayOrder(std::as_const(m_samples).charts())) {}

bool JsonWriter::next(std::string& out, std::size_t bytes) {
    if (m_step == Step::Done)
        return false;
    const std::size_t limit = out.size() + bytes;
    // Members in the order the library writes them, by key: "charts", "from", "to"; "lines",
    // "title", "unit"; "name", "points".
    while (m_step != Step::Done && out.size() < limit) {
        switch (m_step) {
            case Step::Open:
                out += "{\"charts\":[";
                m_step = m_charts.empty() ? Step::Close : Step::OpenChart;
                break;
            case Step::OpenChart:
                if (m_chart > 0)
                    out += ',';
                out += "{\"lines\":[";
                m_line = m_charts[m_chart]->second.lines.begin();
                m_step = Step::OpenLine;
                break;
            case Step::OpenLine:
                if (m_line != m_charts[m_chart]->second.lines.begin())
                    out += ',';
                out += "{\"name\":";
                appendJson(out, m_line->first);
                out += ",\"points\":[";
                m_point = 0;
                m_step = Step::Points;
                break;
            case Step::Points: {
                const auto& points = m_line->second.points;
                for (; m_point < points.size() && out.size() < limit; ++m_point) {
                    if (m_point > 0)
                        out += ',';
                    fmt::format_to(std::back_inserter(out), "[{},", points[m_point].timeMs);
                    appendJson(out, points[m_point].value);
                    out += ']';
                }
                if (m_point == points.size())
                    m_step = Step::CloseLine;
                break;
            }
            case Step::CloseLine:
                out += "]}";
                ++m_line;
                m_step = m_line == m_charts[m_chart]->second.lines.end() ? Step::CloseChart : Step::OpenLine;
                break;
            case Step::CloseChart:
                out += "],\"title\":";
                appendJson(out, m_charts[m_chart]->first);
                out += ",\"unit\":";
                appendJson(out, m_charts[m_chart]->second.lastUnit);
                out += '}';
                ++m_chart;
                m_step = m_chart == m_charts.size() ? Step::Close : Step::OpenChart;
                break;
            case Step::Close:
                fmt::format_to(std::back_inserter(out), "],\"from\":{},\"to\":{}}}", m_fromMs, m_toMs);
                m_step = Step::Done;
                break;
            case Step::Done:
                break;
        }
    }
    return true;
}

namespace {
template <class Writer>
std::string wholeText(Writer& writer) {
    std::string text;
    while (writer.next(text, std::size_t(1) << 20)) {
    }
    return text;
}
}  // namespace

std::string exportCsv(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs,
                      std::int64_t stepMs) {
    CsvWriter writer(SampleSet(samples), fromMs, toMs, stepMs);
    return wholeText(writer);
}

std::string exportJson(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs) {
    JsonWriter writer(SampleSet(samples), fromMs, toMs);
    return wholeText(writer);
}
}  // namespace DebugLog
