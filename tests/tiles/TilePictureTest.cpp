#include "TileFixture.h"

#include "samples/Interface.h"
#include "samples/SampleFile.h"
#include "ui/controller/TileMoveController.h"

#include <compose/widgets/DragDropContext.h>

#include <glib.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// A decaying tone of `seconds`, loud at the start.
std::vector<Samples::StereoFrame> tone(float seconds, float hz) {
    std::vector<Samples::StereoFrame> frames(size_t(seconds * 48000.0f));
    for (size_t i = 0; i < frames.size(); ++i) {
        const float v = std::exp(-float(i) / (12000.0f * seconds)) *
                        std::sin(float(i) * 2.0f * float(M_PI) * hz / 48000.0f);
        frames[i] = {v, v * 0.8f};
    }
    return frames;
}

}  // namespace

class TilePictureTest : public TileTest {
protected:
    // Waits on the main loop until the library has the file's peaks.
    std::filesystem::path sample(float seconds, float hz) {
        const auto path = graph->getSampleLibrary()->store(tone(seconds, hz), graph->dir() / "samples");
        waitForPeaks(path);
        return path;
    }

    // Tiles in every state the grid shows: samples in several colours with their steps, the live
    // inputs, a muted and a selected tile, lit indicators and empty tiles.
    void dressTheGrid() {
        const Core::SampleSource sources[] = {
            Core::SampleSource{sample(2.0f, 110.0f)},        Core::SampleSource{sample(0.3f, 880.0f)},
            Core::SampleSource{sample(1.0f, 220.0f)},        Core::SampleSource{Core::GuitarLiveInput{}},
            Core::SampleSource{Core::MicrophoneLiveInput{}}, Core::SampleSource{Core::LineInLiveInput{}},
        };
        for (uint32_t t = 0; t < 18; ++t) {
            set(t, T::Sample, sources[t % 6]);
            set(t, T::Color, Core::Color(t % 8));
            for (int s = 0; s < 64; s += int(1 + t % 4)) {
                setStep(t, (unsigned char)s, true);
            }
        }
        set(1, T::Mute, true);
        set(8, T::Mute, true);
        set(2, T::Reverse, true);
        set(3, T::DelaySend, 0.0f);
        set(4, T::ReverbSend, -10.0f);
        set(5, T::Prelisten, true);
        set(6, T::PatternLength, 16);
        select({0, 7});
        // The peaks arrive on the main loop after the frames.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pumpMainContext();
        }
        tick(3);
    }
};

TEST_F(TilePictureTest, TheGridShowsEveryKindOfTile) {
    dressTheGrid();
    EXPECT_TRUE(png("tiles"));
}
