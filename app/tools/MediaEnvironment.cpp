#include "tools/MediaEnvironment.h"

#include "tools/Log.h"

#include <cstdlib>
#include <string_view>

namespace Tools {

namespace {
bool hasFlag(std::string_view flags, std::string_view flag) {
    // ORC splits its value at commas and compares each part whole.
    while (!flags.empty()) {
        const auto comma = flags.find(',');
        if (flags.substr(0, comma) == flag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        flags.remove_prefix(comma + 1);
    }
    return false;
}
}  // namespace

std::string safeOrcFlags(const char* given) {
    std::string flags = given ? given : "";
    if (hasFlag(flags, "emulate")) {
        return flags;
    }
    // "backup" alone still compiles a program that has no C code of its own.
    for (const char* flag : {"backup", "emulate"}) {
        if (!hasFlag(flags, flag)) {
            flags += flags.empty() ? "" : ",";
            flags += flag;
        }
    }
    return flags;
}

void keepMediaCodeOffTheDisk() {
    const char* given = std::getenv("ORC_CODE");
    const std::string flags = safeOrcFlags(given);
    if (given && flags == given) {
        return;
    }
    if (given && *given) {
        Log::warning("ORC_CODE", given,
                     "would compile media code into a mapped file, which a full disk turns into"
                     " a crash: using",
                     flags);
    }
    setenv("ORC_CODE", flags.c_str(), 1);
}

}  // namespace Tools
