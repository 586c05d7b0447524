// The widget kit's SVG icons, single-colour drawings tinted when drawn: the trash and settings
// icon widgets, and the icons of the live input sources as a drawing function.
#pragma once

#include <compose/draw/DrawContext.h>
#include <compose/widgets/Widget.h>

#include <cstdint>

namespace Ui {

enum class LiveSourceIcon : std::uint32_t { Guitar = 1, Microphone = 2, LineIn = 3 };

// Icon widgets of the class "icon": the drawing stretched over the whole element, in the primary
// colour of its style (opaque black without one).
void TrashIcon(Compose::Widget& parent);
void SettingsIcon(Compose::Widget& parent);

// Paints a live source's icon into 0, 0, width x height, fitted with its aspect ratio kept and
// centred, in the colour. A value without an icon draws nothing; a missing resource throws
// std::invalid_argument from the resource lookup.
void drawLiveSourceIcon(Compose::DrawContext& context, LiveSourceIcon icon, int width, int height,
                        Compose::Color color);

}  // namespace Ui
