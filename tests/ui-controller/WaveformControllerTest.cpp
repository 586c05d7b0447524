// Zoom, scroll, envelope handles, time texts and rulers of the waveform controller against the
// real core and sample library.
#include "ControllerFixture.h"

#include "ui/controller/WaveformController.h"

#include <cmath>

namespace ControllerTest {
namespace {
using Ui::WaveformController;
using Handle = WaveformController::EnvelopeHandle;
using Entry = WaveformController::RulerEntry;

// Gives the tests a sample of known length in a view of known width, so that pixel and frame
// numbers can be worked out by hand. With 48000 frames, 400 pixels make 120 frames per pixel and
// 480 pixels make 100.
class Waveform : public ControllerFixture {
protected:
    WaveformController& waveform() { return controller->getWaveformController(); }

    // Tile 0 plays a sample of `frames` frames in a view of `width` pixels.
    void playSample(unsigned long frames, int width) {
        set(0, T::Sample, Core::SampleSource{graph.makeSample(frames)});
        waveform().setWaveformWidth(width);
    }

    // Stored as given, as the waveform controller itself writes points.
    void setPoint(std::uint32_t t, T id, long frame) {
        core().loadParameter(tile(t), id, std::optional<long>{frame});
    }
    // An empty optional means that the point is automatic. A point set to frame 0 is a different
    // state, and the tests tell the two apart.
    std::optional<long> point(std::uint32_t t, T id) { return get<std::optional<long>>(t, id); }
};

TEST_F(Waveform, WidthScrollAndZoomStayWithinTheirLimits) {
    // Widths below one pixel are raised to 1, so the frames per pixel never come from a division
    // by zero or by a negative width.
    waveform().setWaveformWidth(0);
    EXPECT_EQ(waveform().getWaveformWidth(), 1);
    waveform().setWaveformWidth(-3);
    EXPECT_EQ(waveform().getWaveformWidth(), 1);

    playSample(48000, 400);
    EXPECT_DOUBLE_EQ(waveform().getNumFramesPerPixel(), 120.0);
    waveform().setScroll(100);  // zoom 0 shows everything: no room to scroll
    EXPECT_EQ(waveform().getScroll(), 0.0);

    // The zoom exponent is the base-2 logarithm of how far the view is zoomed in from the whole
    // sample: log2(120 / 60) = 1.
    waveform().setFramesPerPixel(60.0);
    ASSERT_DOUBLE_EQ(waveform().getZoomExponent(), 1.0);
    // At exponent 1 the sample is 800 pixels wide in a view of 400, so the scroll stops at 800 -
    // 400 = 400.
    waveform().setScroll(1000);
    EXPECT_EQ(waveform().getScroll(), 400.0);
    waveform().setScroll(-5);
    EXPECT_EQ(waveform().getScroll(), 0.0);

    waveform().setFramesPerPixel(0.5);  // at most one frame per pixel
    EXPECT_DOUBLE_EQ(waveform().getZoomExponent(), std::log2(120.0));
    EXPECT_DOUBLE_EQ(waveform().getNumFramesPerPixel(), 1.0);
    waveform().setFramesPerPixel(1000.0);  // never less than the whole sample
    EXPECT_EQ(waveform().getZoomExponent(), 0.0);
    // The rendered waveform has one entry per pixel of the view, whatever the number of frames.
    EXPECT_EQ(waveform().getZoomedAndScrolledWaveform().size(), 400u);
}

TEST_F(Waveform, ZoomingByStepsKeepsTheFrameUnderThePixel) {
    playSample(48000, 400);
    struct Step {
        double exponent;
        double pixel;
    };
    // The exponents add up to 1, 1.5, 3.75, 2.75 and 5.75. These stay between 0 and log2(120),
    // about 6.9, so no step is cut short by the zoom limits. A step that ran into a limit would
    // still have to hold its pixel, but this test does not cover that.
    for (const Step s : {Step{1.0, 100}, Step{0.5, 390}, Step{2.25, 7}, Step{-1.0, 200}, Step{3.0, 0}}) {
        SCOPED_TRACE(testing::Message() << s.exponent << " at " << s.pixel);
        // The frame has to be read before the zoom, since the mapping from pixels to frames
        // depends on the current zoom and scroll.
        const long frame = waveform().pixelToFramePos(static_cast<int>(s.pixel));
        waveform().incWaveformZoom(s.exponent, s.pixel);
        // One pixel of tolerance is left for the rounding to whole frames.
        EXPECT_NEAR(waveform().frameToPixelPos(frame), s.pixel, 1.0);
    }
}

TEST_F(Waveform, APinchPutsTwoFramesUnderTwoPixels) {
    playSample(48000, 400);
    // The arguments are two pairs of frame and pixel. Equal pixels leave no distance to divide by,
    // and the next call would give a negative scale of -8000 / 290. Both calls must leave zoom and
    // scroll as they were.
    waveform().setFrameRangeAtPixels(1000, 50, 1000, 50);   // equal pixels
    waveform().setFrameRangeAtPixels(9000, 10, 1000, 300);  // frames fall while pixels rise
    EXPECT_EQ(waveform().getZoomExponent(), 0.0);
    EXPECT_EQ(waveform().getScroll(), 0.0);

    // The scale is (13000 - 10000) / (300 - 100) = 15. Frame 11500 lies halfway between the two
    // frames, so it must appear halfway between the two pixels, at 200.
    waveform().setFrameRangeAtPixels(10000, 100, 13000, 300);  // 15 frames per pixel
    EXPECT_DOUBLE_EQ(waveform().getNumFramesPerPixel(), 15.0);
    EXPECT_NEAR(waveform().frameToPixelPos(11500), 200, 1);
}

TEST_F(Waveform, DraggedHandlesKeepTheEnvelopesOrder) {
    playSample(48000, 480);  // 100 frames per pixel
    setPoint(0, T::EnvelopeFadeInPos, 1000);
    setPoint(0, T::EnvelopeFadedInPos, 2000);
    setPoint(0, T::EnvelopeFadeOutPos, 40000);
    setPoint(0, T::EnvelopeFadedOutPos, 46000);
    struct Case {
        const char* what;
        Handle handle;
        int pixel;
        T id;
        long frame;
    };
    // The cases run in order on the same tile, and each starts from the points that the earlier
    // ones left. Pixel 5 is frame 500, which is raised to the fade-in start at 1000. Pixel 450 is
    // frame 45000, which is lowered to the fade-out start at 40000. That leaves the faded-in point
    // at 40000, and this is why the later drag of the fade-out start to pixel 0 ends at 40000. The
    // hit point must lie on a frame, so it stops at 47999, while the faded-out point may sit at
    // 48000, just behind the last one.
    const Case cases[] = {
        {"faded-in left of the fade-in start", Handle::FadedIn, 5, T::EnvelopeFadedInPos, 1000},
        {"faded-in right of the fade-out start", Handle::FadedIn, 450, T::EnvelopeFadedInPos, 40000},
        {"the hit point past the end", Handle::HitPoint, 600, T::HitPoint, 47999},
        {"the hit point before the start", Handle::HitPoint, -20, T::HitPoint, 0},
        {"fade-out start left of faded-in", Handle::FadeOutStart, 0, T::EnvelopeFadeOutPos, 40000},
        {"the faded-out point reaches the end", Handle::FadedOut, 600, T::EnvelopeFadedOutPos, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        waveform().setEnvelopeHandleAtPixel(c.handle, c.pixel);
        EXPECT_EQ(point(0, c.id), c.frame);
    }
    // The faded-out drag kept the fade-out's length.
    EXPECT_EQ(point(0, T::EnvelopeFadeOutPos), 48000 - 6000);
}

TEST_F(Waveform, TheFadeInStartCarriesTheFadedInPointUpToTheFadeOutStart) {
    playSample(48000, 480);
    setPoint(0, T::EnvelopeFadeInPos, 1000);
    setPoint(0, T::EnvelopeFadedInPos, 2000);
    setPoint(0, T::EnvelopeFadeOutPos, 40000);
    // Pixel 300 is frame 30000, a shift of 29000 frames. The faded-in point takes the same shift,
    // so the fade-in keeps its length of 1000.
    waveform().setEnvelopeHandleAtPixel(Handle::FadeInStart, 300);
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), 30000);
    EXPECT_EQ(point(0, T::EnvelopeFadedInPos), 31000);
    // Pixel 470 asks for frame 47000, which would carry the faded-in point to 48000, past the
    // fade-out start. The pair stops together at 39000 and 40000 and the fade-in is not squeezed.
    waveform().setEnvelopeHandleAtPixel(Handle::FadeInStart, 470);
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), 39000);
    EXPECT_EQ(point(0, T::EnvelopeFadedInPos), 40000);
}

TEST_F(Waveform, MovingTheEnvelopeStopsAtTheSamplesEnds) {
    playSample(48000, 480);
    setPoint(0, T::EnvelopeFadeInPos, 1000);
    setPoint(0, T::EnvelopeFadeOutPos, 20000);
    setPoint(0, T::EnvelopeFadedOutPos, 30000);
    setPoint(0, T::HitPoint, 5000);
    waveform().move(3, true);  // 30 pixels, 3000 frames
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), 4000);
    EXPECT_EQ(point(0, T::EnvelopeFadeOutPos), 23000);
    EXPECT_EQ(point(0, T::EnvelopeFadedOutPos), 33000);
    EXPECT_EQ(point(0, T::HitPoint), 8000);
    EXPECT_EQ(point(0, T::EnvelopeFadedInPos), std::nullopt);  // an automatic point stays automatic
    // The move asks for 1000 pixels, or 100000 frames, but the faded-out point has only 48000 -
    // 33000 = 15000 left. This shorter shift applies to all points that are set, so the distances
    // between them stay the same.
    waveform().move(100, true);                                // the faded-out point stops at the end
    EXPECT_EQ(point(0, T::EnvelopeFadedOutPos), 48000);
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), 19000);
    // Here the fade-in start is the limit: it can go back 19000 frames before it reaches 0.
    waveform().move(-1000, false);
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), 0);
    EXPECT_EQ(point(0, T::HitPoint), 4000);  // 8000 + 15000 - 19000
}

TEST_F(Waveform, HandleTimeTexts) {
    playSample(48000, 480);
    setPoint(0, T::HitPoint, 24000);
    setPoint(0, T::EnvelopeFadeOutPos, 24000);
    // 24000 frames are half of a sample that lasts one second. The two fade handles below are
    // measured from the hit point instead: the fade-out start on the same frame gives 0, and the
    // automatic fade-in start gives -500.
    EXPECT_EQ(waveform().getHandleTimeText(Handle::HitPoint), "500.00 ms");
    EXPECT_EQ(waveform().getHandleTimeText(Handle::FadeOutStart), "0.00 ms");
    EXPECT_EQ(waveform().getHandleTimeText(Handle::FadeInStart), "-500.00 ms");
    set(0, T::Speed, 1.f);  // an octave up plays twice as fast
    EXPECT_EQ(waveform().getHandleTimeText(Handle::HitPoint), "250.00 ms");
    // With two tiles selected the text is a row of dots and not the time of one of them.
    selectTiles({0, 1});
    EXPECT_EQ(waveform().getHandleTimeText(Handle::HitPoint), "...");
}

TEST_F(Waveform, ATileWithoutDecodedFramesMakesEveryOperationANoOp) {
    // A file that never decodes: the library holds it with no frame.
    set(0, T::Sample, Core::SampleSource{graph.dir() / "missing.wav"});
    selectTiles({0});
    waveform().setWaveformWidth(400);
    waveform().setFramesPerPixel(0.5);
    waveform().incWaveformZoom(2.0, 100);
    waveform().setFrameRangeAtPixels(0, 0, 100, 10);
    waveform().setFrameAtPixel(1000, 10);
    waveform().incWaveformScroll(-50);
    EXPECT_EQ(waveform().getZoomExponent(), 0.0);
    EXPECT_EQ(waveform().getScroll(), 0.0);
    // Without frames the scale is reported as 1 and not as 0 / 400, so callers that divide by it
    // get a usable number.
    EXPECT_EQ(waveform().getNumFramesPerPixel(), 1.0);
    waveform().setEnvelopeHandleAtPixel(Handle::HitPoint, 10);
    waveform().move(5, false);
    // The drag and the move must not store anything: a stored 0 would turn an automatic point into
    // a fixed one. The position read back is still 0, as the last check shows.
    EXPECT_EQ(point(0, T::HitPoint), std::nullopt);
    EXPECT_EQ(point(0, T::EnvelopeFadeInPos), std::nullopt);
    EXPECT_EQ(waveform().getHitPointPos(), 0);
}

TEST_F(Waveform, ASampleShorterThanTheViewScrollsNegativelyAndStillRenders) {
    playSample(100, 400);
    // The whole sample in view is 100 / 400 = 0.25 frames per pixel. The request of 0.5 is raised
    // to 1, and log2(0.25 / 1) = -2.
    waveform().setFramesPerPixel(0.5);
    EXPECT_DOUBLE_EQ(waveform().getZoomExponent(), -2.0);  // one frame per pixel
    // The sample is now 100 pixels wide in a view of 400, so the limit 100 - 400 is negative.
    EXPECT_EQ(waveform().getScroll(), -300.0);
    EXPECT_EQ(waveform().getZoomedAndScrolledWaveform().size(), 400u);
}

std::vector<int> positions(const std::vector<Entry>& entries) {
    std::vector<int> out;
    for (const Entry& e : entries)
        out.push_back(e.position);
    return out;
}

std::vector<std::string> labels(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries)
        out.push_back(e.label);
    return out;
}

TEST_F(Waveform, TimeRulersOfOneSecondMarkEvery500Milliseconds) {
    playSample(48000, 400);
    // The view lasts 1000 ms, so 500 ms take 200 pixels. The row begins one mark left of the view
    // and ends with the first mark beyond its right edge, here at 600.
    const auto entries = waveform().getTimeBasedRulerEntries();
    EXPECT_EQ(positions(entries), (std::vector<int>{-200, 0, 200, 400, 600}));
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"-500ms", "0ms", "500ms", "1000ms", "1500ms"}));

    set(0, T::Speed, 1.f);  // rate 2: half the threshold, so 100 ms marks
    const auto faster = waveform().getTimeBasedRulerEntries();
    // Stops the test before the indexing below could run past the end of a shorter row.
    ASSERT_GE(faster.size(), 3u);
    EXPECT_EQ(faster[1].label, "0ms");
    EXPECT_EQ(faster[2].label, "100ms");
}

TEST_F(Waveform, RulerMarksAreAnchoredAtTheHitPoint) {
    // The first mark is at fmod(100, 30) - 30 = -20. From there the row goes on in steps of 30 up
    // to 430, the first mark beyond the width of 400. The hit point at pixel 100 is therefore
    // entry 4.
    const std::vector<int> expected{-20, 10,  40,  70,  100, 130, 160, 190,
                                    220, 250, 280, 310, 340, 370, 400, 430};
    // The last argument is the time between two marks in nanoseconds, here 500 ms.
    const auto time = WaveformController::timeMarks(100, 30, 400, 500'000'000);
    EXPECT_EQ(positions(time), expected);
    EXPECT_EQ(time[4].label, "0ms");
    EXPECT_EQ(time[5].label, "500ms");
    EXPECT_EQ(time[3].label, "-500ms");
    // Grid marks are counted from one, so the hit point is labelled 1/16 where the time ruler has
    // 0ms.
    const auto grid = WaveformController::gridMarks(100, 30, 400, 16);
    EXPECT_EQ(positions(grid), expected);
    EXPECT_EQ(labels(grid)[4], "1/16");
    EXPECT_EQ(labels(grid)[5], "2/16");
}

TEST_F(Waveform, GridMarksLeftOfTheHitPointCountDownFromMinusTwo) {
    const auto marks = WaveformController::gridMarks(600, 30, 700, 16);
    const auto all = labels(marks);
    // The marks start at fmod(600, 30) - 30 = -30, so the hit point's is entry 21.
    ASSERT_EQ(marks[21].position, 600);
    std::vector<std::string> left;
    // Reads the labels outwards from the hit point. The mark k places to the left has the number
    // (k mod 16) + 1: the first gives 2, the fifteenth 16, the sixteenth 1 again and the
    // seventeenth 2.
    for (int i = 20; i >= 4; --i)
        left.push_back(all[static_cast<std::size_t>(i)]);
    EXPECT_EQ(left, (std::vector<std::string>{"-2/16", "-3/16", "-4/16", "-5/16", "-6/16", "-7/16", "-8/16",
                                              "-9/16", "-10/16", "-11/16", "-12/16", "-13/16", "-14/16",
                                              "-15/16", "-16/16", "-1/16", "-2/16"}));
}

TEST_F(Waveform, GridRulersFollowTheTempo) {
    playSample(48000, 400);  // one second in view
    set(G::Tempo, 120.f);    // eighths last 250 ms, the first note value above a sixth of the view
    // A sixth of the view is about 167 ms. A sixteenth lasts 125 ms, which is too short, so the
    // eighth is taken. Its 250 ms are 100 of the 400 pixels.
    const auto marks = waveform().getGridBasedRulerEntries();
    EXPECT_EQ(positions(marks), (std::vector<int>{-100, 0, 100, 200, 300, 400, 500}));
    EXPECT_EQ(labels(marks), (std::vector<std::string>{"-2/8", "1/8", "2/8", "3/8", "4/8", "5/8", "6/8"}));
    set(0, T::Speed, 1.f);  // at twice the rate a note spans twice the sample: sixteenths now
    // The view now lasts 500 ms and a sixth of it is about 83 ms, so the sixteenth of 125 ms is
    // long enough. It again takes 100 pixels, which is why the positions are the same and just the
    // labels differ.
    const auto faster = waveform().getGridBasedRulerEntries();
    EXPECT_EQ(positions(faster), (std::vector<int>{-100, 0, 100, 200, 300, 400, 500}));
    EXPECT_EQ(labels(faster)[2], "2/16");
}
}  // namespace
}  // namespace ControllerTest
