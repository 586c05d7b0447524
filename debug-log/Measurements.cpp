#include "debug-log/Measurements.h"

#include "debug-log/Journal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

namespace DebugLog {
const std::array<std::string, 2> s_journalUnits{"tavrel-app.service", "tavrel-metrics.service"};

const std::array<std::string, 8> s_chartOrder{
    "STM Temperature",   "Power",       "Rail Voltage", "Rail Current", "Raspi CPU",
    "Raspi Temperature", "Fan Control", "Raspi Memory",
};

const std::array<std::string, 7> s_sensorNames{
    "DCDC_5V_SYS", "LDO_3V3_SYS", "DCDC_5V_RGB", "DCDC_5V_USB", "DCDC_AUDIO", "CM5", "DISPLAY",
};

const std::array<std::string, 6> s_railNames{
    "USBC_20V", "SYS_5V", "SYS_3V3", "RGB_5V", "USB_5V", "AUDIO_20V",
};

const std::string s_unknownName = "unknown";

namespace {
const std::string s_celsius =
    "\xC2\xB0"
    "C";
// The other units and the fixed series names, built once instead of for every sample.
const std::string s_watt = "W";
const std::string s_volt = "V";
const std::string s_ampere = "A";
const std::string s_percent = "%";
const std::string s_megabyte = "MB";
const std::string s_cpu = "cpu";
const std::string s_soc = "soc";
const std::string s_used = "used";
const std::string s_total = "total";
const std::string s_fanSpeed = "fan speed";

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNumberChar(char c) {
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Sensor and rail numbers arrive as doubles; truncate toward zero and saturate.
int toIndex(double value) {
    if (std::isnan(value))
        return -1;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<int>(value);
}

std::optional<std::int64_t> entryTimeMs(const nlohmann::json& entry) {
    auto it = entry.find("__REALTIME_TIMESTAMP");
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    std::int64_t micros = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), micros);
    if (ec != std::errc())
        return std::nullopt;
    return micros / 1000;
}
}  // namespace

const std::string& sensorName(int index) {
    if (index >= 0 && index < static_cast<int>(s_sensorNames.size()))
        return s_sensorNames[static_cast<std::size_t>(index)];
    return s_unknownName;
}

const std::string& railName(int index) {
    if (index >= 0 && index < static_cast<int>(s_railNames.size()))
        return s_railNames[static_cast<std::size_t>(index)];
    return s_unknownName;
}

std::optional<double> numberAfterKey(std::string_view message, std::string_view key) {
    std::size_t from = 0;
    std::size_t pos;
    for (;;) {
        pos = message.find(key, from);
        if (pos == std::string_view::npos)
            return std::nullopt;
        if (pos == 0 || !isAsciiAlnum(message[pos - 1]))
            break;
        from = pos + 1;
    }
    std::size_t start = pos + key.size();
    while (start < message.size() && isBlank(message[start]))
        ++start;
    std::size_t end = start;
    while (end < message.size() && isNumberChar(message[end]))
        ++end;
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(message.data() + start, message.data() + end, value, std::chars_format::general);
    if (ec != std::errc() || ptr == message.data() + start)
        return std::nullopt;
    return value;
}

namespace {
// Hands each sample of the entry on `line` to `add` as (timeMs, chart, series, value, unit).
template <class Add>
void readEntry(std::string_view line, Add&& add) {
    // Only an object can be an entry; the parser would build an error for anything else first.
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || line[first] != '{')
        return;
    auto entry = nlohmann::json::parse(line.begin(), line.end(), nullptr, false, false);
    if (entry.is_discarded() || !entry.is_object())
        return;
    auto messageIt = entry.find("MESSAGE");
    if (messageIt == entry.end())
        return;
    auto timeMs = entryTimeMs(entry);
    if (!timeMs || !messageIt->is_string())
        return;
    std::string_view message = messageIt->get_ref<const std::string&>();

    if (message.find("hw-ui temperature:") != std::string_view::npos) {
        auto sensor = numberAfterKey(message, "sensor=");
        auto celsius = numberAfterKey(message, "celsius=");
        if (sensor && celsius)
            add(*timeMs, s_chartOrder[0], sensorName(toIndex(*sensor)), *celsius, s_celsius);
    } else if (message.find("hw-ui power:") != std::string_view::npos) {
        auto rail = numberAfterKey(message, "rail=");
        auto voltage = numberAfterKey(message, "busVoltage=");
        auto current = numberAfterKey(message, "current=");
        if (rail && voltage && current) {
            const auto& name = railName(toIndex(*rail));
            add(*timeMs, s_chartOrder[1], name, *voltage * *current, s_watt);
            add(*timeMs, s_chartOrder[2], name, *voltage, s_volt);
            add(*timeMs, s_chartOrder[3], name, *current, s_ampere);
        }
    } else if (message.find("tavrel-metrics") != std::string_view::npos) {
        if (auto cpu = numberAfterKey(message, "cpu="))
            add(*timeMs, s_chartOrder[4], s_cpu, *cpu, s_percent);
        if (auto temp = numberAfterKey(message, "temp="))
            add(*timeMs, s_chartOrder[5], s_soc, *temp, s_celsius);
        if (auto used = numberAfterKey(message, "memUsed="))
            add(*timeMs, s_chartOrder[7], s_used, *used, s_megabyte);
        if (auto total = numberAfterKey(message, "memTotal="))
            add(*timeMs, s_chartOrder[7], s_total, *total, s_megabyte);
    } else if (message.find("fan-control") != std::string_view::npos) {
        if (auto speed = numberAfterKey(message, "speed_pct"))
            add(*timeMs, s_chartOrder[6], s_fanSpeed, *speed, s_percent);
    }
}

auto appendTo(std::vector<Sample>& samples) {
    return [&samples](std::int64_t timeMs, const std::string& chart, const std::string& series, double value,
                      const std::string& unit) {
        samples.push_back(Sample{timeMs, chart, series, value, unit});
    };
}

auto addTo(SampleSet& set) {
    return [&set](std::int64_t timeMs, const std::string& chart, const std::string& series, double value,
                  const std::string& unit) { set.add(timeMs, chart, series, value, unit); };
}

// The entries of both measurement units over the range, line by line as journalctl prints them:
// eight days of entries need not be held at once. False when journalctl broke off.
template <class Add>
bool readJournal(std::int64_t fromMs, std::int64_t toMs, Add&& add) {
    JournalQuery query;
    query.output = "json";
    query.units.assign(s_journalUnits.begin(), s_journalUnits.end());
    query.since = fromMs / 1000;
    query.until = toMs / 1000;
    ChildOutput output(journalctlArguments(query));
    std::string line;
    std::vector<char> buffer(65536);
    long n;
    while ((n = output.read(buffer.data(), buffer.size())) > 0) {
        std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        for (auto end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
            if (line.empty()) {
                readEntry(piece.substr(0, end), add);
            } else {
                line.append(piece.substr(0, end));
                readEntry(line, add);
                line.clear();
            }
            piece.remove_prefix(end + 1);
        }
        line.append(piece);
    }
    if (n < 0)
        return false;
    if (!line.empty())
        readEntry(line, add);
    return true;
}

using Clock = std::chrono::steady_clock;

std::mutex s_turnMutex;
std::condition_variable s_turnFreed;
int s_turnsTaken = 0;
// Turns whose answer waits for its client, and requests waiting for a turn.
int s_turnsWaitingForClient = 0;
int s_waiting = 0;
// The stall clock: it runs only while every turn is held by an answer waiting for its client.
// What it showed when it last stopped, and since when it runs.
Clock::duration s_stalledBefore{};
Clock::time_point s_stalledSince;
// Whether this thread holds a turn, and whether its answer is marked as waiting for its client.
thread_local bool t_holdsTurn = false;
thread_local bool t_waitingForClient = false;

bool allStalled() {
    return s_turnsTaken == s_measurementTurns && s_turnsWaitingForClient == s_turnsTaken;
}

// Under s_turnMutex.
Clock::duration stalledFor(Clock::time_point now) {
    return s_stalledBefore + (allStalled() ? now - s_stalledSince : Clock::duration::zero());
}

// Changes the turns' counts under s_turnMutex, starting or stopping the stall clock.
template <class Change>
void changeTurns(Change&& change) {
    const auto now = Clock::now();
    const bool before = allStalled();
    change();
    const bool after = allStalled();
    if (before && !after)
        s_stalledBefore += now - s_stalledSince;
    else if (!before && after)
        s_stalledSince = now;
}
}  // namespace

std::vector<Sample> samplesFromEntry(const std::string& line) {
    std::vector<Sample> samples;
    readEntry(line, appendTo(samples));
    return samples;
}

std::vector<Sample> parseJournalJson(const std::string& text) {
    // Line by line in place: the answer may be hundreds of megabytes, so no copy of it.
    std::vector<Sample> samples;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        readEntry(rest.substr(0, end), appendTo(samples));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return samples;
}

std::optional<std::vector<Sample>> loadSamples(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<Sample> samples;
    if (!readJournal(fromMs, toMs, appendTo(samples)))
        return std::nullopt;
    return samples;
}

std::optional<SampleSet> loadSampleSet(std::int64_t fromMs, std::int64_t toMs) {
    SampleSet set;
    if (!readJournal(fromMs, toMs, addTo(set)))
        return std::nullopt;
    return set;
}

SampleSet::SampleSet(const std::vector<Sample>& samples) {
    for (const auto& sample : samples)
        add(sample.timeMs, sample.chart, sample.series, sample.value, sample.unit);
}

void SampleSet::add(std::int64_t timeMs, const std::string& chart, const std::string& series, double value,
                    const std::string& unit) {
    auto chartIt = m_charts.find(chart);
    if (chartIt == m_charts.end())
        chartIt = m_charts.emplace(chart, Chart{}).first;
    if (chartIt->second.lastUnit != unit)
        chartIt->second.lastUnit = unit;
    auto& lines = chartIt->second.lines;
    auto lineIt = lines.find(series);
    if (lineIt == lines.end())
        lineIt = lines.emplace(series, Line{unit, {}}).first;
    lineIt->second.points.push_back(Point{timeMs, value});
}

std::optional<MeasurementTurn> MeasurementTurn::wait(std::optional<std::chrono::milliseconds> stallBound,
                                                     std::chrono::milliseconds check,
                                                     const std::function<bool()>& gone) {
    const auto free = [] { return s_turnsTaken < s_measurementTurns; };
    std::unique_lock lock(s_turnMutex);
    ++s_waiting;
    const auto stalledAtArrival = stalledFor(Clock::now());
    // How much of the bound is left; the clock cannot run faster than time, so a wait that ends
    // by then never oversleeps it.
    const auto left = [&] { return *stallBound - (stalledFor(Clock::now()) - stalledAtArrival); };
    for (;;) {
        auto until = Clock::now() + check;
        if (stallBound)
            until = std::min(until, Clock::now() + std::max(left(), Clock::duration::zero()));
        s_turnFreed.wait_until(lock, until, free);
        // Asked without the lock: it looks at a socket, and the answers giving turns back need it.
        lock.unlock();
        const bool went = gone();
        lock.lock();
        if (!went && free()) {
            --s_waiting;
            changeTurns([] { ++s_turnsTaken; });
            t_holdsTurn = true;
            return MeasurementTurn();
        }
        if (went || (stallBound && left() <= Clock::duration::zero())) {
            --s_waiting;
            // A turn given back may have woken this request alone: it goes on to another.
            if (free())
                s_turnFreed.notify_one();
            return std::nullopt;
        }
    }
}

void MeasurementTurn::waitingForClient(bool waiting) {
    if (!t_holdsTurn || t_waitingForClient == waiting)
        return;
    t_waitingForClient = waiting;
    std::lock_guard lock(s_turnMutex);
    changeTurns([waiting] { s_turnsWaitingForClient += waiting ? 1 : -1; });
}

int MeasurementTurn::waiting() {
    std::lock_guard lock(s_turnMutex);
    return s_waiting;
}

MeasurementTurn::MeasurementTurn(MeasurementTurn&& other) noexcept : m_held(other.m_held) {
    other.m_held = false;
}

MeasurementTurn::~MeasurementTurn() {
    if (!m_held)
        return;
#if defined(__GLIBC__)
    // What the answer freed stays with the worker thread's own heap, and the next answer may be
    // another worker's: without this every worker would keep a window's points resident.
    ::malloc_trim(0);
#endif
    {
        std::lock_guard lock(s_turnMutex);
        const bool waitingForClient = std::exchange(t_waitingForClient, false);
        changeTurns([waitingForClient] {
            --s_turnsTaken;
            if (waitingForClient)
                --s_turnsWaitingForClient;
        });
    }
    t_holdsTurn = false;
    s_turnFreed.notify_one();
}
}  // namespace DebugLog
