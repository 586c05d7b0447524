/*
 * Rendering side of the LVGL subset, included at the end of lvgl.h (everything of the core is
 * declared by then): draw buffers, layers and draw descriptors, vector drawing and fonts
 * (lv_draw.h); canvas, image, label, message box and snapshots (lv_canvas.h); the framebuffer and
 * evdev drivers (lv_drivers.h).
 */
#ifndef TAVREL_LV_RENDER_H
#define TAVREL_LV_RENDER_H

#include "lv_canvas.h"
#include "lv_draw.h"
#include "lv_drivers.h"

#endif
