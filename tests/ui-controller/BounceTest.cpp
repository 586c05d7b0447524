// Bouncing the current beat into the bounces folder, each bounce on an engine of its own.
#include "RecorderFixture.h"

#include "dsp/api/RecordingJob.h"
#include "ui/controller/Bounce.h"

#include <fstream>

namespace ControllerTest {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BounceTest : public RecorderFixture {
protected:
    BounceTest() {
        // A short beat: one loop at 400 BPM is 115,200 frames, rendered in well under a second.
        set(G::Tempo, 400.f);
    }

    Ui::Bounce& bounce() { return controller->getBounce(); }
    fs::path folder() { return browser().getBouncesPath(); }

    bool allDone() {
        for (const auto& entry : bounce().bounces())
            if (!std::get<0>(*entry)->isDone())
                return false;
        return true;
    }
};

TEST_F(BounceTest, BouncesInOneMinuteGetNamesOfTheirOwnAndTheThirdDropsTheFinishedOnes) {
    awayFromAMinuteBoundary();
    const std::string stamp = minuteStamp();
    int runs = 0;
    bool bouncing = false;
    Reactive::Computations watcher;
    watcher.add([&] {
        bouncing = bounce().isBouncing();
        ++runs;
    });
    EXPECT_FALSE(bouncing);

    // The second starts before the first job has made its file.
    bounce().bounce();
    bounce().bounce();
    ASSERT_EQ(bounce().bounces().size(), 2u);
    EXPECT_TRUE(bouncing);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return allDone(); }, 60s));
    EXPECT_FALSE(bouncing) << "the computation re-ran when the jobs ended";
    EXPECT_GE(runs, 2);
    const fs::path first = folder() / (stamp + ".flac");
    const fs::path second = folder() / (stamp + " 001.flac");
    for (const fs::path& file : {first, second}) {
        EXPECT_TRUE(EngineTest::passesFlacTest(file)) << file;
        EXPECT_EQ(TestSupport::readFlac(file).totalSamples, 115200u) << file;
    }

    // A slow machine may have reached the next minute by now: its first two names are taken as
    // well, so that the third bounce counts on in whichever minute it starts.
    awayFromAMinuteBoundary(5);
    const std::string third = minuteStamp();
    if (third != stamp) {
        std::ofstream(folder() / (third + ".flac")) << "taken";
        std::ofstream(folder() / (third + " 001.flac")) << "taken";
    }
    const int runsBefore = runs;
    bounce().bounce();
    EXPECT_EQ(bounce().bounces().size(), 1u) << "the finished entries went first";
    EXPECT_TRUE(bouncing);
    EXPECT_GT(runs, runsBefore);
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return !bouncing; }, 60s));
    EXPECT_TRUE(EngineTest::passesFlacTest(folder() / (third + " 002.flac")));
}

TEST_F(BounceTest, ABouncesFileWhereTheFolderBelongsThrowsAndChangesNothing) {
    bounce().bounce();
    ASSERT_TRUE(TestSupport::runMainLoopUntil([&] { return allDone(); }, 60s));
    const auto before = bounce().bounces();
    fs::remove_all(folder());
    std::ofstream(folder()) << "not a folder";
    EXPECT_THROW(bounce().bounce(), fs::filesystem_error);
    EXPECT_EQ(bounce().bounces(), before) << "not even the finished entry is dropped";
    EXPECT_FALSE(bounce().isBouncing());
}

TEST_F(BounceTest, DestroyingItStopsARunningBounceBeforeItsEngineGoes) {
    set(G::Tempo, 20.f);  // one loop is 8,640,000 frames, far more than this test waits for
    auto own = std::make_unique<Ui::Bounce>(graph);
    own->bounce();
    const std::weak_ptr<Ui::Bounce::Entry> entry = own->bounces().front();
    TestSupport::runMainLoopFor(300ms);
    ASSERT_TRUE(own->isBouncing());
    const auto start = std::chrono::steady_clock::now();
    own.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "cancelled, not rendered to its end";
    EXPECT_TRUE(entry.expired());
}
}  // namespace
}  // namespace ControllerTest
