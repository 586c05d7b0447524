#include "KitFixture.h"
#include "support/graph/TestDependencies.h"

#include <core/Api.h>
#include <core/Envelope.h>
#include <samples/Interface.h>
#include <samples/SampleFile.h>
#include <ui/controller/ColorTable.h>
#include <ui/controller/Controller.h>
#include <ui/touch-ui/tiles/WaveformThumb.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <limits>
#include <set>
#include <thread>

using namespace Compose;
using TestSupport::KitTest;
using TestSupport::Rgba;
using T = Core::TileParameterId;

namespace {

// Thumbnail colours that no other colour of a thumbnail shares.
constexpr const char* kSheet = R"(
.sheet:
  .thumb:
    background-color: "#102030"
    .played:
      primary-color: "#808080"
    .overlay:
      primary-color: "#F0E000"
)";

Rgba rgba(Compose::Color c) {
    return {c.red, c.green, c.blue, int(c.opacity * 255.0f + 0.5f)};
}

}  // namespace

class WaveformThumbTest : public KitTest {
protected:
    // Tile 0 plays a second whose first half is at full scale and whose second half is at a
    // quarter, so the peaks say which way round the waveform is drawn.
    void SetUp() override {
        KitTest::SetUp();
        std::vector<Samples::StereoFrame> frames(48000);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v = (i < 24000 ? 1.0f : 0.25f) * (i % 2 ? 1.0f : -1.0f);
            frames[i] = {v, v};
        }
        path = graph.getSampleLibrary()->store(std::move(frames), graph.dir() / "samples");
        set(T::Sample, Core::SampleSource{path});
        set(T::Color, Core::Color(3));
        // The peaks are filled on the main loop.
        auto& file = graph.getSampleLibrary()->get(path);
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < until;) {
            const auto peaks = Core::renderEnvelopedWaveform(
                *file.getDisplayData(), 8, Core::getSanitized(graph, Core::Address(0)), false);
            if (peaks.back() != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_main_context_iteration(nullptr, FALSE);
        }
        style = styleOf(kSheet);
        Detail::applyStyleClasses(style, "thumb");
    }

    // Stored as a file would load it: unclamped, so gains below the knob's range reach the drawing.
    void set(T id, const Core::ParameterValue& value) {
        graph.getCoreApi()->loadParameter(Core::Address(0), id, value);
    }

    // A thumbnail of tile 0 at (10, 10) that follows the playback var.
    CustomDrawingElement thumb(int w, int h) {
        return canvasAt(page(), 10, 10, w, h, [this](DrawContext& context, int width, int height) {
            Ui::drawWaveformThumb(&graph, Core::Address(0), style, context, width, height, playback.get());
        });
    }

    Rgba tileColor(Core::Color color) {
        Compose::Color c = Ui::displayColor(graph.getUiController()->getColorTable(), color);
        c.opacity = 1.0f;
        return rgba(c);
    }

    TestSupport::TestDependencies graph;
    std::filesystem::path path;
    Compose::Style style;
    Reactive::Var<Ui::WaveformPlayback> playback{Ui::WaveformPlayback{0, 1.0f}};
    const Rgba background{0x10, 0x20, 0x30, 255};
    const Rgba played{0x80, 0x80, 0x80, 255};
    const Rgba overlay{0xF0, 0xE0, 0x00, 255};
};

TEST_F(WaveformThumbTest, AFullScaleColumnFillsTheHeightTheScaleAllows) {
    struct Case {
        int height;
        std::vector<int> paintedRows;
    };
    // A line covers its pixels from the top end up to, not including, the bottom end, and is
    // clipped to the canvas. Below 4 pixels the scale stays 1, so a 3-pixel thumbnail draws from
    // y 0 to y 2; from 4 pixels on the scale is half the height: 0 to 4 for 4 pixels.
    const Case cases[] = {
        {.height = 3, .paintedRows = {0, 1}},
        {.height = 4, .paintedRows = {0, 1, 2}},
        {.height = 9, .paintedRows = {0, 1, 2, 3, 4, 5, 6, 7}},
        {.height = 10, .paintedRows = {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        lv_obj_clean(page().get());
        CustomDrawingElement canvas = thumb(20, c.height);
        tick(2);
        std::vector<int> rows;
        for (int y = 0; y < c.height; ++y) {
            if (canvasPixel(canvas, 2, y) != background) {
                rows.push_back(y);
            }
        }
        EXPECT_EQ(rows, c.paintedRows);
    }
}

TEST_F(WaveformThumbTest, GainScalesTheLinesUpToTheScale) {
    CustomDrawingElement canvas = thumb(40, 40);
    auto heightOf = [&](int x) {
        int n = 0;
        for (int y = 0; y < 40; ++y) {
            n += canvasPixel(canvas, x, y) != background;
        }
        return n;
    };
    // Full scale on the left (20 above and below the centre, the last row clipped), a quarter on
    // the right. The core keeps the gain within 0 to 24 dB.
    struct Case {
        float gain;
        int left, right;
    };
    const Case cases[] = {
        {.gain = 0.0f, .left = 39, .right = 10},
        {.gain = 6.0f, .left = 39, .right = 20},
        {.gain = 24.0f, .left = 39, .right = 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        set(T::Gain, c.gain);
        tick(2);
        EXPECT_EQ(heightOf(5), c.left);
        EXPECT_EQ(heightOf(35), c.right);
    }
}

TEST_F(WaveformThumbTest, PlaybackSplitsThePlayedColumnsFromTheTileColour) {
    const Rgba red = tileColor(Core::Color(3));
    // Half way between grey and the tile colour, by the fused recipe.
    auto halfway = [&](int p, int t) { return int(std::round(std::fma(0.5f, float(t - p), float(p)))); };
    const Rgba half{halfway(played.r, red.r), halfway(played.g, red.g), halfway(played.b, red.b), 255};
    constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
    struct Case {
        Ui::WaveformPlayback playback;
        Rgba left, right;  // columns 0 .. 9 and 10 .. 19
    };
    const Case cases[] = {
        {.playback = {0, 0.0f}, .left = played, .right = played},
        {.playback = {0, 1.0f}, .left = red, .right = red},
        {.playback = {0, 0.5f}, .left = half, .right = half},
        {.playback = {10, 1.0f}, .left = played, .right = red},
        {.playback = {20, 1.0f}, .left = played, .right = played},
        {.playback = {kAll, 1.0f}, .left = played, .right = played},
        // A negative position compares as a huge unsigned one.
        {.playback = {-1, 1.0f}, .left = played, .right = played},
    };
    CustomDrawingElement canvas = thumb(20, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playback.position << " " << c.playback.level);
        playback.set(c.playback);
        tick(2);
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(canvasPixel(canvas, x, 5), x < 10 ? c.left : c.right) << x;
        }
    }
}

TEST_F(WaveformThumbTest, AMutedTileMixesTowardsWhiteWhateverItsColour) {
    const Rgba white = tileColor(Core::Color(0));
    CustomDrawingElement canvas = thumb(20, 10);
    set(T::Mute, true);
    for (int color : {3, 4, 6}) {
        set(T::Color, Core::Color(color));
        tick(2);
        EXPECT_EQ(canvasPixel(canvas, 3, 5), white) << color;
    }
    set(T::Mute, false);
    tick(2);
    EXPECT_EQ(canvasPixel(canvas, 3, 5), tileColor(Core::Color(6)));
}

TEST_F(WaveformThumbTest, ReverseMirrorsThePeaks) {
    CustomDrawingElement canvas = thumb(40, 40);
    tick(2);
    EXPECT_EQ(canvasPixel(canvas, 5, 2), tileColor(Core::Color(3)));
    EXPECT_EQ(canvasPixel(canvas, 35, 2), background);
    set(T::Reverse, true);
    tick(2);
    EXPECT_EQ(canvasPixel(canvas, 5, 2), background);
    EXPECT_EQ(canvasPixel(canvas, 35, 2), tileColor(Core::Color(3)));
}

TEST_F(WaveformThumbTest, LiveInputsShowTheirIconInTheOverlayColourAndNoSourceOnlyTheBackground) {
    CustomDrawingElement canvas = thumb(48, 48);
    auto picture = [&] {
        tick(2);
        std::vector<Rgba> pixels;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                pixels.push_back(canvasPixel(canvas, x, y));
            }
        }
        return pixels;
    };
    auto count = [](const std::vector<Rgba>& pixels, Rgba colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    std::vector<std::vector<Rgba>> icons;
    for (const Core::SampleSource& source :
         {Core::SampleSource{Core::GuitarLiveInput{}}, Core::SampleSource{Core::MicrophoneLiveInput{}},
          Core::SampleSource{Core::LineInLiveInput{}}}) {
        SCOPED_TRACE(source.index());
        set(T::Sample, source);
        const auto pixels = picture();
        EXPECT_GT(count(pixels, overlay), 20);
        EXPECT_EQ(count(pixels, tileColor(Core::Color(3))), 0);
        // Neither mute nor gain reach an icon.
        set(T::Mute, true);
        set(T::Gain, -60.0f);
        EXPECT_EQ(picture(), pixels);
        set(T::Mute, false);
        set(T::Gain, 0.0f);
        icons.push_back(pixels);
    }
    EXPECT_NE(icons[0], icons[1]);
    EXPECT_NE(icons[1], icons[2]);
    EXPECT_NE(icons[0], icons[2]);

    set(T::Sample, Core::SampleSource{});
    EXPECT_EQ(count(picture(), background), 48 * 48);
}

TEST_F(WaveformThumbTest, WithoutStyleColoursTheBackgroundIsTransparentAndPlayedIsGrey) {
    style = Compose::Style{};
    CustomDrawingElement canvas = thumb(20, 10);
    playback.set({10, 1.0f});
    tick(2);
    EXPECT_EQ(canvasPixel(canvas, 3, 5), (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(canvasPixel(canvas, 15, 5), tileColor(Core::Color(3)));
    set(T::Sample, Core::SampleSource{});
    tick(2);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(canvasPixel(canvas, x, 5).a, 0) << x;
    }
}
