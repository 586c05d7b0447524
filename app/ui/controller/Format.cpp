#include "ui/controller/Format.h"

#include "tools/Log.h"

#include <fmt/format.h>

#include <cmath>

namespace Ui {
namespace {
constexpr long long c_framesPerSecond = 48000;
constexpr long long c_nanosecondsPerSecond = 1'000'000'000;

// The magnitude is 128 bits wide so that the longest frame count, scaled to nanoseconds, and the
// negation of the most negative count both fit.
std::string formatMagnitude(bool negative, unsigned __int128 m) {
    const char* sign = negative ? "-" : "";
    if (m < 1000)
        return Tools::format("%s%llu ns", sign, static_cast<unsigned long long>(m));
    const auto value = static_cast<double>(m);
    if (m < 1'000'000)
        return Tools::format("%s%.2f \u00B5s", sign, value / 1e3);
    if (m < 1'000'000'000)
        return Tools::format("%s%.2f ms", sign, value / 1e6);
    return Tools::format("%s%.2f s", sign, value / 1e9);
}

std::string formatSigned(__int128 n) {
    const bool negative = n < 0;
    return formatMagnitude(negative,
                           negative ? static_cast<unsigned __int128>(-n) : static_cast<unsigned __int128>(n));
}
}  // namespace

std::string formatNumber(float x) {
    const float magnitude = std::fabs(x);
    std::string text;
    if (std::round(magnitude * 100.f) < 100.f)
        text = Tools::format("%#.2f", static_cast<double>(x));
    else if (std::round(magnitude * 10.f) < 100.f)
        text = Tools::format("%#1.2f", static_cast<double>(x));
    else if (std::round(magnitude) < 100.f)
        text = Tools::format("%#2.1f", static_cast<double>(x));
    else
        text = Tools::format("%3.0f", static_cast<double>(x));
    // printf keeps the sign of a value that rounds to zero (-0.0, or -0.001 at two decimals): a
    // level brought back to 0 dB would read "-0.00 dB". Only the printed digits can tell, so the
    // text is checked rather than the value.
    if (text.size() > 1 && text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string formatWithUnit(const char* unit, float x) {
    if (std::round(std::fabs(x)) >= 1000.f)
        return formatNumber(x / 1000.f) + " k" + unit;
    return formatNumber(x) + " " + unit;
}

std::string formatDuration(std::int64_t nanoseconds) {
    return formatSigned(nanoseconds);
}

std::string formatElapsed(std::chrono::seconds elapsed) {
    const long long s = elapsed.count();
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string formatPosition(std::optional<long> frames) {
    if (!frames)
        return "-";
    return formatSigned(static_cast<__int128>(*frames) * c_nanosecondsPerSecond / c_framesPerSecond);
}
}  // namespace Ui
