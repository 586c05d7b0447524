#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Ui {
// About three significant digits, the point and trailing zeros kept: 0.50, 5.25, 12.3, 123.
std::string formatNumber(float x);
// The number and its unit, with a kilo prefix from 1000 on: 48.0 kHz, 664 Hz, -6.00 dB.
std::string formatWithUnit(const char* unit, float x);
// A signed count of nanoseconds with a fitting unit and two decimals: 999 ns, 1.50 ms, -2.00 s.
std::string formatDuration(std::int64_t nanoseconds);
// An optional count of frames at 48 kHz as a duration; "-" when empty. Never overflows.
std::string formatPosition(std::optional<long> frames);
// Hours, minutes and seconds, each at least two digits; hours are not wrapped: 25:00:00.
std::string formatElapsed(std::chrono::seconds elapsed);
}  // namespace Ui
