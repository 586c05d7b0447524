/*
 * Checks LazyComputation, which pairs a function to run with one to call when its result goes out
 * of date. Nothing executes until run(), which also records the values read. The first change or
 * death of such a value afterwards calls the stale function and sets isStale(); further changes
 * are silent until run() is called again.
 */
#include "reactive/Reactive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Reactive::Deferrer;
using Reactive::Latch;
using Reactive::LazyComputation;
using Reactive::Var;

// A lazy sum over a, b (and c while `withC`), with the order of its runs and stale calls.
struct Sum {
    Var<int> a{1}, b{2};
    std::unique_ptr<Var<int>> c = std::make_unique<Var<int>>(3);
    bool withC = true;
    int result = 0;
    std::vector<std::string> log;
    // Declared last so that it is destroyed first; the deaths of a, b and c that follow can then
    // no longer call the stale function, which writes to log.
    LazyComputation computation{[this] {
                                    log.push_back("run");
                                    result = a.get() + b.get() + (withC && c ? c->get() : 0);
                                },
                                [this] { log.push_back("stale"); }};
};

TEST(LazyComputation, RunsOnlyWhenAskedAndAChangeMarksItStaleOnce) {
    Sum sum;
    EXPECT_TRUE(sum.computation.isStale()) << "the first run is owed from the start";
    EXPECT_TRUE(sum.log.empty());
    sum.computation.run();
    EXPECT_EQ(sum.result, 6);
    EXPECT_FALSE(sum.computation.isStale());

    // Of these writes and the scoped one below, only the first logs "stale". The last leaves a at
    // 109.
    for (int i = 0; i < 100; ++i)
        sum.a.set(10 + i);
    {
        Deferrer scope;
        sum.b.set(20);
    }
    EXPECT_TRUE(sum.computation.isStale());
    EXPECT_EQ(sum.result, 6) << "a change does not re-run it";
    sum.computation.run();
    EXPECT_EQ(sum.result, 109 + 20 + 3);
    EXPECT_EQ(sum.log, (std::vector<std::string>{"run", "stale", "run"}));
}

TEST(LazyComputation, ARunTracksWhatItReadsNowAndForgetsTheRest) {
    Sum sum;
    sum.computation.run();
    sum.withC = false;
    // withC is a plain bool, so changing it notifies nobody; this write is what makes the
    // computation stale.
    sum.a.set(5);
    sum.computation.run();  // reads a and b only
    sum.log.clear();
    sum.c->set(30);
    EXPECT_FALSE(sum.computation.isStale()) << "no longer read";
    sum.c.reset();
    EXPECT_FALSE(sum.computation.isStale()) << "a value it no longer reads dies unseen";
    sum.b.set(7);
    EXPECT_TRUE(sum.computation.isStale());
    EXPECT_EQ(sum.log, (std::vector<std::string>{"stale"}));
}

TEST(LazyComputation, AValueThatDiesMarksItStale) {
    Sum sum;
    sum.computation.run();
    sum.c.reset();
    EXPECT_TRUE(sum.computation.isStale());
    sum.computation.run();
    // With c gone the function adds 0 in its place: 1 + 2.
    EXPECT_EQ(sum.result, 3);
}

TEST(LazyComputation, ReadsALatchAndIsMarkedWhenTheLatchsResultChanges) {
    Var<int> input{1};
    Latch<int> parity;
    int stale = 0, result = -1;
    // input is read inside the latch's function, so the computation depends on parity and not on
    // input itself.
    LazyComputation computation([&] { result = parity.doLatch([&] { return input.get() % 2; }); },
                                [&] { ++stale; });
    computation.run();
    EXPECT_EQ(result, 1);
    input.set(3);  // same parity: the latch's readers are not told
    EXPECT_EQ(stale, 0);
    input.set(4);
    EXPECT_EQ(stale, 1);
    computation.run();
    EXPECT_EQ(result, 0);
}

}  // namespace
