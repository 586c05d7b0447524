#pragma once

#include <gtest/gtest.h>

// In place of GTEST_SKIP() where a test cannot run for want of something this machine lacks (a
// program, a device, a right): the test (or the helper this stands in, which returns) ends skipped
// with the reason, or failed with it where TAVREL_REQUIRE_EVERY_TEST=1, as .ci/run sets it, so that
// a runner cannot pass without the tests it could not run. A narrower switch may be named that
// requires it too (TAVREL_REQUIRE_SMALL_DISKS, for SKIP_UNLESS_MOUNTED). It returns, as GTEST_SKIP()
// does, so it stands in a function that returns nothing.
//     if (!std::filesystem::exists("/dev/full"))
//         CANNOT_RUN_HERE() << "no /dev/full";
#define CANNOT_RUN_HERE(...) \
    return ::TestSupport::CannotRunHere(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__) = ::testing::Message()

namespace TestSupport {

class CannotRunHere {
public:
    CannotRunHere(const char* file, int line, const char* narrowerSwitch = nullptr)
        : m_file(file), m_line(line), m_narrowerSwitch(narrowerSwitch) {}

    // Ends the test with the reason: skipped, or failed where it is required.
    void operator=(const ::testing::Message& reason) const;

    // The switch set to 1 that requires such a test to run here; null where none does.
    static const char* requiredBy(const char* narrowerSwitch = nullptr);

private:
    const char* m_file;
    int m_line;
    const char* m_narrowerSwitch;
};

}  // namespace TestSupport
