/*
 * Checks how CANNOT_RUN_HERE ends a test: with a skip, or with a fatal failure when an environment
 * switch demands the test. Each case sets the switches through a guard object, runs the macro
 * inside a lambda while a fake reporter collects its result, and then inspects that result. The
 * guard puts the environment back before the next case begins.
 */
#include "support/CannotRunHere.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::TestPartResult;

constexpr const char* kSwitches[] = {"TAVREL_REQUIRE_EVERY_TEST", "TAVREL_REQUIRE_SMALL_DISKS"};

// The switches as a case sets them, and as the run had them again afterwards: CI runs this very test
// with one of them set.
class Switches {
public:
    // Clears both switches before applying the case's own, so that a case sees only what it lists.
    // Each setting must hold an equals sign: "TAVREL_REQUIRE_EVERY_TEST=0" sets that name to "0".
    explicit Switches(const std::vector<std::string>& settings) {
        for (const char* name : kSwitches) {
            const char* value = std::getenv(name);
            // The value is copied, since later changes to the environment may invalidate the
            // pointer from getenv. No value means the switch was unset, which differs from set but
            // empty.
            m_before.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        for (const std::string& setting : settings) {
            const auto equals = setting.find('=');
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    ~Switches() {
        // The saved values were pushed in the order of kSwitches, so one index serves both.
        for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
            if (m_before[i]) {
                setenv(kSwitches[i], m_before[i]->c_str(), 1);
            } else {
                unsetenv(kSwitches[i]);
            }
        }
    }
    // A copy would restore the environment a second time, perhaps in the middle of a later case.
    Switches(const Switches&) = delete;
    Switches& operator=(const Switches&) = delete;

private:
    std::vector<std::optional<std::string>> m_before;
};

// A test that cannot run here skips with its reason, unless a switch requires it to run: then it
// fails with the reason and the switch that required it.
TEST(CannotRunHere, SkipsWithTheReasonUnlessASwitchRequiresTheTestThenFails) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        const char* narrowerSwitch;
        TestPartResult::Type outcome;
        // Stays null in the cases that skip, where no switch is expected in the message.
        const char* requiredBy = nullptr;
    };
    const Case cases[] = {
        {.name = "no switch", .settings = {}, .narrowerSwitch = nullptr, .outcome = TestPartResult::kSkip},
        {.name = "every test, but not 1",
         .settings = {"TAVREL_REQUIRE_EVERY_TEST=0"},
         .narrowerSwitch = nullptr,
         .outcome = TestPartResult::kSkip},
        {.name = "every test",
         .settings = {"TAVREL_REQUIRE_EVERY_TEST=1"},
         .narrowerSwitch = nullptr,
         .outcome = TestPartResult::kFatalFailure,
         .requiredBy = "TAVREL_REQUIRE_EVERY_TEST=1"},
        {.name = "every test, where a narrower switch is named too",
         .settings = {"TAVREL_REQUIRE_EVERY_TEST=1"},
         .narrowerSwitch = "TAVREL_REQUIRE_SMALL_DISKS",
         .outcome = TestPartResult::kFatalFailure,
         .requiredBy = "TAVREL_REQUIRE_EVERY_TEST=1"},
        {.name = "the narrower switch, named",
         .settings = {"TAVREL_REQUIRE_SMALL_DISKS=1"},
         .narrowerSwitch = "TAVREL_REQUIRE_SMALL_DISKS",
         .outcome = TestPartResult::kFatalFailure,
         .requiredBy = "TAVREL_REQUIRE_SMALL_DISKS=1"},
        {.name = "the narrower switch, where the test names none",
         .settings = {"TAVREL_REQUIRE_SMALL_DISKS=1"},
         .narrowerSwitch = nullptr,
         .outcome = TestPartResult::kSkip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Switches switches(c.settings);
        bool wentOn = false;
        ::testing::TestPartResultArray results;
        {
            // Takes the macro's result away from the running test, which would otherwise skip or
            // fail itself. It ends with this block, so the checks below report normally again.
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            // The macro leaves the function it stands in. Inside a lambda called on the spot that
            // is only the lambda, and the loop goes on.
            [&] {
                if (c.narrowerSwitch) {
                    CANNOT_RUN_HERE(c.narrowerSwitch) << "no widget here";
                } else {
                    CANNOT_RUN_HERE() << "no widget here";
                }
                wentOn = true;
            }();
        }
        EXPECT_FALSE(wentOn) << "the test ends there";
        ASSERT_EQ(results.size(), 1);
        const TestPartResult& result = results.GetTestPartResult(0);
        EXPECT_EQ(result.type(), c.outcome);
        EXPECT_THAT(result.message(), HasSubstr("no widget here"));
        if (c.requiredBy) {
            // For the narrower switch the message must contain "where TAVREL_REQUIRE_SMALL_DISKS=1
            // requires it".
            EXPECT_THAT(result.message(), HasSubstr(std::string("where ") + c.requiredBy + " requires it"));
        }
    }
}

}  // namespace
