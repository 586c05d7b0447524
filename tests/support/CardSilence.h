#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// The stretches of the playback file that the virtual card wrote as silence because the program
// had nothing ready (it fell behind on a loaded machine), as the card reports them on standard
// error: first frame and length.
inline std::vector<std::pair<std::int64_t, std::int64_t>> cardSilence(const std::string& reports) {
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    const std::string tag = "tavrel_virtual: no playback for ";
    for (auto at = reports.find(tag); at != std::string::npos; at = reports.find(tag, at + 1)) {
        long long length = 0, from = 0;
        if (std::sscanf(reports.c_str() + at + tag.size(), "%lld frames from frame %lld", &length, &from) ==
            2)
            gaps.emplace_back(from, length);
    }
    return gaps;
}

}  // namespace TestSupport
