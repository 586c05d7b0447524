// The step square: the 64 steps of the first selected tile as cells around a square, each set step
// with a bar pointing outward whose length is the step's value of the displayed step parameter.
// The dynamics page draws it small on its square button, the step overlay large and editable.
#pragma once

#include <compose/draw/DrawContext.h>
#include <compose/widgets/CustomDrawingElement.h>

#include <functional>

#include <optional>

class Dependencies;

namespace Ui {

// The way a step's bar points: up along the top side (steps 0 to 15), right, down, then left.
Compose::Point barDirection(unsigned char step);
// The longest bar in pixels for an area of this size; 0 below 26 pixels.
int squareBarMax(int width, int height);
// Paints the whole width x height area; inside a computation it redraws on every change of what
// it read (selection, tile colour, steps, selected steps, displayed parameter, step values).
void drawSquare(Compose::DrawContext& context, Dependencies* dependencies, int width, int height);
// Makes the canvas show the square: a whole paint on a change of anything but the bar lengths
// (`sized` hears the size of each), and on a change of lengths only those bars repainted and
// flushed. Call once per canvas, where its draw call would be set.
void showSquare(const Compose::CustomDrawingElement& canvas, Dependencies* dependencies,
                std::function<void(int, int)> sized = {});
// The set step whose bar the point (x, y) belongs to; on equal lateral distance the lower step.
std::optional<unsigned char> squareStepAt(Dependencies* dependencies, int width, int height, int x, int y);

}  // namespace Ui
