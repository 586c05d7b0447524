/*
 * Display and input drivers: the Linux framebuffer (a device or a regular file) and evdev.
 * The multi-touch reader lives in lv_multitouch.h (C++).
 */
#ifndef TAVREL_LV_DRIVERS_H
#define TAVREL_LV_DRIVERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A display that renders into a framebuffer once lv_linux_fbdev_set_file has opened one. */
lv_display_t* lv_linux_fbdev_create(void);
/* Opens and maps the framebuffer. A device gives its resolution, depth (16, 24 or 32 bits: RGB565,
 * RGB888 or XRGB8888) and line length. A regular file (the framebuffer query fails) is used as a
 * 32-bit framebuffer of the display's configured resolution: the file is sized to w * h * 4 with
 * its blocks reserved before it is mapped, and follows later resolution changes. That happens once
 * the resolution is settled, at the first frame or at the first lv_linux_fbdev_get_error, whichever
 * comes first: the resolutions set before (the driver's default among them) take no room. Flushes
 * are written at the display offset and rotated by the display rotation. On failure (a missing
 * path, a failed map, a file system without room for the file) the display keeps running without
 * output and lv_linux_fbdev_get_error tells why; the driver prints nothing itself. A regular file
 * that found no room is left as it was found (its size, its bytes and the blocks it had: what the
 * reservation took goes back) and stays open, and a later resolution that fits maps it and clears
 * the error. */
void lv_linux_fbdev_set_file(lv_display_t* disp, const char* file);
/* Not in LVGL: the last error of the framebuffer driver ("" when none). A regular file is sized and
 * mapped here if no frame has done so yet, so that the answer is known before the first frame. */
const char* lv_linux_fbdev_get_error(lv_display_t* disp);

/* A pointer device reading absolute positions (ABS_X/ABS_Y or slot 0 of the multi-touch protocol)
 * and BTN_TOUCH / BTN_LEFT from the event device, scaled to the display when the axes report a
 * range. NULL when the path does not open or the type is not a pointer. */
lv_indev_t* lv_evdev_create(lv_indev_type_t indev_type, const char* dev_path);
/* Raw axis range mapped onto the display; min == max turns scaling off. */
void lv_evdev_set_calibration(lv_indev_t* indev, int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y);
void lv_evdev_delete(lv_indev_t* indev);

#ifdef __cplusplus
}
#endif

#endif
