// The reverb page's picture: the largest room as a dark disc with a ring, the current room size
// as a grey disc inside it whose grey is the reverb colour (0 black, 1 white).
#pragma once

#include <compose/draw/DrawContext.h>

namespace Ui {

struct ReverbCircleColors {
    Compose::Color background{0, 0, 0, 1.0f};
    Compose::Color disc{26, 26, 26, 1.0f};
    Compose::Color ring{102, 102, 102, 1.0f};
};

// A disc of about the radius: one ring stroke as wide as the radius around half of it.
void fillCircle(Compose::DrawContext& context, Compose::Point centre, Compose::Color color, float radius);

// Over the background the caller has filled; room size and colour within 0 .. 1. A canvas whose
// smaller side is under 4 px has no room for a circle and keeps the background alone.
void drawReverbCircle(Compose::DrawContext& context, int width, int height, const ReverbCircleColors& colors,
                      float roomSize, float color);

}  // namespace Ui
