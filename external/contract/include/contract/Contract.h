#pragma once

#include <cstdio>
#include <cstdlib>

// Contract checks stay on in every build type: a broken invariant in a live instrument must stop it
// loudly rather than run on with corrupted state. `assert` would vanish under NDEBUG.
namespace contract {
[[noreturn]] inline void fail(const char* text, const char* file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, text);
    std::fflush(stderr);
    std::abort();
}
}  // namespace contract

#define TAVREL_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::contract::fail(#condition, __FILE__, __LINE__))
