// Times shown in UTC with the C names of months while the object lives; the zone and the time
// locale before it come back afterwards.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TestSupport {

class ScopedUtc {
public:
    ScopedUtc() {
        if (const char* zone = std::getenv("TZ")) {
            m_zone = zone;
        }
        if (const char* locale = std::setlocale(LC_TIME, nullptr)) {
            m_locale = locale;
        }
        setenv("TZ", "UTC", 1);
        tzset();
        std::setlocale(LC_TIME, "C");
    }
    ~ScopedUtc() {
        if (m_zone) {
            setenv("TZ", m_zone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        std::setlocale(LC_TIME, m_locale.c_str());
    }
    ScopedUtc(const ScopedUtc&) = delete;
    ScopedUtc& operator=(const ScopedUtc&) = delete;

private:
    std::optional<std::string> m_zone;
    std::string m_locale = "C";
};

}  // namespace TestSupport
