/*
 * Maps between the frames of the edited tile's sample and the pixels of its waveform view, and
 * builds the envelope edits and rulers on that mapping. The view is three reactive values: width
 * in pixels, zoom as a power of two, and scroll in pixels. Frames per pixel follows from the
 * width, the zoom and the sample length, and the conversions in both directions use it. The scroll
 * range depends on the zoom, so code that changes the zoom sets it first and then passes the
 * scroll through setScroll. Envelope edits take their frame from the edited tile's view but write
 * to all selected tiles that have samples, each within its own limits.
 */
#include "ui/controller/WaveformController.h"

#include "Dependencies.h"
#include "contract/Contract.h"
#include "core/Api.h"
#include "core/Envelope.h"
#include "dsp/CoreToDspCompiler.h"
#include "samples/Interface.h"
#include "samples/SampleDisplayData.h"
#include "samples/SampleFile.h"
#include "tools/Log.h"
#include "ui/controller/Controller.h"
#include "ui/controller/Format.h"
#include "ui/controller/ParameterReads.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace Ui {
namespace {
using T = Core::TileParameterId;
using Handle = WaveformController::EnvelopeHandle;
using FramePos = WaveformController::FramePos;

constexpr double c_framesPerSecond = 48000.0;

// Truncation towards zero that never meets a value the integer cannot hold: NaN gives 0, and the
// infinities and huge values stop at the type's ends.
template <typename I>
I truncated(double x) {
    if (std::isnan(x))
        return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // The largest double below the type's maximum plus one.
    const double hi = std::nextafter(static_cast<double>(std::numeric_limits<I>::max()), 0.0);
    // The maximum of a 64-bit integer rounds up to a power of two as a double, and casting that
    // back would be undefined, so the upper end is one double lower. Truncating first makes -3.7
    // into -3, not -4.
    return static_cast<I>(std::clamp(std::trunc(x), lo, hi));
}

constexpr T parameterOf(Handle handle) {
    switch (handle) {
        case Handle::FadeInStart:
            return T::EnvelopeFadeInPos;
        case Handle::FadedIn:
            return T::EnvelopeFadedInPos;
        case Handle::FadeOutStart:
            return T::EnvelopeFadeOutPos;
        case Handle::FadedOut:
            return T::EnvelopeFadedOutPos;
        case Handle::HitPoint:
            return T::HitPoint;
    }
    return T::HitPoint;
}

// An envelope point may be unset in the core. The edits below ask this so that a point without a
// value of its own is not given one as a side effect.
bool holdsValue(const Core::Api::Interface& core, Core::Address tile, T id) {
    return std::get<std::optional<long>>(core.getParameter(tile, id)).has_value();
}

void writePoint(Core::Api::Interface& core, Core::Address tile, T id, FramePos frame) {
    core.loadParameter(tile, id, std::optional<long>(frame));
}

// Mark numbers come from a floating-point division that may give 2.9999999 for 3, which plain
// truncation would turn into 2.
long roundHalfAway(double x) {
    return truncated<long>(std::round(x));
}

// One step of the time ruler. The label of mark k is k x nanoseconds / unit: with a step of 5 ms
// and a unit of 1 ms, mark 3 reads "15ms".
struct TimeSpacing {
    std::int64_t nanoseconds;
    const char* format;
    std::int64_t unit;
};

// Kept for the life of the program.
constexpr std::int64_t c_us = 1'000;
constexpr std::int64_t c_ms = 1'000'000;
constexpr std::int64_t c_s = 1'000'000'000;
constexpr std::int64_t c_min = 60 * c_s;
constexpr std::int64_t c_h = 3600 * c_s;
// Must stay in ascending order, as the ruler takes the first step that is long enough. Each step
// is a whole multiple of its unit, so labels divide without a remainder, and each format takes
// exactly one long.
constexpr TimeSpacing c_timeLadder[] = {
    {1 * c_us, "%ldus", c_us},   {5 * c_us, "%ldus", c_us},   {10 * c_us, "%ldus", c_us},
    {50 * c_us, "%ldus", c_us},  {100 * c_us, "%ldus", c_us}, {500 * c_us, "%ldus", c_us},
    {1 * c_ms, "%ldms", c_ms},   {5 * c_ms, "%ldms", c_ms},   {10 * c_ms, "%ldms", c_ms},
    {50 * c_ms, "%ldms", c_ms},  {100 * c_ms, "%ldms", c_ms}, {500 * c_ms, "%ldms", c_ms},
    {1 * c_s, "%lds", c_s},      {5 * c_s, "%lds", c_s},      {10 * c_s, "%lds", c_s},
    {20 * c_s, "%lds", c_s},     {30 * c_s, "%lds", c_s},     {1 * c_min, "%ldm", c_min},
    {5 * c_min, "%ldm", c_min},  {10 * c_min, "%ldm", c_min}, {20 * c_min, "%ldm", c_min},
    {30 * c_min, "%ldm", c_min}, {45 * c_min, "%ldm", c_min}, {1 * c_h, "%ldh", c_h},
};

// From the finest grid to the coarsest, so the first one whose marks lie far enough apart is the
// finest that fits.
constexpr int c_gridDenominators[] = {64, 32, 16, 8, 4, 2, 1};

// Runs f(tile, frames, points) for every selected tile whose sample is decoded; tiles still
// decoding or without a sample file have nothing to place a point in.
template <typename F>
void forEachSelectedTileWithFrames(Core::Api::Interface& core, const WaveformController& waveform, F&& f) {
    for (const Core::Address tile : core.getSelectedTiles()) {
        const auto samples = core.getSamples(tile);
        if (!samples || samples->empty())
            continue;
        // The points are read once before the call, so the writes made inside f do not change the
        // values it is working from.
        f(tile, static_cast<FramePos>(samples->size()), waveform.getEnvelopePoints(tile));
    }
}

// The marks at hitPixel + k x spacing from just left of 0 to just right of the width, each
// labelled by its k.
template <typename Label>
std::vector<WaveformController::RulerEntry> layMarks(double hitPixel, double spacing, int width,
                                                     Label&& label) {
    // A spacing of zero or less would keep the loop below from ever ending. The negated comparison
    // also catches NaN.
    if (!(spacing > 0.0) || !std::isfinite(spacing) || !std::isfinite(hitPixel))
        return {};
    std::vector<WaveformController::RulerEntry> entries;
    // With the hit point at 250, a spacing of 100 and a width of 300, the marks lie at -50, 50,
    // 150, 250 and 350 and have k from -3 to 1. The extra mark on each side lets a label that is
    // partly outside the view still be drawn.
    for (double x = std::fmod(hitPixel, spacing) - spacing; x <= width + spacing; x += spacing)
        entries.push_back(
            {.position = truncated<int>(x), .label = label(roundHalfAway((x - hitPixel) / spacing))});
    return entries;
}

// A sixth of the view's span, in whole nanoseconds.
std::uint64_t sixthOfSpan(double nanoseconds) {
    // A ruler step must be longer than this, so fewer than six steps fit across the view.
    return truncated<std::uint64_t>(std::max(nanoseconds, 0.0)) / 6;
}
}  // namespace

WaveformController::WaveformController(Dependencies& dependencies) : m_dependencies(dependencies) {}

Core::Address WaveformController::editedTile() const {
    return m_dependencies.getUiController()->getFirstSelectedTile();
}

// Null unless the edited tile's source is a file path. The pointer refers to the library's own
// object, so the caller must not delete it.
Samples::SampleFile* WaveformController::editedSampleFile() const {
    const auto source = readSample(*m_dependencies.getCoreApi(), editedTile());
    const auto* path = std::get_if<std::filesystem::path>(&source);
    return path ? &m_dependencies.getSampleLibrary()->get(*path) : nullptr;
}

unsigned long WaveformController::editedFrames() const {
    const Samples::SampleFile* file = editedSampleFile();
    return file ? file->getNumLoadedSamples() : 0;
}

float WaveformController::playbackRate(Core::Address tile) const {
    const auto& core = *m_dependencies.getCoreApi();
    // The exponent counts octaves: 1200 units of detune make one octave, and speed is added as
    // octaves directly. Detune 1200 with speed 0 gives a rate of 2, and with speed -1 a rate of 1.
    return std::exp2(readDetune(core, tile) / 100.f / 12.f + readSpeed(core, tile));
}

void WaveformController::setWaveformWidth(int pixels) {
    // At least one pixel, because the density and the zoom limit divide by the width.
    m_width.set(std::max(pixels, 1));
}

double WaveformController::getNumFramesPerPixel() const {
    return m_framesPerPixel.doLatch([this] {
        const double n = static_cast<double>(editedFrames());
        // For 480000 frames, a width of 600 and a zoom of 3, the sample is 4800 pixels wide and
        // the density is 100. Without frames the density would be 0, so 1 stands in and callers
        // can divide by it.
        const double density = n / (m_width.get() * std::exp2(m_zoom.get()));
        return density > 0.0 ? density : 1.0;
    });
}

double WaveformController::getZoomFactor() const {
    return std::exp2(m_zoom.get());
}

std::vector<std::uint8_t> WaveformController::getZoomedAndScrolledWaveform() const {
    return m_waveform.doLatch([this]() -> std::vector<std::uint8_t> {
        Samples::SampleFile* file = editedSampleFile();
        if (!file)
            return {};
        const bool reverse =
            std::get<bool>(m_dependencies.getCoreApi()->getParameter(editedTile(), T::Reverse));
        // A sample shorter than the view scrolls negatively; the render starts at its first column.
        const auto offset = static_cast<unsigned long>(std::max(m_scroll.get(), 0.0));
        return file->getDisplayData()->render(static_cast<unsigned long>(m_width.get()), offset, m_zoom.get(),
                                              reverse);
    });
}

WaveformController::EnvelopePoints WaveformController::getEnvelopePoints() const {
    return m_envelopePoints.doLatch([this] { return getEnvelopePoints(editedTile()); });
}

WaveformController::EnvelopePoints WaveformController::getEnvelopePoints(Core::Address tile) const {
    return Core::getSanitized(m_dependencies, tile);
}

void WaveformController::setScroll(long pixels) {
    const double width = m_width.get();
    // What the zoomed sample has beyond the view: a width of 600 at zoom 3 gives 4800 - 600 =
    // 4200. A sample with fewer frames than pixels can have a negative zoom and so a negative
    // limit, which wins over the 0 because the minimum is taken last.
    const long limit = truncated<long>(width * std::exp2(m_zoom.get()) - width);
    m_scroll.set(static_cast<double>(std::min(std::max(pixels, 0L), limit)));
}

void WaveformController::incWaveformScroll(double pixels) {
    // Truncation would turn NaN into 0 and infinity into a jump to one end, so such input leaves
    // the scroll as it is.
    if (!std::isfinite(pixels))
        return;
    // Subtracted, so a positive amount moves the waveform to the right and shows earlier frames.
    setScroll(truncated<long>(m_scroll.get() - pixels));
}

void WaveformController::setFrameAtPixel(FramePos frame, int pixel) {
    // Solves frame / density - scroll = pixel for the scroll: frame 48000 at density 100 and pixel
    // 200 needs 280. Near the ends setScroll limits the result, and the frame then lands on
    // another pixel.
    setScroll(truncated<long>(static_cast<double>(frame) / getNumFramesPerPixel() - pixel));
}

void WaveformController::setFramesPerPixel(double framesPerPixel) {
    const unsigned long n = editedFrames();
    if (n == 0 || std::isnan(framesPerPixel))
        return;
    const double width = m_width.get();
    // The zoom at which one pixel shows one frame. For 480000 frames and a width of 600 it is
    // log2(800), about 9.64; a density of 100 gives log2(8) = 3.
    const double upper = std::log2(static_cast<double>(n) / width);
    const double candidate = std::log2(static_cast<double>(n) / (width * framesPerPixel));
    // A density of 0 or less asks for more than one frame per pixel: the upper limit.
    m_zoom.set(framesPerPixel > 0.0 ? std::min(upper, std::max(candidate, 0.0)) : upper);
    // Zooming out shortens the scroll range, so the old scroll is limited again under the new
    // zoom.
    setScroll(truncated<long>(m_scroll.get()));
}

void WaveformController::incWaveformZoom(double exponentDelta, double pixel) {
    const unsigned long frames = editedFrames();
    if (frames == 0 || !std::isfinite(exponentDelta) || !std::isfinite(pixel))
        return;
    const float n = static_cast<float>(frames);
    const float width = static_cast<float>(m_width.get());
    const double oldExponent = m_zoom.get();
    const float upper = std::log2(n / width);
    const float oldDensity = n / (width * static_cast<float>(std::exp2(oldExponent)));
    // Must be worked out before the zoom changes, as it is the frame to hold in place. With scroll
    // 400, pixel 200 and density 100 it is 60000; one step of zoom halves the density to 50, and
    // the new scroll is 60000 / 50 - 200 = 1000.
    const double frameUnderPixel = (pixel + m_scroll.get()) * oldDensity;
    // Kept between the whole sample in view and one frame per pixel. The upper limit is applied
    // last, so it also holds when it is below 0 for a short sample.
    const double exponent = std::min(static_cast<double>(upper), std::max(oldExponent + exponentDelta, 0.0));
    m_zoom.set(exponent);
    const float newDensity = n / (width * static_cast<float>(std::exp2(exponent)));
    setScroll(truncated<long>(frameUnderPixel / newDensity - pixel));
}

void WaveformController::setFrameRangeAtPixels(FramePos frameA, int pixelA, FramePos frameB, int pixelB) {
    if (pixelA == pixelB || editedFrames() == 0)
        return;
    // Frames 40000 and 80000 at pixels 100 and 500 give a density of 100. The middle frame 60000
    // then belongs at pixel 300, which makes the scroll 300.
    const double density = (static_cast<double>(frameB) - static_cast<double>(frameA)) /
                           (static_cast<double>(pixelB) - static_cast<double>(pixelA));
    // Zero or negative when both pixels name the same frame or the frames run against the pixels;
    // no zoom can show that, so the view stays.
    if (!(density > 0.0))
        return;
    setFramesPerPixel(density);
    // Each frame is halved before adding so that the sum cannot overflow, and the remainders make
    // up for the lost halves: 3 and 5 give 1 + 2 + 1 = 4.
    const double middleFrame = static_cast<double>(frameA / 2 + frameB / 2 + (frameA % 2 + frameB % 2) / 2);
    const double middlePixel = static_cast<double>((static_cast<long>(pixelA) + pixelB) / 2);
    // The density is read again because setFramesPerPixel may have limited it. Lining up the
    // middle then spreads the error evenly over both pixels.
    setScroll(truncated<long>(middleFrame / getNumFramesPerPixel() - middlePixel));
}

void WaveformController::resetZoomAndScroll() {
    m_zoom.set(0.0);
    m_scroll.set(0.0);
}

int WaveformController::frameToPixelPos(FramePos frame) const {
    return truncated<int>(static_cast<double>(frame) * (1.0 / getNumFramesPerPixel()) - m_scroll.get());
}

// The result is not limited to the sample: a pixel left of its start gives a negative frame, so
// the envelope edits limit it themselves.
WaveformController::FramePos WaveformController::pixelToFramePos(int pixel) const {
    return truncated<FramePos>((pixel + m_scroll.get()) * getNumFramesPerPixel());
}

int WaveformController::getHitPointPos() const {
    return frameToPixelPos(std::get<4>(getEnvelopePoints()));
}

// The points belong to the given tile, but the pixels follow the view of the edited one.
int WaveformController::getFadeInPos(Core::Address tile) const {
    return frameToPixelPos(std::get<0>(getEnvelopePoints(tile)));
}

int WaveformController::getFadedOutPos(Core::Address tile) const {
    return frameToPixelPos(std::get<3>(getEnvelopePoints(tile)));
}

// The tuple holds fade-in start, faded in, fade-out start, faded out and hit point, in this order.
// Code that unpacks it as s1 to s4 and hp relies on that.
WaveformController::FramePos WaveformController::frameForHandle(const EnvelopePoints& points,
                                                                EnvelopeHandle handle) {
    switch (handle) {
        case Handle::FadeInStart:
            return std::get<0>(points);
        case Handle::FadedIn:
            return std::get<1>(points);
        case Handle::FadeOutStart:
            return std::get<2>(points);
        case Handle::FadedOut:
            return std::get<3>(points);
        case Handle::HitPoint:
            return std::get<4>(points);
    }
    ::contract::fail("frameForHandle: not an envelope handle", __FILE__, __LINE__);
}

void WaveformController::setEnvelopeHandleAtPixel(EnvelopeHandle handle, int pixel) {
    const FramePos f = pixelToFramePos(pixel);
    auto& core = *m_dependencies.getCoreApi();
    forEachSelectedTileWithFrames(
        core, *this, [&](Core::Address tile, FramePos n, const EnvelopePoints& points) {
            const auto [s1, s2, s3, s4, hp] = points;
            switch (handle) {
                case Handle::FadeInStart: {
                    // The fade-in keeps its length and moves as a block that may not pass the
                    // fade-out start. With s1 = 1000, s2 = 3000 and s3 = 10000, dragging to 9500
                    // stops at 8000, and the faded-in point lands on 10000.
                    const FramePos v = std::min(s3 - (s2 - s1), std::max(f, 0L));
                    const bool fadedInSet = holdsValue(core, tile, T::EnvelopeFadedInPos);
                    writePoint(core, tile, T::EnvelopeFadeInPos, v);
                    if (fadedInSet)
                        writePoint(core, tile, T::EnvelopeFadedInPos, v + (s2 - s1));
                    break;
                }
                case Handle::FadedIn:
                    // Only the end of the fade-in moves here, so its length changes, between zero
                    // and the distance to the fade-out start.
                    writePoint(core, tile, T::EnvelopeFadedInPos, std::min(std::max(f, s1), s3));
                    break;
                case Handle::FadeOutStart:
                    writePoint(core, tile, T::EnvelopeFadeOutPos, std::min(std::max(f, s2), s4));
                    break;
                case Handle::FadedOut: {
                    // The mirror image of the fade-in: the fade-out keeps its length and its start
                    // may not fall below s2. With s2 = 3000, s3 = 10000 and s4 = 12000, dragging
                    // to 4000 stops at 5000 and puts the start at 3000.
                    const FramePos v = std::min(std::max(f, s2 + (s4 - s3)), n);
                    const bool fadeOutSet = holdsValue(core, tile, T::EnvelopeFadeOutPos);
                    writePoint(core, tile, T::EnvelopeFadedOutPos, v);
                    if (fadeOutSet)
                        writePoint(core, tile, T::EnvelopeFadeOutPos, v - (s4 - s3));
                    break;
                }
                case Handle::HitPoint:
                    // The hit point has to name an existing frame, so it ends at n - 1, whereas
                    // the faded-out point may be n, just past the last frame.
                    writePoint(core, tile, T::HitPoint, std::min(std::max(f, 0L), n - 1));
                    break;
                default:
                    break;
            }
        });
}

void WaveformController::move(int delta, bool fast) {
    const double pixels = fast ? 10.0 * delta : static_cast<double>(delta);
    // One step is one pixel of the current view, or ten when fast, so zooming in makes the moves
    // finer.
    const FramePos g = truncated<FramePos>(pixels * getNumFramesPerPixel());
    auto& core = *m_dependencies.getCoreApi();
    forEachSelectedTileWithFrames(core, *this,
                                  [&](Core::Address tile, FramePos n, const EnvelopePoints& points) {
                                      const auto [s1, s2, s3, s4, hp] = points;
                                      // The shift is cut so that the envelope keeps its shape
                                      // within the sample. With s1 = 1000, s4 = 40000 and n =
                                      // 48000, a shift of -5000 becomes -1000 and one of 10000
                                      // becomes 8000. Each tile has its own limit, so selected
                                      // tiles may move by different amounts.
                                      const FramePos t = std::min(std::max(g, -s1), n - s4);
                                      const bool fadedInSet = holdsValue(core, tile, T::EnvelopeFadedInPos);
                                      const bool fadedOutSet = holdsValue(core, tile, T::EnvelopeFadedOutPos);
                                      const bool hitPointSet = holdsValue(core, tile, T::HitPoint);
                                      // The two fade starts are written in any case; the other
                                      // three points move only if they hold a value of their own.
                                      writePoint(core, tile, T::EnvelopeFadeInPos, s1 + t);
                                      if (fadedInSet)
                                          writePoint(core, tile, T::EnvelopeFadedInPos, s2 + t);
                                      writePoint(core, tile, T::EnvelopeFadeOutPos, s3 + t);
                                      if (fadedOutSet)
                                          writePoint(core, tile, T::EnvelopeFadedOutPos, s4 + t);
                                      if (hitPointSet)
                                          writePoint(core, tile, T::HitPoint, hp + t);
                                  });
}

std::string WaveformController::getHandleTimeText(EnvelopeHandle handle) const {
    const auto& tiles = m_dependencies.getUiController()->getSelectedTiles();
    if (tiles.size() != 1)
        return "...";
    const EnvelopePoints points = getEnvelopePoints(tiles.front());
    const FramePos hitPoint = std::get<4>(points);
    // Envelope points are timed from the hit point, so those before it are negative. The hit point
    // itself is timed from the start of the sample.
    const FramePos frames = handle == Handle::HitPoint ? hitPoint : frameForHandle(points, handle) - hitPoint;
    return formatPlaybackTime(static_cast<double>(frames), playbackRate(tiles.front()));
}

std::string WaveformController::formatPlaybackTime(double frames, double rate) {
    if (frames == 0.0)
        return "0.00 ms";
    // Time as heard at the playback rate: 48000 frames at rate 2 last half a second, or 500000000
    // ns.
    return formatDuration(truncated<std::int64_t>(frames / (rate * c_framesPerSecond) * 1e9));
}

std::vector<WaveformController::RulerEntry> WaveformController::timeMarks(double hitPixel,
                                                                          double spacingPixels, int width,
                                                                          std::int64_t spacingNanoseconds) {
    const auto* row = std::find_if(std::begin(c_timeLadder), std::end(c_timeLadder),
                                   [&](const TimeSpacing& s) { return s.nanoseconds == spacingNanoseconds; });
    // The spacing must be exactly one of the ladder's steps, since the label's format and unit
    // come from its row.
    if (row == std::end(c_timeLadder))
        return {};
    return layMarks(hitPixel, spacingPixels, width, [row](long k) {
        // The product is formed in 128 bits because a far-off mark number times an hour in
        // nanoseconds can exceed 64 bits.
        return Tools::format(row->format,
                             static_cast<long>(static_cast<__int128>(k) * row->nanoseconds / row->unit));
    });
}

std::vector<WaveformController::RulerEntry> WaveformController::gridMarks(double hitPixel,
                                                                          double spacingPixels, int width,
                                                                          int denominator) {
    if (denominator <= 0)
        return {};
    return layMarks(hitPixel, spacingPixels, width, [denominator](long g) {
        // Leftwards the count runs -2, -3, ... -B, -1: the mark before the hit point ends a bar.
        const long q = g % denominator;
        // The remainder keeps the sign of g. With a denominator of 4, marks 0 to 4 read 1/4, 2/4,
        // 3/4, 4/4, 1/4, and marks -1 to -4 read -2/4, -3/4, -4/4, -1/4.
        return Tools::format("%ld/%d", g >= 0 ? q + 1 : q - 1, denominator);
    });
}

std::vector<WaveformController::RulerEntry> WaveformController::getTimeBasedRulerEntries() const {
    const double d = getNumFramesPerPixel();
    if (d == 0.0)
        return {};
    const double rate = playbackRate(editedTile());
    const int width = m_width.get();
    // A width of 600 at density 100 and rate 1 shows 60000 frames, or 1.25 s. A sixth is about 208
    // ms, so the step becomes 500 ms and the marks lie 240 pixels apart.
    const std::uint64_t threshold = sixthOfSpan(width * d * 1e9 / rate / c_framesPerSecond);
    const auto* spacing = std::find_if(
        std::begin(c_timeLadder), std::end(c_timeLadder),
        [&](const TimeSpacing& s) { return static_cast<std::uint64_t>(s.nanoseconds) > threshold; });
    // When a sixth of the view lasts an hour or more, no step is long enough and the ruler stays
    // empty.
    if (spacing == std::end(c_timeLadder))
        return {};
    const double pixels = rate * c_framesPerSecond * static_cast<double>(spacing->nanoseconds) / 1e9 / d;
    return timeMarks(getHitPointPos(), pixels, width, spacing->nanoseconds);
}

std::vector<WaveformController::RulerEntry> WaveformController::getGridBasedRulerEntries() const {
    const double d = getNumFramesPerPixel();
    if (d == 0.0)
        return {};
    const Core::Address tile = editedTile();
    const auto& core = *m_dependencies.getCoreApi();
    const double rate = playbackRate(tile);
    const int width = m_width.get();
    // Unlike in the time ruler, the rate is not divided out here. It is multiplied into the note
    // length below instead, so both sides of the comparison measure time along the sample at its
    // original speed.
    const std::uint64_t threshold = sixthOfSpan(width * d * 1e9 / c_framesPerSecond);
    const double f16 = Core::CoreToDspCompiler::framesPer16th(
        readTempo(core), read<Core::GlobalParameterId::TempoNudge>(core), read<T::TempoRatio>(core, tile));
    // Sixteen 16ths (0.25 x 64) in nanoseconds, at 20833.33 ns for each frame. With f16 at 6000
    // and rate 1 this is 2 s.
    const double wholeNote = rate * f16 * 0.25 * 20833.333333333332 * 64;
    for (const int denominator : c_gridDenominators) {
        const std::uint64_t spacing = truncated<std::uint64_t>(std::max(wholeNote / denominator, 0.0));
        // For a whole note of 2 s and a view of 1.25 s, the 1/16 grid at 125 ms is too tight, and
        // 1/8 at 250 ms is the first to pass the limit of about 208 ms.
        if (spacing > threshold)
            return gridMarks(getHitPointPos(), static_cast<double>(spacing) * c_framesPerSecond / 1e9 / d,
                             width, denominator);
    }
    // Even whole notes would lie too close together at this zoom, so no grid is drawn.
    return {};
}
}  // namespace Ui
