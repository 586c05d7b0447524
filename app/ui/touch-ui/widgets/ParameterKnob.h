// The dial of a hardware knob: its track, a needle per position value and, just after a turn,
// rings inside the track that close in as the use fades.
#pragma once

#include "core/Types.h"
#include "ui/controller/ControlTable.h"

#include <compose/draw/DrawContext.h>
#include <compose/widgets/Widget.h>

#include <cstdint>
#include <vector>

class Dependencies;

namespace Ui {

// 1 is a full circle from straight up; anything else the 300-degree track with the gap below.
enum class KnobRange : std::uint32_t { Track = 0, FullCircle = 1 };

void ParameterKnob(Compose::Widget& parent, Dependencies* dependencies, Knob knob, KnobRange range);
// A device setting no hardware knob controls, in the colour of its style, never with rings.
void UnmappedParameterKnob(Compose::Widget& parent, Dependencies* dependencies,
                           Core::SettingParameterId setting);

namespace Detail {
void drawKnob(Compose::DrawContext& context, int width, int height, Compose::Color color,
              const std::vector<float>& values, KnobRange range, float recentUse);
}  // namespace Detail

}  // namespace Ui
