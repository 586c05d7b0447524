#include "tools/ScreenRecorder.h"

#include "reactive/Reactive.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace {
TEST(ScreenRecorder, TheOnOffStateReachesTheAudioThreadAndTheScreen) {
    TestSupport::TempDir dir;
    const auto folder = dir.path() / "Recordings" / "Screen";
    Tools::ScreenRecorder recorder(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder is created with its parents";

    int runs = 0;
    bool seen = false;
    Reactive::Computations watch;
    watch.add([&] {
        seen = recorder.isRecording();
        ++runs;
    });
    EXPECT_FALSE(recorder.isRecordingAudio());

    recorder.setState(true);
    EXPECT_TRUE(recorder.isRecordingAudio());
    EXPECT_TRUE(seen);
    recorder.setState(true);
    EXPECT_EQ(runs, 2) << "an unchanged state notifies nobody";

    // Switched on, but no screencast pipeline yet: audio is dropped.
    std::array<float, 512> audio{};
    recorder.pushAudio(audio.data(), 256);
    recorder.pushAudio(audio.data(), 0);

    recorder.stop();
    EXPECT_FALSE(recorder.isRecordingAudio());
    EXPECT_FALSE(seen);
}

TEST(ScreenRecorder, AFolderThatCannotBeCreatedFailsTheConstructor) {
    TestSupport::TempDir dir;
    const auto file = dir.path() / "file";
    { std::ofstream(file) << "x"; }
    EXPECT_THROW(Tools::ScreenRecorder(file / "Screen"), std::filesystem::filesystem_error);
}
}  // namespace
