/*
 * Supplies the parts of logging that need no template: time stamps, output streams and fallbacks
 * for text that cannot be converted or written. Stamps read a clock held in an atomic, so
 * setClock() may swap it while other threads log.
 */
#include "tools/Log.h"

#include <glibmm/convert.h>

#include <atomic>
#include <chrono>
#include <ctime>

namespace Tools {

namespace Detail {
void printUstring(std::ostream& out, const Glib::ustring& text) {
    try {
        // Throws when the locale cannot represent a character; the raw UTF-8 bytes are then
        // written instead.
        out << Glib::locale_from_utf8(text);
    } catch (...) {
        out << text.raw();
    }
}
}  // namespace Detail

std::string format(const char* pattern) {
    // The explicit <int> selects the template, so this overload does not call itself.
    return format<int>(pattern, 0);
}

namespace Log {
namespace {
std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::atomic<Clock> s_clock{&systemNow};
}  // namespace

void setClock(Clock clock) {
    // Null restores the system clock, so timestamp() can call the stored pointer unchecked.
    s_clock.store(clock ? clock : &systemNow);
}

std::string timestamp() {
    return timestamp(s_clock.load()());
}

std::string timestamp(std::int64_t nanoseconds) {
    std::int64_t seconds = nanoseconds / 1'000'000'000;
    // For 1'234'567'890 ns, seconds is 1 and this leaves 1234 - 1000 = 234, printed as ".234".
    std::int64_t millis = nanoseconds / 1'000'000 - seconds * 1000;
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);  // reentrant: any thread may log
    char clock[16];
    std::size_t length = std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    char result[32];
    // The precision limits the read to what strftime() wrote, which matters when it returns 0 and
    // leaves the buffer undefined.
    std::snprintf(result, sizeof result, "%.*s.%03lld", static_cast<int>(length), clock,
                  static_cast<long long>(millis));
    return result;
}

namespace Detail {
std::ostream& outStream() {
    return std::cout;
}
std::ostream& errStream() {
    return std::cerr;
}
void write(std::ostream& stream, const std::string& line) {
    stream << line;
}
void reportFailure() {
    // Nothing may escape a log call; the failure itself is all that can be told.
    std::fputs("log line could not be written\n", stderr);
}
}  // namespace Detail

}  // namespace Log
}  // namespace Tools
