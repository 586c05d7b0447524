#include "support/CannotRunHere.h"

#include <cstdlib>
#include <string>

namespace TestSupport {

namespace {

constexpr const char* kEveryTest = "TAVREL_REQUIRE_EVERY_TEST";

bool setToOne(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    return value && std::string(value) == "1";
}

}  // namespace

const char* CannotRunHere::requiredBy(const char* narrowerSwitch) {
    if (setToOne(kEveryTest)) {
        return kEveryTest;
    }
    return setToOne(narrowerSwitch) ? narrowerSwitch : nullptr;
}

// The step GTEST_SKIP() and FAIL() both end in, with the kind of result chosen as the test runs.
void CannotRunHere::operator=(const ::testing::Message& reason) const {
    using ::testing::TestPartResult;
    const char* required = requiredBy(m_narrowerSwitch);
    if (!required) {
        ::testing::internal::AssertHelper(TestPartResult::kSkip, m_file, m_line, "") = reason;
        return;
    }
    const std::string note = std::string("Cannot run here, where ") + required + "=1 requires it to:";
    ::testing::internal::AssertHelper(TestPartResult::kFatalFailure, m_file, m_line, note.c_str()) = reason;
}

}  // namespace TestSupport
