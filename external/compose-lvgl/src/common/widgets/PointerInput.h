// What the drag gestures read of the pointer device that sent an event.
#pragma once

#include "compose/widgets/handler/Handlers.h"

#include <lvgl.h>

namespace Compose::Detail {

// Only the window's touch devices know how many fingers are down; any other pointer is one finger.
inline bool isMultiTouch(lv_indev_t* indev) {
    const TouchInputHeader* header = touchInputHeader(indev);
    return header && header->activeCount && *header->activeCount > 1;
}

inline lv_point_t pointerOf(lv_indev_t* indev) {
    lv_point_t point{0, 0};
    lv_indev_get_point(indev, &point);
    return point;
}

}  // namespace Compose::Detail
