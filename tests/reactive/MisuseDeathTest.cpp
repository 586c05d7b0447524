/*
 * Checks that forbidden re-entry ends the process with a message naming the failed condition: a
 * computation that destroys itself while running, and a value read or destroyed while it notifies
 * its readers. EXPECT_DEATH runs each block in a child process and matches its error output.
 */
#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Reactive::Computation;
using Reactive::Computations;
using Reactive::Var;

// An owner whose invalidation runs arbitrary code, to reach a value during its own notification walk.
template <typename OnInvalidate>
struct ScriptedOwner : Reactive::Invalidateable {
    explicit ScriptedOwner(OnInvalidate onInvalidate) : onInvalidate(onInvalidate) {}
    void invalidate(Computation*) override { onInvalidate(); }
    void resolveDirtynessDownstream() override {}
    OnInvalidate onInvalidate;
};

class MisuseDeathTest : public ::testing::Test {
protected:
    // In this style the child re-executes the test binary up to the death test instead of
    // continuing straight from a fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MisuseDeathTest, ComputationDestroyingItself) {
    EXPECT_DEATH(
        {
            auto set = std::make_unique<Computations>();
            set->add([&] { set.reset(); });
        },
        "tl_currentComputation != this");
}

// add runs its callback at once, so the tracked read of v happens while v is still walking its
// readers.
TEST_F(MisuseDeathTest, ReadDuringTheValuesOwnNotification) {
    EXPECT_DEATH(
        {
            Var<int> v{0};
            Reactive::Computations helpers;
            auto owner = ScriptedOwner([&] { helpers.add([&] { v.get(); }); });
            Computation reader(owner, [&] { v.get(); });
            reader.execute();
            v.set(1);
        },
        "!m_computationsLocked");
}

TEST_F(MisuseDeathTest, ValueDestroyedDuringItsOwnNotification) {
    EXPECT_DEATH(
        {
            auto v = std::make_unique<Var<int>>(0);
            Var<int>* raw = v.get();
            auto owner = ScriptedOwner([&] { v.reset(); });
            Computation reader(owner, [&] { raw->get(); });
            reader.execute();
            raw->set(1);
        },
        "!m_computationsLocked");
}

}  // namespace
