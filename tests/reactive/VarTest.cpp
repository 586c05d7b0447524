/*
 * Checks dependency tracking through Var, Computation and Computations. A get() inside a running
 * computation records a dependency, and a later set() to a different value re-runs the recorded
 * readers, immediately or when the outermost Deferrer closes. add() performs the first run itself
 * and every run collects its dependencies anew, which is why the counters include one run before
 * any write. Further tests disturb this cycle with writes made by computations, with exceptions,
 * and with values or sets that are destroyed while still in use.
 */
#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Reactive::Computation;
using Reactive::Computations;
using Reactive::Deferrer;
using Reactive::Var;

TEST(Var, ReadsTrackOnlyInsideComputations) {
    Var<int> v{1};
    EXPECT_EQ(v.get(), 1);
    EXPECT_FALSE(v.hasDependents());

    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        // The free function hands back the callback's result, and the static one takes a plain
        // callback. Neither read links v to the computation running around it.
        Reactive::untracked([&] { return v.get(); });
        Computation::untracked([&] { v.get(); });
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(v.hasDependents());
    v.set(2);
    EXPECT_EQ(runs, 1);
}

TEST(Var, DependenciesAreCollectedAfreshOnEveryRun) {
    Var<bool> useA{true};
    Var<int> a{0}, b{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        if (useA.get())
            a.get();
        else
            b.get();
    });
    a.set(1);
    EXPECT_EQ(runs, 2);
    b.set(1);
    EXPECT_EQ(runs, 2);

    // This run takes the other branch, so the link to a is dropped and b is tracked instead.
    useA.set(false);
    EXPECT_EQ(runs, 3);
    a.set(2);
    EXPECT_EQ(runs, 3) << "a was read only by the previous run";
    EXPECT_FALSE(a.hasDependents());
    b.set(2);
    EXPECT_EQ(runs, 4);
}

TEST(Var, RepeatedReadsRecordOneDependency) {
    Var<int> v{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        for (int i = 0; i < 5; ++i)
            v.get();
    });
    // Five reads in one run still lead to a single re-run.
    v.set(1);
    EXPECT_EQ(runs, 2);
}

// Counts the re-runs caused by writing next over initial. The run made by add is subtracted, so an
// ignored write gives 0.
template <typename T>
int notificationsFor(T initial, T next) {
    Var<T> v{initial};
    Computations set;
    int runs = 0;
    set.add([&] {
        v.get();
        ++runs;
    });
    v.set(next);
    return runs - 1;
}

TEST(Var, NotifiesOnlyWhenTheValueChanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(notificationsFor(1, 1), 0);
    EXPECT_EQ(notificationsFor(1, 2), 1);
    // The comparison is by ==, so the two zeros count as equal, while a NaN differs even from
    // itself and is reported as a change.
    EXPECT_EQ(notificationsFor(0.0f, -0.0f), 0);
    EXPECT_EQ(notificationsFor(nan, nan), 1);
    // Adding 0.0 turns the float NaN into a double, so both arguments deduce the same T.
    EXPECT_EQ(notificationsFor(1.0, nan + 0.0), 1);
    EXPECT_EQ(notificationsFor<std::string>("a", "a"), 0);
    EXPECT_EQ(notificationsFor<std::string>("a", "b"), 1);
    EXPECT_EQ(notificationsFor(std::vector<int>{1, 2}, std::vector<int>{1, 2}), 0);
    EXPECT_EQ(notificationsFor(std::vector<int>{1, 2}, std::vector<int>{1, 3}), 1);
    EXPECT_EQ(notificationsFor(std::optional<int>{}, std::optional<int>{}), 0);
    // An empty optional differs from one holding 0.
    EXPECT_EQ(notificationsFor(std::optional<int>{}, std::optional<int>{0}), 1);
}

TEST(Var, EqualWriteStillStoresTheNewSign) {
    Var<float> v{0.0f};
    // Equality decides only whether readers are notified; the new value is stored regardless.
    // signbit is needed to see it, as == cannot tell the zeros apart.
    v.set(-0.0f);
    EXPECT_TRUE(std::signbit(v.get()));
}

TEST(Var, ModifyAlwaysNotifies) {
    Var<std::vector<int>> list;
    Computations set;
    int runs = 0;
    set.add([&] {
        list.get();
        ++runs;
    });
    list.modify([](std::vector<int>& l) { l.push_back(7); });
    // The callback changes nothing, yet it counts: one run from add and one for each modify make
    // 3.
    list.modify([](std::vector<int>&) {});
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(list.get(), std::vector<int>{7});
}

TEST(Var, CopyIsANewValueWithoutDependents) {
    Var<int> original{5};
    Computations set;
    set.add([&] { original.get(); });
    Var<int> copy{original};
    EXPECT_EQ(copy.get(), 5);
    EXPECT_TRUE(original.hasDependents());
    EXPECT_FALSE(copy.hasDependents());
}

TEST(Computation, WriterIsNotRerunByItsOwnWrite) {
    Var<int> v{0};
    Var<int> trigger{0};
    Computations set;
    int writerRuns = 0, readerRuns = 0;
    set.add([&] {
        ++readerRuns;
        v.get();
    });
    set.add([&] {
        ++writerRuns;
        trigger.get();
        // The writer has read v, yet this write re-runs only the reader. Adding the writer moves v
        // from 0 to 1 and readerRuns to 2; the trigger then moves them to 2 and 3.
        v.set(v.get() + 1);
    });
    EXPECT_EQ(writerRuns, 1);
    EXPECT_EQ(readerRuns, 2);
    trigger.set(1);
    EXPECT_EQ(writerRuns, 2);
    EXPECT_EQ(readerRuns, 3);
    EXPECT_EQ(v.get(), 2);
}

TEST(Computation, DestroyingAValueRerunsItsReaders) {
    Computations set;
    int runs = 0;
    auto v = std::make_unique<Var<int>>(1);
    Var<int>* current = v.get();
    set.add([&] {
        ++runs;
        if (current)
            current->get();
    });

    // The destructor re-runs the reader, so the pointer has to be cleared first or the callback
    // would read a dying value.
    current = nullptr;
    v.reset();
    EXPECT_EQ(runs, 2) << "at once without an open scope";

    auto w = std::make_unique<Var<int>>(1);
    current = w.get();
    set.add([&] {
        ++runs;
        if (current)
            current->get();
    });
    // The first computation read nothing in its last re-run, so only the second one depends on w
    // and the close below counts a single run.
    runs = 0;
    {
        Deferrer scope;
        current = nullptr;
        w.reset();
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1) << "when the outermost scope closes";
}

TEST(Computation, ThrowingCallbackStaysRegistered) {
    Var<int> v{0};
    Computations set;
    int runs = 0;
    // The exception leaves neither add nor set. v is read before the throw, so the dependency is
    // recorded and the next write still re-runs the callback.
    set.add([&] {
        ++runs;
        if (v.get() % 2 == 0)
            throw std::runtime_error("even");
    });
    EXPECT_EQ(runs, 1);
    v.set(1);
    EXPECT_EQ(runs, 2);
    v.set(2);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(Computation::getCurrentComputation(), nullptr);
}

TEST(Computation, DepthFollowsTheCreatingComputation) {
    Computations outer;
    Computations inner;
    std::vector<std::uint32_t> depths;
    outer.add([&] {
        depths.push_back(Computation::getCurrentComputation()->getDepth());
        inner.add([&] {
            depths.push_back(Computation::getCurrentComputation()->getDepth());
            inner.add([&] { depths.push_back(Computation::getCurrentComputation()->getDepth()); });
        });
    });
    // Without an argument the depth is one more than that of the computation running at the time,
    // or 1 outside any, which gives 1, 2 and 3 above. An explicit depth replaces that.
    outer.add([&] { depths.push_back(Computation::getCurrentComputation()->getDepth()); }, 7);
    EXPECT_EQ(depths, (std::vector<std::uint32_t>{1, 2, 3, 7}));
}

TEST(Computation, AddRunsAtOnceInsideAnOpenScope) {
    Computations set;
    int runs = 0;
    // The scope defers re-runs, not the first run that add makes.
    Deferrer scope;
    set.add([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(Computation, UntrackedLetsExceptionsThroughAndRestoresTheRunningComputation) {
    // An empty callback is reported by the exception of std::function itself, which untracked
    // passes on.
    EXPECT_THROW(Computation::untracked({}), std::bad_function_call);
    Var<int> v{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        EXPECT_THROW(Computation::untracked([] { throw std::runtime_error("x"); }), std::runtime_error);
        EXPECT_THROW(Reactive::untracked([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
        v.get();  // still tracked after the untracked calls threw
    });
    v.set(1);
    EXPECT_EQ(runs, 2);
}

TEST(Computation, UntrackedWriteInvalidatesTheEnclosingComputation) {
    Var<int> v{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        // Inside untracked the write no longer counts as the computation's own, so having read v
        // it is invalidated and runs again. The second run reads 1 and skips the write; without
        // the condition, the write would be repeated on each run.
        if (v.get() == 0)
            Reactive::untracked([&] { v.set(1); });
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(v.get(), 1);
}

TEST(Computations, RepeatedInvalidationInOneScopeRerunsOnce) {
    Var<int> a{0}, b{0}, c{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        ++runs;
        a.get();
        b.get();
        c.get();
    });
    {
        Deferrer scope;
        a.set(1);
        b.set(1);
        c.set(1);
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 2);
}

TEST(Computations, DestroyingTheHandleCancelsPendingReruns) {
    Var<int> v{0};
    int runs = 0;
    {
        Deferrer scope;
        {
            // The set dies inside the still open scope, with its re-run already pending; that also
            // removes it from the dependents of v.
            auto set = std::make_unique<Computations>();
            set->add([&] {
                ++runs;
                v.get();
            });
            v.set(1);
        }
        EXPECT_FALSE(v.hasDependents());
    }
    EXPECT_EQ(runs, 1);
}

TEST(Computations, BadWeakPtrWhenTheSetIsNotShared) {
    Var<int> v{0};
    // Lives on the stack with no shared_ptr owning it, so it cannot obtain the shared pointer
    // needed to be listed for a re-run, and the write throws. The failed attempt must leave no
    // dirty entry, or the second write could find the computation already marked and not throw.
    Reactive::ComputationsImpl set;
    set.add([&] { v.get(); });
    EXPECT_THROW(v.set(1), std::bad_weak_ptr);
    EXPECT_EQ(set.getLowest(nullptr), nullptr) << "no dirty entry left behind";
    EXPECT_THROW(v.set(2), std::bad_weak_ptr) << "the computation is still registered";
}

}  // namespace

namespace {

// An owner whose own computation reads its own member value: the member dies before the base.
struct SelfReadingOwner : Reactive::Computations {
    explicit SelfReadingOwner(int& runs) {
        add([this, &runs] {
            ++runs;
            value.get();
        });
    }
    // Initialised before the constructor body runs, which matters because add reads it at once.
    Reactive::Var<int> value{1};
};

TEST(Computations, OwnerTornDownInsideAScopeDoesNotRerun) {
    int runs = 0;
    auto owner = std::make_unique<SelfReadingOwner>(runs);
    {
        Reactive::Deferrer scope;
        // The death of value dirties the computation and the open scope defers the re-run. The
        // base is destroyed next and withdraws it, so nothing is left to run at the close.
        owner.reset();
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
