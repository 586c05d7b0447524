#include "KitFixture.h"
#include "support/LogCapture.h"
#include "support/graph/TestDependencies.h"

#include <core/Api.h>
#include <samples/Interface.h>
#include <ui/controller/Controller.h>
#include <ui/controller/WaveformController.h>
#include <ui/touch-ui/widgets/WaveformDisplay.h>

#include <gmock/gmock.h>

#include <glib.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace Compose;
using TestSupport::KitTest;
using TestSupport::Rgba;
using Handle = Ui::WaveformController::EnvelopeHandle;
using T = Core::TileParameterId;

class WaveformDisplayTest : public KitTest {
protected:
    // Tile 0 plays a second of a decaying 220 Hz tone with a fade in and a fade out; the editor
    // fills a 1000 x 400 column at (100, 100). The shipped sheets: r 14, vi 20, hi 20.
    void SetUp() override {
        KitTest::SetUp();
        std::vector<Samples::StereoFrame> frames(48000);
        for (size_t i = 0; i < frames.size(); ++i) {
            const float v =
                std::exp(-float(i) / 20000.0f) * std::sin(float(i) * 2.0f * float(M_PI) * 220.0f / 48000.0f);
            frames[i] = {v, v};
        }
        const auto path = graph.getSampleLibrary()->store(std::move(frames), graph.dir() / "samples");
        {
            Reactive::Deferrer scope;
            auto& core = *graph.getCoreApi();
            core.setParameter(Core::Address(0), T::Sample, Core::SampleSource{path});
            core.loadParameter(Core::Address(0), T::EnvelopeFadeInPos, std::optional<long>{2000});
            core.loadParameter(Core::Address(0), T::EnvelopeFadedInPos, std::optional<long>{6000});
            core.loadParameter(Core::Address(0), T::EnvelopeFadeOutPos, std::optional<long>{36000});
            core.loadParameter(Core::Address(0), T::EnvelopeFadedOutPos, std::optional<long>{44000});
            core.loadParameter(Core::Address(0), T::HitPoint, std::optional<long>{12000});
        }
        column = flexAt<Column>(page(), 100, 100, 1000, 400).get();
        Column parent(column);
        Ui::WaveformDisplays(parent, &graph);
        tick(3);
        // The library decodes on its worker; the editor redraws once the frames arrive.
        for (int i = 0; i < 300 && controller().getZoomedAndScrolledWaveform().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_main_context_iteration(nullptr, FALSE);
            tick();
        }
        tick(2);
    }
    Ui::WaveformController& controller() { return graph.getUiController()->getWaveformController(); }
    lv_obj_t* canvas() const { return lv_obj_get_child(lv_obj_get_child(lv_obj_get_child(column, 0), 0), 0); }
    // Screen position of a canvas point.
    lv_point_t at(int x, int y) const {
        lv_area_t a;
        lv_obj_get_coords(canvas(), &a);
        return {a.x1 + x, a.y1 + y};
    }
    int handleX(Handle handle) {
        return controller().frameToPixelPos(
                   Ui::WaveformController::frameForHandle(controller().getEnvelopePoints(), handle)) +
               20;
    }

    TestSupport::TestDependencies graph;
    lv_obj_t* column = nullptr;
};

TEST_F(WaveformDisplayTest, DrawsTheWaveformEnvelopeRulersAndHandlesWhereTheControllerSays) {
    ASSERT_TRUE(writePng("waveform-editor.png"));
    const int W = lv_obj_get_width(canvas()), H = lv_obj_get_height(canvas());
    EXPECT_EQ(controller().getWaveformWidth(), W - 40);
    const Widget c(canvas());
    const int mid = H / 2;
    // Handles: discs of radius 14 at their centres, in their sheet colours.
    const Rgba blue{0x29, 0x62, 0xFF, 255}, yellow{0xFF, 0xD4, 0x00, 255};
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedIn), 20), yellow);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedIn) + 12, 20), yellow);
    EXPECT_NE(canvasPixel(c, handleX(Handle::FadedIn) + 16, 20), yellow);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadeInStart), H - 20), blue);
    EXPECT_EQ(canvasPixel(c, handleX(Handle::FadedOut), H - 20 - 13), blue);
    // Dimmed before the fade-in: the background's black at 0.75 over the canvas's transparency.
    EXPECT_EQ(canvasPixel(c, 22, mid - 50), (Rgba{0, 0, 0, 191}));
    EXPECT_EQ(canvasPixel(c, 10, mid + 1).a, 0) << "nothing left of the waveform area";
}

TEST_F(WaveformDisplayTest, AMissingStyleVariableLeavesAnEmptyCanvasWithoutTouch) {
    TestSupport::LogCapture log;
    Column holder = flexAt<Column>(page(), 0, 0, 400, 200);
    holder.setStyle(styleOf(".x:\n  .waveform-display: {}\n"));
    Ui::WaveformDisplay(holder, &graph);
    tick(2);
    EXPECT_THAT(log.err(),
                testing::HasSubstr(
                    "Computation::execute() failed: style variable not found: waveform-handle-radius"));
    lv_obj_t* display = lv_obj_get_child(holder.get(), 0);
    EXPECT_EQ(Widget(display).getData<Touch::Data>("TouchData"), nullptr);
    lv_obj_t* empty = lv_obj_get_child(display, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Widget(empty).getData<CanvasData>("CanvasData"), nullptr) << "no draw function";
}
