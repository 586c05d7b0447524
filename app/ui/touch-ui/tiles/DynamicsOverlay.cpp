#include "ui/touch-ui/tiles/DynamicsOverlay.h"

#include "Dependencies.h"
#include "core/Api.h"
#include "ui/controller/ColorTable.h"
#include "ui/controller/Controller.h"
#include "ui/controller/StepController.h"
#include "ui/touch-ui/tiles/StepSquare.h"

#include <compose/widgets/CustomDrawingElement.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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

    Geometry(int w, int h) {
        const int m = std::min(w, h);
        c = m / 26;
        d = 6 * c <= 27 ? 3 : (6 * c) / 7;
        B = squareBarMax(w, h);
        t = m <= 623 ? 2 : m / 208;
        x0 = (w - 17 * c) / 2;
        y0 = (h - 17 * c) / 2;
    }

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
    auto channel = [k](uint8_t value) { return static_cast<uint8_t>(std::lround(float(value) * k)); };
    return {channel(color.red), channel(color.green), channel(color.blue), color.opacity};
}

void fillSegment(Compose::DrawContext& context, const Geometry& g, int step, int offset, int length,
                 Compose::Color color) {
    if (length > 0) {
        context.fillRect(color, g.segment(step, offset, length));
    }
}

bool isSet(Core::Api::Interface* api, Core::Address tile, int step) {
    return std::get<bool>(
        api->getParameter(tile, static_cast<unsigned char>(step), Core::StepParameterId::IsSet));
}

// What one finger drag edits; the handlers share it, so every finger restarts the same edit.
struct TouchState {
    std::shared_ptr<std::optional<unsigned char>> step = std::make_shared<std::optional<unsigned char>>();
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
        Compose::CustomDrawingElement(handle.get())
            .setDrawCall([dependencies, size](Compose::DrawContext& context, int w, int h) {
                *size = {w, h};
                drawSquare(context, dependencies, w, h);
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

int squareBarMax(int width, int height) {
    return ((std::min(width, height) / 26) * 11) / 4;
}

void drawSquare(Compose::DrawContext& context, Dependencies* dependencies, int width, int height) {
    Controller* controller = dependencies->getUiController();
    const StepController& steps = controller->getStepController();
    Core::Api::Interface* api = dependencies->getCoreApi();
    const Core::Address tile = controller->getFirstSelectedTile();
    const std::bitset<64> selected = api->getSelectedSteps(tile);
    const ColorTable& colors = controller->getColorTable();
    const Compose::Color tileColor =
        displayColor(colors, std::get<Core::Color>(api->getParameter(tile, Core::TileParameterId::Color)));

    const Geometry g(width, height);
    const Core::StepParameterId param = steps.getDisplayedParam();
    const Compose::Color barColor = displayColor(colors, barColorOf(param));
    const int defaultLength = static_cast<int>(float(g.B) * steps.paramDefaultFraction(param));
    const bool bidirectional = StepController::isParamBidirectional(param);

    context.fillRect({0, 0, 0, 1.0f}, {0, 0, width, height});
    for (int i = 0; i < c_steps; ++i) {
        const bool set = isSet(api, tile, i);
        const bool isSelected = selected.test(static_cast<std::size_t>(i));
        const Compose::Point p = g.cell(i);
        context.fillRect(set ? tileColor : Compose::Color{70, 70, 70, 1.0f}, {p.x, p.y, g.d, g.d});
        if (isSelected) {
            const int q = g.d <= 7 ? 1 : g.d / 4;
            context.fillRect({255, 0, 0, 1.0f}, {p.x + q, p.y + q, g.d - 2 * q, g.d - 2 * q});
        }
        if (!set) {
            continue;
        }
        const float k = isSelected ? 1.0f : 0.4f;
        const auto grey = static_cast<uint8_t>(std::lround(255.0f * k));
        const Compose::Color mark{grey, grey, grey, 1.0f};
        const float f = steps.stepParamFraction(tile, static_cast<unsigned char>(i), param);
        const int length = static_cast<int>(float(g.B) * f);
        fillSegment(context, g, i, 0, g.B, {38, 38, 38, 1.0f});
        fillSegment(context, g, i, 0, length, scaled(barColor, k));
        if (bidirectional) {
            fillSegment(context, g, i, defaultLength, 1, mark);
        }
        fillSegment(context, g, i, std::min(length, g.B - g.t), g.t, mark);
    }
}

std::optional<unsigned char> squareStepAt(Dependencies* dependencies, int width, int height, int x, int y) {
    const Geometry g(width, height);
    const int h = g.d / 2;
    Core::Api::Interface* api = dependencies->getCoreApi();
    const Core::Address tile = dependencies->getUiController()->getFirstSelectedTile();
    int best = g.c;
    std::optional<unsigned char> found;
    for (int i = 0; i < c_steps; ++i) {
        if (!isSet(api, tile, i)) {
            continue;
        }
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
        if (u < -g.d || u > g.c + g.B) {
            continue;
        }
        if (std::abs(v) < best) {
            best = std::abs(v);
            found = static_cast<unsigned char>(i);
        }
    }
    return found;
}

void DynamicsOverlay(Compose::Widget& parent, Dependencies* dependencies) {
    auto size = std::make_shared<Compose::Point>(Compose::Point{1, 1});
    Compose::Fixed overlay(parent, "dynamics-overlay");
    overlay << [dependencies, size](Compose::Fixed& self) { RingCanvas(self, dependencies, size); };
}

}  // namespace Ui
