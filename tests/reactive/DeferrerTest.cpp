/*
 * Checks how writes to a Var are held back while a Deferrer is open and settled when it closes.
 * Computations::add runs a callback at once, which records the values it reads; a write inside the
 * scope then marks those readers dirty and lists their set or latch in getPending(), and closing
 * the scope re-runs them by depth. Counters and logs captured by reference are compared on both
 * sides of the closing brace, so where that brace stands is part of what is tested.
 */
#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Reactive::Computations;
using Reactive::Deferrer;
using Reactive::Latch;
using Reactive::Var;

TEST(Deferrer, TenWritesInOneScopeGiveOneRerunWhenItCloses) {
    Var<int> v{0};
    Computations set;
    std::vector<int> seen;
    // The run made by add puts 0 in seen and subscribes the callback to v; without that read the
    // writes below would reach nobody.
    set.add([&] { seen.push_back(v.get()); });
    {
        Deferrer scope;
        for (int i = 1; i <= 10; ++i)
            v.set(i);
        EXPECT_EQ(seen.size(), 1u);
    }
    // The re-run reads v only at the close, so it sees 10 and the values 1 to 9 are never
    // observed.
    EXPECT_EQ(seen, (std::vector<int>{0, 10}));
}

TEST(Deferrer, InactiveScopeCollectsNothingAndRunsNothing) {
    Var<int> v{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        v.get();
        ++runs;
    });
    {
        Deferrer outer;
        {
            // Opened while outer is active, so it stays inactive and the write below is listed
            // with outer instead.
            Deferrer inner;
            EXPECT_FALSE(inner.isActive());
            v.set(1);
            EXPECT_TRUE(inner.getPending().empty());
        }
        EXPECT_EQ(runs, 1) << "closing the inner scope runs nothing";
        EXPECT_EQ(outer.getPending().size(), 1u);
    }
    EXPECT_EQ(runs, 2);
}

TEST(Deferrer, InnerScopeStaysInactiveAfterTheOuterClosed) {
    Var<int> v{0};
    Computations set;
    int runs = 0;
    set.add([&] {
        v.get();
        ++runs;
    });
    // Held by pointer so that the outer scope can close before the inner one, which nested blocks
    // cannot express.
    auto outer = std::make_unique<Deferrer>();
    auto inner = std::make_unique<Deferrer>();
    outer.reset();
    // The inner scope is still open here but does not take over from the outer one, so this write
    // takes runs from 1 to 2 immediately.
    v.set(1);
    EXPECT_EQ(runs, 2) << "with no active scope the re-run happens at once";
    EXPECT_TRUE(inner->getPending().empty());
    inner.reset();
    EXPECT_EQ(runs, 2);

    Deferrer fresh;
    EXPECT_TRUE(fresh.isActive());
}

// Of two dirty computations, the one of lower depth re-runs first whatever order they were
// invalidated in, and whether or not they belong to one set.
TEST(Deferrer, RerunsLowestDepthFirst) {
    for (const bool sameSet : {true, false}) {
        for (const bool deepFirst : {true, false}) {
            SCOPED_TRACE(std::string(sameSet ? "same set" : "two sets") +
                         (deepFirst ? ", deep first" : ", shallow first"));
            Var<int> shallowInput{0}, deepInput{0};
            Computations first, second;
            // In the same-set case both computations go into first; otherwise the deep one gets a
            // set of its own, so the order has to hold across two pending entries.
            const Computations& deepSet = sameSet ? first : second;
            std::vector<std::string> log;
            // The second argument of add is the depth. The deep computation is added before the
            // shallow one, so registration order would give the wrong log.
            deepSet.add([&] { log.push_back("deep " + std::to_string(deepInput.get())); }, 2);
            first.add([&] { log.push_back("shallow " + std::to_string(shallowInput.get())); }, 1);
            log.clear();
            {
                Deferrer scope;
                if (deepFirst) {
                    deepInput.set(1);
                    shallowInput.set(1);
                } else {
                    shallowInput.set(1);
                    deepInput.set(1);
                }
            }
            EXPECT_EQ(log, (std::vector<std::string>{"shallow 1", "deep 1"}));
        }
    }
}

// A parent re-run that rebuilds its subtree destroys the dirty child: the child never re-runs.
TEST(Deferrer, ParentRerunDroppingADirtyChild) {
    // The count is shared so that the test can still read it after the child is gone. The binding
    // is added in the constructor body, when runs is already initialised, because add calls the
    // callback at once and that dereferences runs.
    struct Child {
        Computations bindings;
        std::shared_ptr<int> runs = std::make_shared<int>(0);
        explicit Child(Var<int>& input) {
            bindings.add([this, &input] {
                input.get();
                ++*runs;
            });
        }
    };
    for (const bool childFirst : {true, false}) {
        SCOPED_TRACE(childFirst ? "child invalidated first" : "parent invalidated first");
        Var<int> rebuild{0}, input{0};
        std::unique_ptr<Child> child;
        std::vector<std::shared_ptr<int>> childRuns;
        Computations parent;
        // The parent has depth 1 and a binding added during its run gets depth 2, so the parent
        // re-runs first even when the child was invalidated first.
        parent.add([&] {
            rebuild.get();
            // Destroys the old child before the new one is built; the assignment alone would
            // construct the new child while the old one still existed.
            child.reset();
            child = std::make_unique<Child>(input);
            childRuns.push_back(child->runs);
        });
        ASSERT_EQ(childRuns.size(), 1u);
        {
            Deferrer scope;
            if (childFirst) {
                input.set(1);
                rebuild.set(1);
            } else {
                rebuild.set(1);
                input.set(1);
            }
        }
        ASSERT_EQ(childRuns.size(), 2u);
        EXPECT_EQ(*childRuns[0], 1) << "the destroyed child never re-ran";
        EXPECT_EQ(*childRuns[1], 1) << "the new child ran once, when it was added";
        // Shows that the replacement is subscribed to input: with no scope open its count goes
        // from 1 to 2 at once.
        input.set(2);
        EXPECT_EQ(*childRuns[1], 2);
    }
}

// The same for a dirty latch that a parent re-run replaces: the old one is never recomputed.
TEST(Deferrer, ParentRerunDroppingADirtyLatch) {
    Var<int> rebuild{0}, input{0};
    std::vector<int> evaluations;  // per latch generation
    std::unique_ptr<Latch<int>> latch;
    Computations parent;
    parent.add([&] {
        rebuild.get();
        latch = std::make_unique<Latch<int>>();
        // Captured by value below because the latch keeps the function after this run returns.
        // Counting by index also stays valid when push_back moves the vector's storage.
        const std::size_t generation = evaluations.size();
        evaluations.push_back(0);
        latch->doLatch([&, generation] {
            ++evaluations[generation];
            return input.get();
        });
    });
    {
        Deferrer scope;
        input.set(1);
        rebuild.set(1);
    }
    // One evaluation per generation, each made when its latch was created. A recomputation of the
    // dropped latch would show as 2 in the first slot.
    EXPECT_EQ(evaluations, (std::vector<int>{1, 1}));
}

// Work a re-run schedules settles in that re-run's own scope, before the closing scope takes its
// next entry, even one of lower depth.
TEST(Deferrer, RerunConsequencesSettleBeforeTheNextEntry) {
    Var<int> a{0}, c{0}, w{0};
    Computations x, y, z;
    std::vector<std::string> log;
    x.add(
        [&] {
            log.push_back("A");
            w.set(a.get());
        },
        2);
    y.add(
        [&] {
            c.get();
            log.push_back("C");
        },
        3);
    z.add(
        [&] {
            w.get();
            log.push_back("D");
        },
        10);
    log.clear();
    {
        Deferrer scope;
        // C is dirtied first, but A has depth 2 against 3 and runs first. A changes w from 0 to 1,
        // which dirties D at depth 10, and D still precedes C. Choosing by depth from a single
        // list would give A, C, D.
        c.set(1);
        a.set(1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"A", "D", "C"}));
}

TEST(Deferrer, SetDestroyedWhilePendingIsSkipped) {
    Var<int> v{0};
    int doomedRuns = 0, killerRuns = 0;
    auto doomed = std::make_unique<Computations>();
    doomed->add(
        [&] {
            v.get();
            ++doomedRuns;
        },
        5);
    Computations killer;
    killer.add(
        [&] {
            ++killerRuns;
            // The first run sees 0 and leaves doomed alone. The re-run sees 1 and destroys it
            // while its set is still waiting at depth 5.
            if (v.get() == 1)
                doomed.reset();
        },
        1);
    {
        Deferrer scope;
        v.set(1);
        // Entries are counted per set, and here each of the two sets has one dirty computation.
        EXPECT_EQ(scope.getPending().size(), 2u);
    }
    EXPECT_EQ(killerRuns, 2);
    EXPECT_EQ(doomedRuns, 1);
}

TEST(Deferrer, RemoveOutsideAnyScopeDoesNothing) {
    // Typed as the Deferrable that add and remove take, so entries can be listed and withdrawn by
    // hand without a write.
    std::shared_ptr<Reactive::Deferrable> set = std::make_shared<Reactive::ComputationsImpl>();
    Deferrer::remove(set);
    Deferrer::remove(nullptr);
    // Nothing was kept from outside the scope, and inside it only the named entry goes.
    Deferrer scope;
    ASSERT_TRUE(scope.isActive());
    EXPECT_TRUE(scope.getPending().empty());
    Deferrer::add(set);
    Deferrer::remove(nullptr);
    EXPECT_EQ(scope.getPending().size(), 1u);
    Deferrer::remove(set);
    EXPECT_TRUE(scope.getPending().empty());
}

TEST(Deferrer, EveryRoundRunsUntilNothingIsDirty) {
    // A chain of computations, each writing the input of the next: one close settles all of them.
    constexpr int length = 50;
    std::vector<std::unique_ptr<Var<int>>> links;
    for (int i = 0; i <= length; ++i)
        links.push_back(std::make_unique<Var<int>>(0));
    Computations set;
    // Each callback captures its own i, since it outlives the loop. The first runs fill the chain
    // in order, so links[50] ends at 50.
    for (int i = 0; i < length; ++i)
        set.add([&, i] { links[i + 1]->set(links[i]->get() + 1); });
    EXPECT_EQ(links[length]->get(), length);
    {
        Deferrer scope;
        // Each re-run dirties its successor: links[1] becomes 101, links[2] becomes 102, and
        // links[50] reaches 150 before the scope has finished closing.
        links[0]->set(100);
    }
    EXPECT_EQ(links[length]->get(), 100 + length);
}

// The worked example: a tick writes V1 and V2, then reads the latch L.
TEST(Deferrer, WorkedExample) {
    Var<int> v1{0}, v2{0};
    std::vector<std::string> log;
    Latch<int> latch;
    auto readLatch = [&] {
        return latch.doLatch([&] {
            log.push_back("L");
            return v1.get() * 10;
        });
    };
    // This first read makes the latch depend on v1; without it the write to v1 would not list the
    // latch.
    EXPECT_EQ(readLatch(), 0);
    Computations x;
    x.add([&] { log.push_back("A " + std::to_string(v1.get())); }, 1);
    x.add([&] { log.push_back("B " + std::to_string(v2.get())); }, 2);
    log.clear();
    {
        Deferrer scope;
        v1.set(1);
        EXPECT_EQ(scope.getPending().size(), 2u) << "X and L listed";
        v2.set(1);
        EXPECT_EQ(scope.getPending().size(), 2u) << "X is not listed again";
        // Reading a dirty latch evaluates it on the spot, 1 * 10. It is then clean, so the close
        // adds no second "L" and only A and B follow, by depth.
        EXPECT_EQ(readLatch(), 10);
        EXPECT_EQ(log, (std::vector<std::string>{"L"})) << "the read recomputed the latch at once";
    }
    EXPECT_EQ(log, (std::vector<std::string>{"L", "A 1", "B 1"}));
}

}  // namespace
