#pragma once

#include "core/Address.h"
#include "reactive/Computations.h"
#include "reactive/Latch.h"
#include "reactive/Var.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class Dependencies;

namespace Samples {
class SampleFile;
}

namespace Ui {
// The model behind the envelope page's waveform view: the edited tile's (the primary tile's)
// waveform zoomed and scrolled, the five envelope handles over it, the conversions between frames
// and pixels, handle dragging, shifting the whole envelope and the rulers' marks.
//
// Scroll is in pixels of the zoomed waveform left of the view; the zoom factor is 2 to the zoom
// exponent, 1 showing the whole sample across the width. A tile that plays no sample file, or
// whose file has no frame decoded yet, has 1 frame per pixel and an empty waveform, and every zoom
// operation leaves it alone. Main thread only.
class WaveformController {
public:
    using FramePos = long;

    enum class EnvelopeHandle {
        FadeInStart = 1,
        FadedIn,
        FadeOutStart,
        FadedOut,
        HitPoint,
    };

    // Fade-in start, faded-in, fade-out start, faded-out and hit point, in frames.
    using EnvelopePoints = std::tuple<FramePos, FramePos, FramePos, FramePos, FramePos>;

    // One ruler mark; the position may lie outside the view, which clips it.
    struct RulerEntry {
        int position = 0;
        std::string label;

        bool operator==(const RulerEntry&) const = default;
    };

    explicit WaveformController(Dependencies& dependencies);

    // At least 1; the scroll is not re-clamped.
    void setWaveformWidth(int pixels);
    int getWaveformWidth() const { return m_width.get(); }
    // How many sample frames one waveform pixel stands for.
    double getNumFramesPerPixel() const;
    double getZoomFactor() const;
    double getZoomExponent() const { return m_zoom.get(); }
    double getScroll() const { return m_scroll.get(); }
    std::vector<std::uint8_t> getZoomedAndScrolledWaveform() const;
    EnvelopePoints getEnvelopePoints() const;
    // The given tile's points, read directly.
    EnvelopePoints getEnvelopePoints(Core::Address tile) const;

    // Clamped to the zoomed waveform's extent.
    void setScroll(long pixels);
    void incWaveformScroll(double pixels);
    // Scrolls so that the frame lies under the pixel.
    void setFrameAtPixel(FramePos frame, int pixel);
    // Never less than the whole sample, never more than one frame per pixel.
    void setFramesPerPixel(double framesPerPixel);
    // Zooms about the frame under the pixel.
    void incWaveformZoom(double exponentDelta, double pixel);
    // Pinch: frames a and b come to lie under pixels a and b.
    void setFrameRangeAtPixels(FramePos frameA, int pixelA, FramePos frameB, int pixelB);
    void resetZoomAndScroll();

    int frameToPixelPos(FramePos frame) const;
    FramePos pixelToFramePos(int pixel) const;
    int getHitPointPos() const;
    // Pixels of another tile's points at the edited tile's zoom and scroll.
    int getFadeInPos(Core::Address tile) const;
    int getFadedOutPos(Core::Address tile) const;
    static FramePos frameForHandle(const EnvelopePoints& points, EnvelopeHandle handle);

    // Moves one envelope point of every selected tile with decoded frames to the frame under the
    // pixel, keeping the envelope's order (and the fades' lengths for the outer handles).
    void setEnvelopeHandleAtPixel(EnvelopeHandle handle, int pixel);
    // Shifts every selected tile's envelope by `delta` pixels (tenfold when fast), never before
    // the first or after the last frame.
    void move(int delta, bool fast);

    // An envelope knob's value text: the point's playing time from the hit point (the hit point's
    // from the sample's start); "..." unless exactly one tile is selected.
    std::string getHandleTimeText(EnvelopeHandle handle) const;
    // `frames` played at `rate` as a duration text; "0.00 ms" for none.
    static std::string formatPlaybackTime(double frames, double rate);

    // Marks of playing time and of note values at the current tempo, anchored at the hit point.
    std::vector<RulerEntry> getTimeBasedRulerEntries() const;
    std::vector<RulerEntry> getGridBasedRulerEntries() const;
    // The marks at hitPixel + k x spacingPixels that cover 0 to `width` with one spare mark on
    // each side: labelled with k times a spacing of the time ladder (in its unit), or counting
    // 1/B to B/B from the hit point rightwards.
    static std::vector<RulerEntry> timeMarks(double hitPixel, double spacingPixels, int width,
                                             std::int64_t spacingNanoseconds);
    static std::vector<RulerEntry> gridMarks(double hitPixel, double spacingPixels, int width,
                                             int denominator);

private:
    Core::Address editedTile() const;
    // The edited tile's sample file, when it plays one.
    Samples::SampleFile* editedSampleFile() const;
    // The frames of the edited tile's sample decoded so far; 0 for no sample file.
    unsigned long editedFrames() const;
    float playbackRate(Core::Address tile) const;

    Dependencies& m_dependencies;
    Reactive::Var<int> m_width{1};
    Reactive::Var<double> m_scroll{0.0};
    Reactive::Var<double> m_zoom{0.0};
    Reactive::Computations m_computations;
    mutable Reactive::Latch<EnvelopePoints> m_envelopePoints;
    mutable Reactive::Latch<std::vector<std::uint8_t>> m_waveform;
    mutable Reactive::Latch<double> m_framesPerPixel;
};
}  // namespace Ui
