/*
 * Checks when a Latch evaluates its function, how long it keeps the result and which readers a
 * change wakes. doLatch is both setup and read: the first call stores the function, evaluates it
 * and tracks the values it reads, and later calls return the kept result while it is clean. A
 * change makes the latch dirty; it is recomputed at once without a scope, and otherwise by the
 * next read or the closing scope, whichever comes first.
 */
#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Reactive::Computations;
using Reactive::Deferrer;
using Reactive::Latch;
using Reactive::Var;

// A latch over `input` that counts its evaluations.
struct Doubled {
    Var<int> input{1};
    int evaluations = 0;
    // Declared last so that it is destroyed first, while the input and counter its function uses
    // through this still exist.
    Latch<int> latch;
    int read() {
        return latch.doLatch([this] {
            ++evaluations;
            return input.get() * 2;
        });
    }
};

TEST(Latch, NeverReadNeverEvaluates) {
    Doubled d;
    Deferrer scope;
    // Before its first read the latch has no function and no recorded dependency, so this write
    // has nobody to notify.
    d.input.set(2);
    EXPECT_EQ(d.evaluations, 0);
    EXPECT_TRUE(scope.getPending().empty());
}

TEST(Latch, EvaluatesOncePerChange) {
    Doubled d;
    EXPECT_EQ(d.read(), 2);
    EXPECT_EQ(d.read(), 2);
    EXPECT_EQ(d.evaluations, 1);
    d.input.set(5);
    EXPECT_EQ(d.evaluations, 2) << "without a scope the latch is recomputed at once";
    EXPECT_EQ(d.read(), 10);
    EXPECT_EQ(d.evaluations, 2);
}

TEST(Latch, ReadInsideAScopeRecomputesOnceOnly) {
    Doubled d;
    d.read();
    {
        Deferrer scope;
        d.input.set(3);
        EXPECT_EQ(d.evaluations, 1) << "not yet: the scope defers it";
        EXPECT_EQ(d.read(), 6);
        EXPECT_EQ(d.evaluations, 2);
        EXPECT_EQ(d.read(), 6);
    }
    EXPECT_EQ(d.evaluations, 2) << "clean when the scope reaches it";
}

TEST(Latch, LaterFunctionsAreIgnored) {
    Doubled d;
    d.read();
    // The latch keeps its first function, so this one is dropped both for the read (1 * 2) and for
    // the recomputation after the next write (4 * 2).
    EXPECT_EQ(d.latch.doLatch([] { return -1; }), 2);
    d.input.set(4);
    EXPECT_EQ(d.latch.doLatch([] { return -1; }), 8);
}

TEST(Latch, ReadersRerunOnlyWhenTheResultDiffers) {
    Var<int> input{0};
    Latch<bool> isOdd;
    int evaluations = 0;
    auto read = [&] {
        return isOdd.doLatch([&] {
            ++evaluations;
            return input.get() % 2 != 0;
        });
    };
    Computations readers;
    std::vector<bool> seen;
    readers.add([&] { seen.push_back(read()); });

    // The first pass takes input from 0 to 2 to 3 and the second from 3 to 5 to 6: adding 2 keeps
    // the parity, adding 1 flips it.
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped ? "inside a scope" : "without a scope");
        seen.clear();
        const int before = evaluations;
        {
            // A null pointer means no scope is opened. When there is one, it closes at the end of
            // this block, before the checks.
            std::unique_ptr<Deferrer> scope = scoped ? std::make_unique<Deferrer>() : nullptr;
            input.set(input.get() + 2);
        }
        EXPECT_EQ(evaluations, before + 1);
        EXPECT_TRUE(seen.empty()) << "equal result: readers not re-run";
        {
            std::unique_ptr<Deferrer> scope = scoped ? std::make_unique<Deferrer>() : nullptr;
            input.set(input.get() + 1);
        }
        EXPECT_EQ(evaluations, before + 2);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], input.get() % 2 != 0);
    }
}

TEST(Latch, ChainRecomputesEachOnceInOrder) {
    Var<int> input{1};
    std::vector<std::string> log;
    Latch<int> first, second;
    auto readFirst = [&] {
        return first.doLatch([&] {
            log.push_back("first");
            return input.get() + 1;
        });
    };
    auto readSecond = [&] {
        return second.doLatch([&] {
            log.push_back("second");
            return readFirst() * 10;
        });
    };
    EXPECT_EQ(readSecond(), 20);
    // Drops the first evaluation, which logged "second" before "first" because second reached
    // first from inside its own function.
    log.clear();
    {
        Deferrer scope;
        input.set(2);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(readSecond(), 30);
        // second's function logs before it calls readFirst, so this order shows that first was
        // brought up to date before second's function was entered: 2 + 1, then 3 * 10.
        EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(readSecond(), 30);
    EXPECT_EQ(log.size(), 2u);
}

TEST(Latch, ChangeReachesReadersThroughTheScope) {
    Var<int> input{1};
    Latch<int> latch;
    int evaluations = 0;
    Computations readers;
    std::vector<std::pair<int, int>> seen;  // (input, latch) as one reader saw them
    readers.add([&] {
        const int in = input.get();
        const int cached = latch.doLatch([&] {
            ++evaluations;
            return input.get() * 3;
        });
        seen.emplace_back(in, cached);
    });
    Computations other;
    // The function given here is ignored, as the latch already has one. Depth 5 puts this reader
    // after the first one.
    other.add([&] { seen.emplace_back(-1, latch.doLatch([] { return 0; })); }, 5);
    seen.clear();
    {
        Deferrer scope;
        // The latch is not evaluated for the intermediate 2: one evaluation came from the first
        // read and one serves both writes.
        input.set(2);
        input.set(4);
    }
    // The shallow reader re-runs first and finds the latch already consistent with its input.
    ASSERT_FALSE(seen.empty());
    // The pair is 4 and 4 * 3. A stale latch would have shown up as (4, 3).
    EXPECT_EQ(seen.front(), std::make_pair(4, 12));
    EXPECT_EQ(seen.back(), std::make_pair(-1, 12));
    EXPECT_EQ(evaluations, 2);
}

TEST(Latch, DestroyedWhileListedIsNotRecomputed) {
    Var<int> input{1};
    int evaluations = 0;
    auto latch = std::make_unique<Latch<int>>();
    Latch<int> survivor;
    // Both latches share one counter, so it stands at 2 before the scope and the survivor's
    // recomputation makes it 3.
    for (Latch<int>* l : {latch.get(), &survivor}) {
        l->doLatch([&] {
            ++evaluations;
            return input.get();
        });
    }
    {
        Deferrer scope;
        input.set(7);
        ASSERT_EQ(scope.getPending().size(), 2u);
        latch.reset();
        EXPECT_EQ(scope.getPending().size(), 1u) << "only the destroyed latch is withdrawn";
    }
    EXPECT_EQ(evaluations, 3) << "the survivor alone was recomputed";
}

TEST(Latch, DestroyingTheLatchRerunsItsReaders) {
    auto latch = std::make_unique<Latch<int>>();
    Latch<int>* current = latch.get();
    Computations readers;
    int runs = 0;
    readers.add([&] {
        ++runs;
        if (current)
            current->doLatch([] { return 1; });
    });
    // Cleared before the reset because the readers re-run during the latch's destruction and must
    // not call doLatch on it then.
    current = nullptr;
    latch.reset();
    EXPECT_EQ(runs, 2);
}

}  // namespace
