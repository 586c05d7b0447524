/*
 * Helpers to wait on a condition by polling and to count occurrences in text.
 */
#include "support/Polling.h"

#include <thread>

namespace TestSupport {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The predicate comes before the clock, so it is asked at least once, even with a deadline of
    // zero.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Resumes after the whole match: "aa" is found twice in "aaaa", not three times.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace TestSupport
