/*
 * Paints the 64 steps of the first selected tile as a square ring of cells, with a bar outside
 * each set step for the displayed parameter, and lets a finger drag a bar to change its value.
 * lookOf and barLengthsOf gather what to show, Geometry places it, and paintSquare and paintBar
 * draw it through a fill function. showSquare remembers the last picture: a change of look
 * repaints the whole canvas, a change of lengths alone repaints single bars where possible.
 * RingCanvas shares the painted size with the touch handlers, so hits are tested against the same
 * geometry.
 */
#include "ui/touch-ui/tiles/DynamicsOverlay.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/tiles/StepSquare.h"

#include <compose/draw/LVGLDrawContext.h>
#include <compose/widgets/CustomDrawingElement.h>
#include <lv_draw.h>
#include <reactive/Computation.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace Ui {

namespace {

constexpr int c_steps = 64;
constexpr int c_stepsPerSide = 16;

// The whole layout follows from the unit c = min(w, h) / 26: the ring is 16 units plus one cell
// long, centred as if it were 17 units, leaving room for the bars outside it.
struct Geometry {
    int c = 0;  // unit: distance between neighbouring cells
    int d = 0;  // cell size
    int B = 0;  // bar limit
    int t = 0;  // tip length
    int x0 = 0;
    int y0 = 0;

    Geometry() = default;
    // Integer division throughout: 624 x 624 gives c = 24, d = 144 / 7 = 20, B = 66, t = 3 and x0
    // = y0 = (624 - 408) / 2 = 108. Below 26 pixels c and B are 0, which leaves no room for bars.
    Geometry(int w, int h) {
        const int m = std::min(w, h);
        c = m / 26;
        // Up to c = 4 the cell stays 3 pixels, which exceeds c when c is 2 or less; neighbouring
        // cells then overlap, and repaintBars checks for that.
        d = 6 * c <= 27 ? 3 : (6 * c) / 7;
        B = squareBarMax(w, h);
        t = m <= 623 ? 2 : m / 208;
        x0 = (w - 17 * c) / 2;
        y0 = (h - 17 * c) / 2;
    }

    // Steps run clockwise from the top left, and a corner belongs to the side that starts there:
    // 0, 16, 32 and 48. In the 624 pixel square step 20 lies on the right side at (108 + 384, 108
    // + 4 * 24) = (492, 204).
    Compose::Point cell(int step) const {
        if (step < c_stepsPerSide) {
            return {x0 + step * c, y0};
        }
        if (step < 2 * c_stepsPerSide) {
            return {x0 + 16 * c, y0 + (step - 16) * c};
        }
        if (step < 3 * c_stepsPerSide) {
            return {x0 + (48 - step) * c, y0 + 16 * c};
        }
        return {x0, y0 + (64 - step) * c};
    }

    // A piece of the step's bar: `length` pixels starting `offset` pixels beyond the cell edge
    // that faces the bar direction.
    Compose::Rect segment(int step, int offset, int length) const {
        const Compose::Point p = cell(step);
        const Compose::Point dir = barDirection(static_cast<unsigned char>(step));
        if (dir.y < 0) {
            // A Rect grows right and down from its corner, so a bar pointing up or left subtracts
            // its length as well: step 0 at y 108 with offset 63 and length 3 starts at y 42.
            return {p.x, p.y - offset - length, d, length};
        }
        if (dir.x > 0) {
            return {p.x + d + offset, p.y, length, d};
        }
        if (dir.y > 0) {
            return {p.x, p.y + d + offset, d, length};
        }
        return {p.x - offset - length, p.y, length, d};
    }
};

Color barColorOf(Core::StepParameterId id) {
    using S = Core::StepParameterId;
    switch (id) {
        case S::NoteLength:
            return Color::Orange;
        case S::NumHits:
            return Color::Red;
        case S::Pitch:
            return Color::Blue;
        case S::Velocity:
            return Color::Green;
        case S::Balance:
            return Color::LightBlue;
        case S::ReverbSend:
            return Color::Yellow;
        case S::DelaySend:
            return Color::Magenta;
        case S::IsSet:
        case S::Envelope:
            break;
    }
    return Color::White;
}

Compose::Color scaled(Compose::Color color, float k) {
    // Factors up to 1 keep the result inside a byte, for example 200 * 0.4 = 80. Opacity is left
    // alone, so dimming does not affect what opaque() decided.
    auto channel = [k](uint8_t value) { return static_cast<uint8_t>(std::lround(float(value) * k)); };
    return {channel(color.red), channel(color.green), channel(color.blue), color.opacity};
}

bool isSet(Core::Api::Interface* api, Core::Address tile, int step) {
    return std::get<bool>(
        api->getParameter(tile, static_cast<unsigned char>(step), Core::StepParameterId::IsSet));
}

// Everything a paint of the square shows except the bar lengths.
struct SquareLook {
    Geometry g;
    int width = 0;
    int height = 0;
    Core::Address tile{0};
    std::bitset<c_steps> set;
    std::bitset<c_steps> selected;
    Compose::Color tileColor;
    Core::StepParameterId param = Core::StepParameterId::NoteLength;
    Compose::Color barColor;
    int defaultLength = 0;
    bool bidirectional = false;

    // g is not compared, since width and height determine it. showSquare uses this to tell a
    // change of look from a change of bar lengths, so a new member that affects the picture has to
    // be compared here too.
    bool operator==(const SquareLook& o) const {
        auto same = [](const Compose::Color& a, const Compose::Color& b) {
            return a.red == b.red && a.green == b.green && a.blue == b.blue && a.opacity == b.opacity;
        };
        return width == o.width && height == o.height && tile == o.tile && set == o.set &&
               selected == o.selected && same(tileColor, o.tileColor) && param == o.param &&
               same(barColor, o.barColor) && defaultLength == o.defaultLength &&
               bidirectional == o.bidirectional;
    }
};

SquareLook lookOf(Dependencies* dependencies, int width, int height) {
    Controller* controller = dependencies->getUiController();
    const StepController& steps = controller->getStepController();
    Core::Api::Interface* api = dependencies->getCoreApi();
    const ColorTable& colors = controller->getColorTable();
    SquareLook look{.g = Geometry(width, height), .width = width, .height = height};
    // The tile comes first because the selection, the colour and the set bits are read from it;
    // the displayed parameter likewise precedes the bar colour and default length.
    look.tile = controller->getFirstSelectedTile();
    look.selected = api->getSelectedSteps(look.tile);
    look.tileColor = displayColor(
        colors, std::get<Core::Color>(api->getParameter(look.tile, Core::TileParameterId::Color)));
    look.param = steps.getDisplayedParam();
    look.barColor = displayColor(colors, barColorOf(look.param));
    look.defaultLength = static_cast<int>(float(look.g.B) * steps.paramDefaultFraction(look.param));
    look.bidirectional = StepController::isParamBidirectional(look.param);
    for (int i = 0; i < c_steps; ++i) {
        look.set[std::size_t(i)] = isSet(api, look.tile, i);
    }
    return look;
}

// The bar length of every set step in pixels (0 for the others), read from the displayed parameter.
using BarLengths = std::array<int, c_steps>;
BarLengths barLengthsOf(Dependencies* dependencies, const SquareLook& look) {
    const StepController& steps = dependencies->getUiController()->getStepController();
    BarLengths lengths{};
    for (int i = 0; i < c_steps; ++i) {
        if (look.set.test(std::size_t(i))) {
            // Truncated toward zero: half of a 66 pixel limit is 33. Nothing is clamped, so a
            // fraction outside 0 to 1 gives a length outside the track, which repaintBars tests
            // for.
            lengths[std::size_t(i)] =
                static_cast<int>(float(look.g.B) * steps.stepParamFraction(
                                                       look.tile, static_cast<unsigned char>(i), look.param));
        }
    }
    return lengths;
}

// A set step's bar: its track, the bar, the default mark of a two-way parameter and the tip, all
// inside the track while the length stays within the bar limit. `fill(colour, rect)` paints.
template <typename Fill>
void paintBar(Fill&& fill, const SquareLook& look, int step, int length) {
    const Geometry& g = look.g;
    const bool isSelected = look.selected.test(std::size_t(step));
    const float k = isSelected ? 1.0f : 0.4f;
    const auto grey = static_cast<uint8_t>(std::lround(255.0f * k));
    const Compose::Color mark{grey, grey, grey, 1.0f};
    auto segment = [&](int offset, int extent, Compose::Color color) {
        if (extent > 0) {
            fill(color, g.segment(step, offset, extent));
        }
    };
    // The dark track goes first over the full limit, which wipes the old bar and tip when a bar is
    // repainted alone; the marks come last to stay visible on top of the bar.
    segment(0, g.B, {38, 38, 38, 1.0f});
    segment(0, length, scaled(look.barColor, k));
    if (look.bidirectional) {
        segment(look.defaultLength, 1, mark);
    }
    // The tip begins where the bar ends but is pulled back to fit the track: with B = 66 and t = 3
    // a length of 10 puts it at 10 to 13, a length of 66 at 63 to 66.
    segment(std::min(length, g.B - g.t), g.t, mark);
}

template <typename Fill>
void paintSquare(Fill&& fill, const SquareLook& look, const BarLengths& lengths) {
    const Geometry& g = look.g;
    fill({0, 0, 0, 1.0f}, {0, 0, look.width, look.height});
    for (int i = 0; i < c_steps; ++i) {
        const bool set = look.set.test(std::size_t(i));
        const Compose::Point p = g.cell(i);
        fill(set ? look.tileColor : Compose::Color{70, 70, 70, 1.0f}, {p.x, p.y, g.d, g.d});
        if (look.selected.test(std::size_t(i))) {
            // The inset leaves a frame of the cell colour around the red selection mark: a 20
            // pixel cell gives 5, so the mark is 10 x 10.
            const int q = g.d <= 7 ? 1 : g.d / 4;
            fill({255, 0, 0, 1.0f}, {p.x + q, p.y + q, g.d - 2 * q, g.d - 2 * q});
        }
        if (set) {
            paintBar(fill, look, i, lengths[std::size_t(i)]);
        }
    }
}

void paintOn(Compose::DrawContext& context, const SquareLook& look, const BarLengths& lengths) {
    paintSquare([&context](Compose::Color color, Compose::Rect rect) { context.fillRect(color, rect); }, look,
                lengths);
}

// What the overlay's canvas shows since its last whole paint, for repainting single bars.
struct Painted {
    // False before the first whole paint and while one is under way, so bars are not patched onto
    // a picture that is not recorded yet.
    bool valid = false;
    SquareLook look;
    BarLengths lengths{};
};

// fillInBuffer overwrites pixels without blending, so a translucent colour has to go through a
// whole paint.
bool opaque(const SquareLook& look) {
    return look.tileColor.opacity >= 1.0f && look.barColor.opacity >= 1.0f;
}

// Writes one opaque rectangle straight into the canvas buffer, clipped to it, and widens `dirty`.
void fillInBuffer(lv_draw_buf_t& buffer, Compose::Color color, Compose::Rect rect, lv_area_t& dirty) {
    const int x1 = std::max(rect.x, 0), y1 = std::max(rect.y, 0);
    const int x2 = std::min(rect.x + rect.width, int(buffer.header.w)) - 1;
    const int y2 = std::min(rect.y + rect.height, int(buffer.header.h)) - 1;
    if (x2 < x1 || y2 < y1) {
        return;
    }
    const lv_color_t c = color.lvColor();
    for (int y = y1; y <= y2; ++y) {
        // LVGL supplies the row start because a row's stride may exceed its width times 4. The
        // bytes are ARGB8888 in memory order, blue first, which is why repaintBars insists on that
        // format.
        auto* px = static_cast<uint8_t*>(lv_draw_buf_goto_xy(&buffer, uint32_t(x1), uint32_t(y)));
        for (int x = x1; x <= x2; ++x, px += 4) {
            px[0] = c.blue;
            px[1] = c.green;
            px[2] = c.red;
            px[3] = LV_OPA_COVER;
        }
    }
    dirty.x1 = std::min(dirty.x1, int32_t(x1));
    dirty.y1 = std::min(dirty.y1, int32_t(y1));
    dirty.x2 = std::max(dirty.x2, int32_t(x2));
    dirty.y2 = std::max(dirty.y2, int32_t(y2));
}

// Repaints the bars whose length changed since the canvas was painted, each alone, and flushes
// only their tracks. False when the picture needs a whole paint instead.
bool repaintBars(lv_obj_t* canvas, Painted& painted, const SquareLook& look, const BarLengths& lengths) {
    lv_draw_buf_t* buffer = lv_canvas_get_draw_buf(canvas);
    if (!buffer || !buffer->data || buffer->header.cf != LV_COLOR_FORMAT_ARGB8888 ||
        int(buffer->header.w) != look.width || int(buffer->header.h) != look.height || !opaque(look)) {
        return false;
    }
    if (look.g.d > look.g.c) {
        return false;  // neighbouring bars overlap: the later step paints over the earlier one
    }
    for (int i = 0; i < c_steps; ++i) {
        const int length = lengths[std::size_t(i)];
        if (length == painted.lengths[std::size_t(i)] || !look.set.test(std::size_t(i))) {
            continue;
        }
        if (length < 0 || length > look.g.B) {
            return false;  // a bar past its track would cover more than the track
        }
        // Starts inside out, so the first rectangle written sets all four edges; if clipping drops
        // them all, x1 stays above x2 and nothing is invalidated.
        lv_area_t dirty{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        paintBar([&](Compose::Color color, Compose::Rect rect) { fillInBuffer(*buffer, color, rect, dirty); },
                 look, i, length);
        // Recorded bar by bar. If a later bar makes this return false, the caller paints the whole
        // square and stores all lengths, which covers the bars already done.
        painted.lengths[std::size_t(i)] = length;
        if (dirty.x1 <= dirty.x2) {
            lv_area_t at;
            lv_obj_get_coords(canvas, &at);
            // LVGL takes the area in screen coordinates, while dirty is relative to the canvas.
            const lv_area_t onScreen{at.x1 + dirty.x1, at.y1 + dirty.y1, at.x1 + dirty.x2, at.y1 + dirty.y2};
            lv_obj_invalidate_area(canvas, &onScreen);
        }
    }
    return true;
}

// What one finger drag edits; the handlers share it, so every finger restarts the same edit.
struct TouchState {
    // Empty while no bar is held. The fields are shared pointers because the handlers capture
    // TouchState by copy and still have to see one another's writes.
    std::shared_ptr<std::optional<unsigned char>> step = std::make_shared<std::optional<unsigned char>>();
    // Fixed when the drag begins, so a change of the displayed parameter during the drag does not
    // redirect it.
    std::shared_ptr<Core::StepParameterId> param =
        std::make_shared<Core::StepParameterId>(Core::StepParameterId::NoteLength);
    std::shared_ptr<float> startFraction = std::make_shared<float>(0.0f);
    std::shared_ptr<Compose::Position> startPosition = std::make_shared<Compose::Position>();
};

void RingCanvas(Compose::Widget& parent, Dependencies* dependencies,
                const std::shared_ptr<Compose::Point>& size) {
    const TouchState state;
    const Compose::CustomDrawingElement square(parent, "dynamics-square", Compose::Position{0, 0});
    // A plain handle: copying the element's own handle type would build a child element.
    const Compose::Widget handle(square.get());
    handle.attachComputation([handle, dependencies, size, state] {
        showSquare(Compose::CustomDrawingElement(handle.get()), dependencies, [size](int w, int h) {
            *size = {w, h};
        });
        Compose::Widget touchable(handle.get());
        touchable.touch << [dependencies, size, state](Compose::Touch* touch) {
            touch->begin << [dependencies, size, state](Compose::Position position) {
                *state.step = squareStepAt(dependencies, size->x, size->y, position.x, position.y);
                if (!*state.step) {
                    return;
                }
                Controller* controller = dependencies->getUiController();
                StepController& steps = controller->getStepController();
                *state.param = steps.getDisplayedParam();
                *state.startFraction =
                    steps.stepParamFraction(controller->getFirstSelectedTile(), **state.step, *state.param);
                *state.startPosition = position;
            };
            touch->update << [dependencies, size, state](Compose::Position position) {
                if (!*state.step) {
                    return;
                }
                // The square can shrink under the finger; without a bar there is nothing to scale by.
                const int barMax = squareBarMax(size->x, size->y);
                if (barMax <= 0) {
                    return;
                }
                const unsigned char step = **state.step;
                const Compose::Point dir = barDirection(step);
                // Movement along the bar's direction, positive when pulled outward: on step 0,
                // moving up 33 pixels gives -33 * -1 = 33, and with a limit of 66 that adds 0.5 to
                // the starting fraction. It is measured from the start of the drag, so repeated
                // updates do not add up.
                const int s = (position.x - state.startPosition->x) * dir.x +
                              (position.y - state.startPosition->y) * dir.y;
                Controller* controller = dependencies->getUiController();
                controller->getStepController().setStepParamFraction(
                    controller->getFirstSelectedTile(), step, *state.param,
                    *state.startFraction + float(s) / float(barMax));
            };
            touch->end << [state](Compose::Position) { state.step->reset(); };
        };
    });
}

}  // namespace

// Screen y grows downward, so outward from the top side is negative y.
Compose::Point barDirection(unsigned char step) {
    if (step < 16) {
        return {0, -1};
    }
    if (step < 32) {
        return {1, 0};
    }
    if (step < 48) {
        return {0, 1};
    }
    return {-1, 0};
}

// Equals 2.75 whole units: 624 gives 24 * 11 / 4 = 66. Drawing and dragging both scale by it, so a
// bar's length changes by about as many pixels as the finger moves.
int squareBarMax(int width, int height) {
    return ((std::min(width, height) / 26) * 11) / 4;
}

void drawSquare(Compose::DrawContext& context, Dependencies* dependencies, int width, int height) {
    const SquareLook look = lookOf(dependencies, width, height);
    paintOn(context, look, barLengthsOf(dependencies, look));
}

void showSquare(const Compose::CustomDrawingElement& canvas, Dependencies* dependencies,
                std::function<void(int, int)> sized) {
    auto painted = std::make_shared<Painted>();
    canvas.setDrawCall(
        [dependencies, painted, sized = std::move(sized)](Compose::DrawContext& context, int w, int h) {
            if (sized) {
                sized(w, h);
            }
            painted->valid = false;
            const SquareLook look = lookOf(dependencies, w, h);
            // Read untracked so that a change of length does not set off this whole paint; the
            // computation below handles it.
            const BarLengths lengths = Reactive::untracked([&] { return barLengthsOf(dependencies, look); });
            paintOn(context, look, lengths);
            *painted = {.valid = true, .look = look, .lengths = lengths};
        });
    lv_obj_t* object = canvas.get();
    canvas.attachComputation([object, dependencies, painted] {
        // Reads what the bars depend on even when it has nothing to do, so that it runs again.
        const SquareLook look = lookOf(dependencies, painted->look.width, painted->look.height);
        const BarLengths lengths = barLengthsOf(dependencies, look);
        if (!painted->valid || !(look == painted->look) || lengths == painted->lengths) {
            return;  // the whole paint shows this already, or will
        }
        if (!repaintBars(object, *painted, look, lengths)) {
            Compose::LVGLDrawContext context(*object);
            paintOn(context, look, lengths);
            // The look was found equal above, so the lengths are all that needs storing.
            painted->lengths = lengths;
        }
    });
}

std::optional<unsigned char> squareStepAt(Dependencies* dependencies, int width, int height, int x, int y) {
    const Geometry g(width, height);
    const int h = g.d / 2;
    Core::Api::Interface* api = dependencies->getCoreApi();
    const Core::Address tile = dependencies->getUiController()->getFirstSelectedTile();
    // A touch has to lie less than one unit to the side of a cell's centre line. With c = 0
    // nothing qualifies.
    int best = g.c;
    std::optional<unsigned char> found;
    for (int i = 0; i < c_steps; ++i) {
        if (!isSet(api, tile, i)) {
            continue;
        }
        // u is how far the touch lies outward from the cell's centre, v how far it lies to the
        // side.
        int u = 0;
        int v = 0;
        if (i < 16) {
            u = (g.y0 + h) - y;
            v = (g.x0 + i * g.c + h) - x;
        } else if (i < 32) {
            u = x - (g.x0 + 16 * g.c + h);
            v = (g.y0 + (i - 16) * g.c + h) - y;
        } else if (i < 48) {
            u = y - (g.y0 + 16 * g.c + h);
            v = x - (g.x0 + (48 - i) * g.c + h);
        } else {
            u = (g.x0 + h) - x;
            v = y - (g.y0 + (64 - i) * g.c + h);
        }
        // Accepts from one cell size inward of the centre to one unit past the bar limit, in the
        // 624 pixel square -20 to 90.
        if (u < -g.d || u > g.c + g.B) {
            continue;
        }
        // The nearest set step wins, and a tie goes to the lower number. On the top side of the
        // 624 pixel square a touch at x 195 is 5 from the centre of step 3 (190) and 19 from step
        // 4 (214); if step 3 is not set, step 4 is taken.
        if (std::abs(v) < best) {
            best = std::abs(v);
            found = static_cast<unsigned char>(i);
        }
    }
    return found;
}

void DynamicsOverlay(Compose::Widget& parent, Dependencies* dependencies) {
    // Holds 1 x 1 until the first paint reports the real size; that gives c = 0, so a touch before
    // then finds no step.
    auto size = std::make_shared<Compose::Point>(Compose::Point{1, 1});
    Compose::Fixed overlay(parent, "dynamics-overlay");
    overlay << [dependencies, size](Compose::Fixed& self) { RingCanvas(self, dependencies, size); };
}

}  // namespace Ui
