#include "support/graph/TestDependencies.h"

#include <core/Api.h>
#include <ui/touch-ui/pages/FilterTouch.h>

#include <gmock/gmock.h>

#include <cmath>

using T = Core::TileParameterId;
using Ui::FilterHandle;

namespace {

// The touch editing on a 440 x 160 graph (plot 400 x 120: 0.0025 per pixel across, 1 dB per
// pixel up) over the real core, editing tile 0.
class FilterTouch : public ::testing::Test {
protected:
    void SetUp() override {
        // The low-pass handle at x = 220 on the 0 dB line (resonance 0.5 is Q 1); the others far off.
        set(T::FilterHighpassCutoff, 0.0f);
        set(T::FilterLowpassCutoff, 0.5f);
        set(T::FilterLowpassResonance, 0.5f);
        set(T::FilterPeakFrequency, 1.0f);
        set(T::FilterPeakGain, 0.0f);
        set(T::FilterPeakBandwidth, 0.5f);
    }
    Core::Api::Interface& core() { return *graph.getCoreApi(); }
    void set(T id, float value) { core().setParameter(Core::Address(0), id, value); }
    float get(T id) { return std::get<float>(core().getParameter(Core::Address(0), id)); }
    // Finger `id` at (x, y) with `fingers` down.
    void touch(unsigned id, int x, int y, unsigned long fingers = 1) {
        Ui::filterTouchUpdate(core(), canvas, state, id, Compose::Position{x, y}, fingers);
    }

    TestSupport::TestDependencies graph;
    Ui::CanvasSize canvas{440, 160};
    Ui::TouchState state;
};

}  // namespace

TEST_F(FilterTouch, AFingerGrabsTheHandleWithinTwentyEightPixels) {
    struct Row {
        const char* why;
        int x;
        FilterHandle grabbed;
    };
    const Row rows[] = {
        {"20 px off", 240, FilterHandle::Lowpass},
        {"28 px is too far", 248, FilterHandle::None},
        {"27 px to the left", 193, FilterHandle::Lowpass},
        {"near the high-pass at the left edge", 30, FilterHandle::Highpass},
        {"near the peak at the right edge", 440, FilterHandle::Peak},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        state = {};
        touch(1, row.x, 68);
        EXPECT_EQ(state.handle, row.grabbed);
    }
}

TEST_F(FilterTouch, OnEqualDistanceTheEarlierSectionWins) {
    set(T::FilterHighpassCutoff, 0.5f);
    set(T::FilterPeakFrequency, 0.5f);
    touch(1, 230, 68);
    EXPECT_EQ(state.handle, FilterHandle::Highpass);
    Ui::filterTouchEnd(state, 1);
    set(T::FilterHighpassCutoff, 0.0f);
    touch(1, 210, 68);
    EXPECT_EQ(state.handle, FilterHandle::Lowpass) << "over the peak";
}

TEST_F(FilterTouch, DraggingMovesFrequencyAndLevel) {
    struct Row {
        const char* why;
        int dx, dy;
        float cutoff;
        float resonance;
    };
    const float top = 1.0f - 0.5f / 63.0f;
    const Row rows[] = {
        {"100 px right is a quarter of the plot", 100, 0, 0.75f, 0.5f},
        {"20 px up is 20 dB: Q 10", 0, -20, 0.5f, 1.0f - 0.5f / 10.0f},
        {"above the top is +48 dB: Q 63", 0, -200, 0.5f, top},
        {"past the right edge is 1", 400, 0, 1.0f, 0.5f},
        {"below Q 0.5 the resonance stays 0", -300, 60, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        SetUp();
        state = {};
        touch(1, 230, 70);  // grabbed 10 px right of and 2 px below the handle
        ASSERT_EQ(state.handle, FilterHandle::Lowpass);
        EXPECT_FLOAT_EQ(get(T::FilterLowpassCutoff), 0.5f) << "the grab writes the handle's own place";
        touch(1, 230 + row.dx, 70 + row.dy);
        EXPECT_NEAR(get(T::FilterLowpassCutoff), row.cutoff, 1e-6f);
        EXPECT_NEAR(get(T::FilterLowpassResonance), row.resonance, 1e-5f);
        Ui::filterTouchEnd(state, 1);
    }
}

TEST_F(FilterTouch, ThePeakGainStopsAt36AndThePinchSetsTheBandwidth) {
    set(T::FilterPeakFrequency, 0.25f);  // x = 120
    touch(1, 120, 68);
    ASSERT_EQ(state.handle, FilterHandle::Peak);
    touch(1, 120, 0);
    EXPECT_FLOAT_EQ(get(T::FilterPeakGain), 36.0f);

    touch(2, 220, 68, 2);  // 100 px apart
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.5f);
    touch(2, 320, 68, 2);  // 200 px apart: +0.25
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.75f);
    touch(2, 120, 68, 2);  // together: -0.25 from the start, still above 0
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.25f);
    touch(1, 400, 68, 2);  // both fingers together at the right: back to the start less 100 px
    touch(2, 400, 68, 2);
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.25f);
    set(T::FilterPeakBandwidth, 0.1f);
    state = {};
    touch(1, 120, 68);
    touch(2, 420, 68, 2);  // 300 apart
    touch(2, 120, 68, 2);  // 0 apart: -0.75 from 0.1
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.0f) << "never below 0";

    const float gain = get(T::FilterPeakGain);
    touch(3, 300, 20, 3);
    EXPECT_EQ(state.touches.size(), 2u) << "a third finger is ignored";
    EXPECT_FLOAT_EQ(get(T::FilterPeakGain), gain);
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.0f);
}

TEST_F(FilterTouch, ASecondFingerOnAResonantHandleChangesNothing) {
    touch(1, 220, 68);
    ASSERT_EQ(state.handle, FilterHandle::Lowpass);
    touch(2, 400, 20, 2);
    touch(2, 300, 10, 2);
    EXPECT_FLOAT_EQ(get(T::FilterLowpassCutoff), 0.5f);
    EXPECT_FLOAT_EQ(get(T::FilterPeakBandwidth), 0.5f);
    EXPECT_NEAR(get(T::FilterLowpassResonance), 0.5f, 1e-6f);
}

TEST_F(FilterTouch, LiftingAFingerEndsTheGrab) {
    touch(1, 220, 68);
    touch(2, 400, 68, 2);
    Ui::filterTouchEnd(state, 2);
    EXPECT_EQ(state.handle, FilterHandle::None);
    touch(1, 300, 68, 1);  // 80 px from every handle: searching, writes nothing
    EXPECT_EQ(state.handle, FilterHandle::None);
    EXPECT_FLOAT_EQ(get(T::FilterLowpassCutoff), 0.5f);
    touch(1, 240, 68, 1);  // slides within reach
    EXPECT_EQ(state.handle, FilterHandle::Lowpass);
}

TEST_F(FilterTouch, AMissedReleaseStartsOver) {
    touch(1, 220, 68);
    touch(2, 400, 68, 2);
    touch(1, 230, 68, 1);  // one finger on the screen, two followed
    EXPECT_TRUE(state.touches.empty());
    EXPECT_EQ(state.handle, FilterHandle::None);
}

TEST_F(FilterTouch, NothingIsWrittenWithoutAPlot) {
    // Before the first draw, and on canvases whose plot has no width or height: the conversions
    // would divide by zero and write NaN or infinity into the tile.
    for (const Ui::CanvasSize& size :
         {Ui::CanvasSize{0, 0}, Ui::CanvasSize{40, 160}, Ui::CanvasSize{440, 40}, Ui::CanvasSize{30, 30}}) {
        SCOPED_TRACE(size.first * 1000 + size.second);
        canvas = size;
        state = {};
        touch(1, 20, 20);
        touch(1, 60, 0);
        EXPECT_TRUE(state.touches.empty());
        EXPECT_FLOAT_EQ(get(T::FilterLowpassCutoff), 0.5f);
        EXPECT_FLOAT_EQ(get(T::FilterHighpassCutoff), 0.0f);
        EXPECT_FLOAT_EQ(get(T::FilterHighpassResonance), 0.0f);
    }
}
