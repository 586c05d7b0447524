#include "debug-log/Exports.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace DebugLog {
namespace {
struct Point {
    std::int64_t timeMs;
    double value;
};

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
    std::map<std::pair<std::string, std::string>, std::string> units;
    for (const auto& sample : samples)
        units.try_emplace({sample.chart, sample.series}, sample.unit);
    std::vector<Series> result;
    result.reserve(units.size());
    for (const auto& [key, unit] : units)
        result.push_back(Series{unit, key.second, key.first});
    std::sort(result.begin(), result.end(), [](const Series& a, const Series& b) {
        int orderA = chartOrder(a.chart);
        int orderB = chartOrder(b.chart);
        if (orderA != orderB)
            return orderA < orderB;
        if (a.chart != b.chart)
            return a.chart < b.chart;
        return a.series < b.series;
    });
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

std::string exportCsv(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs,
                      std::int64_t stepMs) {
    const auto columns = groupSeries(samples);
    std::map<std::pair<std::string, std::string>, std::size_t> position;
    for (std::size_t i = 0; i < columns.size(); ++i)
        position.emplace(std::make_pair(columns[i].chart, columns[i].series), i);

    std::vector<std::vector<Point>> points(columns.size());
    for (const auto& sample : samples)
        points[position.at({sample.chart, sample.series})].push_back(Point{sample.timeMs, sample.value});
    for (auto& list : points) {
        std::stable_sort(list.begin(), list.end(), [](const Point& a, const Point& b) {
            if (a.timeMs != b.timeMs)
                return a.timeMs < b.timeMs;
            return valueLess(a.value, b.value);
        });
    }

    std::string out = "epoch_ms,iso_utc";
    for (const auto& column : columns) {
        out += ',';
        out += csvLabel(column);
    }
    out += "\r\n";
    if (stepMs <= 0 || toMs < fromMs)
        return out;

    std::vector<std::size_t> cursor(columns.size(), 0);
    std::vector<std::string> cell(columns.size());
    for (std::int64_t t = fromMs;;) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto& list = points[c];
            std::size_t next = cursor[c];
            while (next < list.size() && list[next].timeMs <= t)
                ++next;
            if (next != cursor[c]) {
                // Only the latest passed point can show; earlier ones are overwritten unseen.
                cell[c] = csvValue(list[next - 1].value);
                cursor[c] = next;
            }
        }
        fmt::format_to(std::back_inserter(out), "{},{}", t, isoUtc(t));
        for (const auto& text : cell) {
            out += ',';
            out += text;
        }
        out += "\r\n";
        // The distance fits unsigned 64 bits even when the range spans the whole signed one, and
        // comparing it with the step never steps past toMs into an overflow.
        const auto left = static_cast<std::uint64_t>(toMs) - static_cast<std::uint64_t>(t);
        if (left < static_cast<std::uint64_t>(stepMs))
            break;
        t += stepMs;
    }
    return out;
}

nlohmann::json exportJson(const std::vector<Sample>& samples, std::int64_t fromMs, std::int64_t toMs) {
    std::map<std::string, std::string> chartUnit;
    std::map<std::string, std::map<std::string, std::vector<Point>>> lines;
    for (const auto& sample : samples) {
        chartUnit[sample.chart] = sample.unit;
        lines[sample.chart][sample.series].push_back(Point{sample.timeMs, sample.value});
    }

    std::vector<const std::string*> titles;
    titles.reserve(chartUnit.size());
    for (const auto& [title, unit] : chartUnit)
        titles.push_back(&title);
    std::stable_sort(titles.begin(), titles.end(), [](const std::string* a, const std::string* b) {
        return chartOrder(*a) < chartOrder(*b);
    });

    auto charts = nlohmann::json::array();
    for (const auto* title : titles) {
        auto lineArray = nlohmann::json::array();
        for (const auto& [name, list] : lines[*title]) {
            auto pointArray = nlohmann::json::array();
            pointArray.get_ref<nlohmann::json::array_t&>().reserve(list.size());
            for (const auto& point : list)
                pointArray.push_back(nlohmann::json::array({point.timeMs, point.value}));
            lineArray.push_back({{"name", name}, {"points", std::move(pointArray)}});
        }
        charts.push_back({{"title", *title}, {"unit", chartUnit[*title]}, {"lines", std::move(lineArray)}});
    }
    return {{"from", fromMs}, {"to", toMs}, {"charts", std::move(charts)}};
}
}  // namespace DebugLog
