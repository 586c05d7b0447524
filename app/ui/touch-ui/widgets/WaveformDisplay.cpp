/*
 * Draws the waveform editor and turns finger movements into calls on the waveform controller.
 * Composition builds a row, a column and the canvas. The canvas's draw call asks the controller
 * for columns, envelope points and ruler entries each time it runs, and stores its size and the
 * hit-point handle's y in a shared WaveformGeometry. The column's touch handler reads that
 * geometry to find the handle under a finger, so hit testing follows the last drawing. Controller
 * pixels start at the left inset: drawing adds the horizontal inset to them and touch handling
 * subtracts it.
 */
#include "ui/touch-ui/widgets/WaveformDisplay.h"

#include "Dependencies.h"
#include "ui/controller/Controller.h"
#include "ui/controller/WaveformController.h"
#include "ui/touch-ui/widgets/StyleColors.h"

#include <compose/style/FontStorage.h>
#include <compose/widgets/CustomDrawingElement.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace Ui {

namespace {

using Handle = WaveformController::EnvelopeHandle;
// Stands for "nothing grabbed", so 0 must not be the value of a real handle.
constexpr Handle kNoHandle = Handle(0);

// In pixels, read from the sheets' variables. Touch handling and drawing each build their own,
// from the column's and the canvas's style; both must see the same values, or handles are hit
// beside where they are drawn.
struct Insets {
    int32_t handleRadius = 0;
    int32_t vertical = 0;
    int32_t horizontal = 0;
};

// Sheet numbers may arrive as floats; these lose their fraction, so 12.7 becomes 12.
int32_t integerOf(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return int32_t(value.get<double>());
    }
    return value.get<int32_t>();  // integers and booleans; anything else is the library's type error
}

Insets insetsOf(const Compose::Style& style) {
    Insets insets;
    insets.handleRadius = integerOf(style.getVariable("waveform-handle-radius"));
    insets.vertical = integerOf(style.getVariable("waveform-vertical-inset"));
    insets.horizontal = integerOf(style.getVariable("waveform-horizontal-inset"));
    return insets;
}

struct Colors {
    Compose::Color fadedIn, envelope, trimHandle, fadeHandle, hitPoint, dimming, plate;
};

WaveformController& waveformController(Dependencies* dependencies) {
    return dependencies->getUiController()->getWaveformController();
}

// x and y follow the finger, while frame stays the one that lay under it when it was first
// recorded. Scrolling and zooming work by putting that frame back under the finger.
struct TouchRecord {
    int32_t x = 0;
    int32_t y = 0;
    int64_t frame = 0;
};

// Holds at most two records, keyed by touch id, so the first and last entries are the two fingers
// of a pinch. The grabbed handle matters only while a single finger is recorded.
struct TouchStates {
    std::map<unsigned, TouchRecord> records;
    Handle grabbed = kNoHandle;
};

// The handle whose centre lies nearest within 24 pixels; a tie keeps the lower number.
Handle hitTest(WaveformController& controller, const Insets& insets, const WaveformGeometry& geometry,
               int32_t x, int32_t y) {
    const auto [fadeIn, fadedIn, fadeOut, fadedOut, hit] = controller.getEnvelopePoints();
    (void)hit;
    // In 64 bits: zoomed in, a handle lies up to the pixel type's end away, and a square of 46,341
    // pixels or more no longer fits 32 bits; wrapped, it would pass for a near handle.
    const int64_t hi = insets.horizontal, vi = insets.vertical;
    struct Centre {
        int64_t x, y;
    };
    // These centres must match the discs the canvas draws: trim handles on the bottom edge, fade
    // handles on the top edge, the hit point at the y stored by the last drawing.
    const std::pair<Handle, Centre> candidates[] = {
        {Handle::FadeInStart, {controller.frameToPixelPos(fadeIn) + hi, geometry.height - vi}},
        {Handle::FadedIn, {controller.frameToPixelPos(fadedIn) + hi, vi}},
        {Handle::FadeOutStart, {controller.frameToPixelPos(fadeOut) + hi, vi}},
        {Handle::FadedOut, {controller.frameToPixelPos(fadedOut) + hi, geometry.height - vi}},
        {Handle::HitPoint, {controller.getHitPointPos() + hi, geometry.hitPointHandleY}},
    };
    // Compared as squares, and strictly, so a distance of exactly 24 (576) is no hit. Offsets of
    // 14 and 19 give 557 and hit; 15 and 19 give 586 and miss.
    int64_t best = 24 * 24;
    Handle result = kNoHandle;
    for (const auto& [handle, centre] : candidates) {
        const int64_t dx = centre.x - x, dy = centre.y - y;
        const int64_t d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            result = handle;
        }
    }
    return result;
}

// Compares the finger count with the records to decide what an update means: fewer fingers than
// records bring the state back in line, a recorded finger moves something, and an unknown one is
// recorded. The update that records a finger moves nothing itself; the finger's next one does.
void onUpdate(Dependencies* dependencies, const Insets& insets, const WaveformGeometry& geometry,
              TouchStates& state, unsigned id, Compose::Position position, unsigned long count) {
    WaveformController& controller = waveformController(dependencies);
    const size_t n = state.records.size();
    const int32_t hi = insets.horizontal;
    auto record = state.records.find(id);
    if (count < n) {
        // Fewer fingers than records: an end this widget never received starts afresh.
        if (count > 1) {
            return;
        }
        // An unknown finger while more records than fingers exist: the records are stale. They are
        // only dropped here; the finger's next update finds none and starts a new touch, handle
        // test included.
        if (record == state.records.end()) {
            state.records.clear();
            state.grabbed = kNoHandle;
            return;
        }
        if (n >= 2) {
            // The other finger of a pinch lifted and its end is still to come (the finger count
            // drops before it): what its end does, so the lift never depends on which finger the
            // driver reports first. This finger keeps the frame it first touched and grabs nothing.
            TouchRecord kept = record->second;
            kept.x = position.x;
            kept.y = position.y;
            state.records.clear();
            state.records[id] = kept;
            state.grabbed = kNoHandle;
            return;
        }
        // One record is left and the count is 0: the touch is recorded anew at the current
        // position, with a fresh frame and a fresh handle test.
        const int64_t frame = controller.pixelToFramePos(position.x - hi);
        state.records.clear();
        state.grabbed = hitTest(controller, insets, geometry, position.x, position.y);
        state.records[id] = TouchRecord{position.x, position.y, frame};
        return;
    }
    if (record != state.records.end()) {
        record->second.x = position.x;
        record->second.y = position.y;
        // A pinch replaces any handle drag. Frames 1000 and 5000 under fingers at x 120 and 320,
        // with an inset of 20, are passed with the pixels 100 and 300, which asks for 4000 frames
        // over 200 pixels. The touch ids, not the positions, decide which pair is passed first.
        if (n >= 2) {
            state.grabbed = kNoHandle;
            const TouchRecord& lowest = state.records.begin()->second;
            const TouchRecord& highest = state.records.rbegin()->second;
            controller.setFrameRangeAtPixels(lowest.frame, lowest.x - hi, highest.frame, highest.x - hi);
        } else if (state.grabbed != kNoHandle) {
            // Absolute: the handle is placed at the finger's x, and no offset from the point where
            // the disc was touched is kept.
            controller.setEnvelopeHandleAtPixel(state.grabbed, position.x - hi);
        } else {
            // Scrolls by pinning the first touched frame to the finger. No distances are summed up
            // between updates, so rounding cannot accumulate.
            controller.setFrameAtPixel(record->second.frame, position.x - hi);
        }
        return;
    }
    if (n >= 2) {
        return;  // a third finger
    }
    // Only the first finger can grab a handle. A second one is just recorded, and the next update
    // of either finger then starts the pinch.
    if (n == 0) {
        state.grabbed = hitTest(controller, insets, geometry, position.x, position.y);
    }
    state.records[id] = TouchRecord{position.x, position.y, controller.pixelToFramePos(position.x - hi)};
}

}  // namespace

void WaveformDisplays(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Row row(parent, "waveform-displays");
    row << [dependencies](Compose::Row& self) { WaveformDisplay(self, dependencies); };
}

void WaveformDisplay(Compose::Widget& parent, Dependencies* dependencies) {
    Compose::Column column(parent, "waveform-display");
    column << [dependencies](Compose::Column& self) {
        // Written by the canvas at each drawing and read by the touch handler; all zeros until the
        // first drawing.
        auto geometry = std::make_shared<WaveformGeometry>();
        Waveform(self, dependencies, geometry);
        auto state = std::make_shared<TouchStates>();
        const Insets insets = insetsOf(self.ensureDataForKeyExistsOwning<Compose::Style>("Style"));
        self.touch << [dependencies, geometry, state, insets](Compose::Touch* touch) {
            touch->update << [dependencies, geometry, state, insets](unsigned id, Compose::Position position,
                                                                     unsigned long count) {
                onUpdate(dependencies, insets, *geometry, *state, id, position, count);
            };
            // Only the lifted finger's record goes, so the other finger of a pinch keeps its frame
            // and carries on scrolling.
            touch->end << [state](unsigned id, Compose::Position, unsigned long) {
                state->records.erase(id);
                if (state->records.empty()) {
                    state->grabbed = kNoHandle;
                }
            };
        };
    };
}

void Waveform(Compose::Widget& parent, Dependencies* dependencies,
              const std::shared_ptr<WaveformGeometry>& geometry) {
    Compose::CustomDrawingElement canvas(parent, "waveform");
    canvas << [dependencies, geometry](Compose::CustomDrawingElement& self) {
        // Colours and insets are resolved here, when the canvas is composed, and copied into the
        // draw call. The ruler's colour and font are looked up at each drawing instead.
        const Compose::Style& style = self.ensureDataForKeyExistsOwning<Compose::Style>("Style");
        const Compose::Color blue{0, 0, 255, 1.0f};
        Colors colors{
            .fadedIn = primaryOr(style.inherit("faded-in"), Compose::Color{255, 255, 255, 1.0f}),
            .envelope = primaryOr(style.inherit("envelope"), blue),
            .trimHandle = primaryOr(style.inherit("trim-handle"), blue),
            .fadeHandle = primaryOr(style.inherit("fade-handle"), Compose::Color{255, 255, 0, 1.0f}),
            .hitPoint = primaryOr(style.inherit("hitpoint"), Compose::Color{255, 0, 0, 1.0f}),
            .dimming = Compose::Color{0, 0, 0, 0.75f},
            .plate = Compose::Color{0, 0, 0, 1.0f},
        };
        // The sheet's background replaces black for both the dimming and the label plates, but its
        // own opacity is overridden.
        if (const auto& background = style.get<Compose::BackgroundColor>()) {
            colors.dimming = background->color;
            colors.dimming.opacity = 0.75f;
            // Opaque: through a dimmed plate the columns' peaks still run behind the glyphs.
            colors.plate = background->color;
            colors.plate.opacity = 1.0f;
        }
        const Insets insets = insetsOf(style);
        self.setDrawCall([dependencies, geometry, colors, insets, object = self.get()](
                             Compose::DrawContext& context, int W, int H) {
            using Compose::Point;
            WaveformController& controller = waveformController(dependencies);
            const int32_t r = insets.handleRadius, vi = insets.vertical, hi = insets.horizontal;
            // The controller gets the drawable width before it is asked for the columns and
            // positions below: a canvas 800 wide with an inset of 20 leaves 760.
            controller.setWaveformWidth(W - 2 * hi);
            const std::vector<std::uint8_t> wave = controller.getZoomedAndScrolledWaveform();
            const auto [fadeIn, fadedIn, fadeOut, fadedOut, hit] = controller.getEnvelopePoints();
            (void)hit;
            const int32_t xFadeIn = controller.frameToPixelPos(fadeIn) + hi;
            const int32_t xFadedIn = controller.frameToPixelPos(fadedIn) + hi;
            const int32_t xFadeOut = controller.frameToPixelPos(fadeOut) + hi;
            const int32_t xFadedOut = controller.frameToPixelPos(fadedOut) + hi;
            const int32_t hitX = controller.getHitPointPos() + hi;
            const int32_t mid = H / 2;
            // Maps a column's 0 to 255 onto the half height between the centre line and the inset.
            // With H 200 and vi 20, mid is 100 and 255 stands for 80 pixels.
            const float s = float(mid - vi) / 255.0f;
            for (size_t i = 0; i < wave.size(); ++i) {
                // Rows mid + 1 - d ... mid + d, at least mid and mid + 1, so a column is symmetric
                // about the centre line and a full one spans exactly the envelope's height.
                // Adding mid before truncating would let rounding put a full column's top on the
                // envelope's line; the line covers up to, not including, its lower end, hence + 1.
                const int32_t d = int32_t(float(wave[i]) * s);
                // With mid 100 and a half height of 80, a value of 128 gives d = 40 and the rows
                // 61 to 140, forty on each side. A value of 0 gives rows 100 and 101, so silence
                // still shows as a line.
                const int32_t top = std::min(mid + 1 - d, mid), bottom = std::max(mid + d, mid + 1);
                context.drawLine({1, colors.fadedIn}, Point{hi + int32_t(i), top},
                                 Point{hi + int32_t(i), bottom + 1});
            }
            context.drawLine({1, Compose::Color{255, 255, 255, 1.0f}}, Point{hi, mid}, Point{W - hi, mid});
            const Compose::DrawContext::StrokeStyle dim{1, colors.dimming};
            // Covers what lies left of the fade-in slope: along the top from the inset to
            // xFadedIn, then down to xFadeIn at the bottom. It comes after the columns so that it
            // darkens them, and the first point is repeated to close the outline.
            context.fillPolygon(
                dim, colors.dimming,
                std::vector<Point>{{hi, vi}, {xFadedIn, vi}, {xFadeIn, H - vi}, {hi, H - vi}, {hi, vi}}, {});
            // The mirror image: everything right of the fade-out slope, as far as the right inset.
            context.fillPolygon(
                dim, colors.dimming,
                std::vector<Point>{
                    {xFadeOut, vi}, {W - hi, vi}, {W - hi, H - vi}, {xFadedOut, H - vi}, {xFadeOut, vi}},
                {});
            // Drawn after the dimming, so the slopes keep their full colour along its edges.
            const Compose::DrawContext::StrokeStyle slope{2, colors.envelope};
            context.drawPath(slope, {{xFadeIn, H - vi}, {xFadedIn, vi}}, std::nullopt, std::nullopt);
            context.drawPath(slope, {{xFadeOut, vi}, {xFadedOut, H - vi}}, std::nullopt, std::nullopt);
            context.flushLayer();

            const auto* style = Compose::Widget(object).getData<Compose::Style>("Style");
            const Compose::Color ruler = style ? primaryOr(*style, Compose::Color{255, 255, 255, 1.0f})
                                               : Compose::Color{255, 255, 255, 1.0f};
            const Compose::Font font =
                style && style->get<Compose::Font>() ? *style->get<Compose::Font>() : Compose::Font{};
            // The font size doubles as the height of a ruler row. The handle y stored next must
            // stay the same expression as the hit-point disc's centre further down: vi 20, r 10
            // and a size of 12 give 56.
            const int32_t fs = font.size;
            *geometry = WaveformGeometry{W, H, vi + 2 * r + fs + 4};
            const Compose::FreeTypeFont* face = Compose::loadedFont(font);
            // Draws either ruler; only the entries and the row's y differ. Entry positions are
            // controller pixels, hence the added inset.
            auto marks = [&](const std::vector<WaveformController::RulerEntry>& entries, int32_t y) {
                for (const auto& entry : entries) {
                    const int32_t x = entry.position + hi;
                    context.drawLine({1, ruler}, Point{x, y}, Point{x, y + fs});
                    if (!face) {
                        continue;  // nothing to measure the label with: it would show nothing either
                    }
                    // Right of its tick, unless it would run past the waveform's end (the canvas
                    // edge would cut it): then left of it. A plate of the background under it keeps
                    // it readable on the waveform's columns.
                    const int32_t textWidth =
                        std::min(face->getStringWidth(Compose::validUtf8(entry.label)), 100);
                    // With W 800 and hi 20 the limit is 780. A label 60 wide at tick 700 ends at
                    // 762 and stays right; at tick 730 it would end at 792, so it goes left and
                    // starts at 668. The cap of 100 on the width matches the text boxes below.
                    const bool right = x + 2 + textWidth <= W - hi;
                    const int32_t start = right ? x + 2 : x - 2 - textWidth;
                    // One pixel wider than the label on each side, and filled before the text is
                    // drawn over it.
                    context.fillRect(colors.plate, Compose::Rect{start - 1, y, textWidth + 2, fs});
                    context.drawText(
                        Compose::Text{entry.label}, font,
                        right ? Compose::Rect{x + 2, y, 100, fs} : Compose::Rect{x - 102, y, 100, fs}, ruler,
                        right ? Compose::TextAlign::LEFT : Compose::TextAlign::RIGHT,
                        Compose::VerticalAlign::TOP);
                }
            };
            // Each ruler keeps 2 pixels beyond the handle radius. With H 200, vi 20, r 10 and a
            // size of 12, the time row starts at 32, and the grid row runs from 156 to 168, short
            // of the bottom handles' reach at 170.
            marks(controller.getTimeBasedRulerEntries(), vi + r + 2);
            marks(controller.getGridBasedRulerEntries(), H - vi - r - 2 - fs);
            context.drawLine({2, colors.hitPoint}, Point{hitX, vi}, Point{hitX, H - vi});
            // A full-circle arc whose stroke is as wide as twice its radius: centred on r / 2 with
            // width r, the stroke reaches from the centre out to r and leaves no hole.
            auto disc = [&](Point centre, Compose::Color color) {
                context.fillArc(Compose::DrawContext::ArcDrawOptions{.center = centre,
                                                                     .color = color,
                                                                     .radius = float(r) / 2.0f,
                                                                     .width = r,
                                                                     .startAngle = 0.0f,
                                                                     .sweep = 360.0f,
                                                                     .dash = std::nullopt});
            };
            // The discs come last so that neither rulers nor lines cover a handle.
            disc({hitX, vi + 2 * r + fs + 4}, colors.hitPoint);
            disc({xFadedIn, vi}, colors.fadeHandle);
            disc({xFadeOut, vi}, colors.fadeHandle);
            disc({xFadeIn, H - vi}, colors.trimHandle);
            disc({xFadedOut, H - vi}, colors.trimHandle);
        });
    };
}

}  // namespace Ui
