#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace TestSupport {

// Whether the thread of this process with the given id sleeps in the kernel (as in a wait for
// input or a join), by its state in /proc.
inline bool threadIsAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "<tid> (<name>) <state> ...": the name itself may hold a parenthesis.
    const auto close = line.rfind(") ");
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace TestSupport
