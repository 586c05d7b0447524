// Single-pointer evdev driver: absolute positions and the touch/left button of one event device.
#include "../lv_private.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Feeds one LVGL pointer from an evdev device. Creating it opens the device without blocking and
// attaches a heap-allocated state to the input device; each read callback then takes in the
// waiting events, updates that state and scales the last raw position to the display. The state
// ends with the input device: lv_evdev_delete only deletes the latter, and the delete event closes
// the descriptor and frees the state.
struct Evdev {
    int fd = -1;
    int32_t x = 0, y = 0;
    bool pressed = false;
    int slot = 0;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

int32_t scaleAxis(int32_t v, int32_t mn, int32_t mx, int32_t size) {
    // Equal limits, as before any calibration, pass the raw value through. Otherwise 0 to 4095 on
    // 800 pixels takes 2048 to 2048 * 799 / 4095 = 399, and swapped limits mirror the axis.
    if (mx == mn || size <= 0) {
        return v;
    }
    int64_t r = int64_t(v - mn) * (size - 1) / (int64_t(mx) - mn);
    return int32_t(std::clamp<int64_t>(r, 0, size - 1));
}

void readCb(lv_indev_t* indev, lv_indev_data_t* data) {
    auto* d = static_cast<Evdev*>(lv_indev_get_driver_data(indev));
    if (!d || d->fd < 0) {
        data->state = LV_INDEV_STATE_RELEASED;
        return;
    }
    input_event ev;
    // The descriptor is non-blocking, so the read fails once no event is left and ends the loop;
    // position and button keep their last values if nothing arrived.
    while (read(d->fd, &ev, sizeof ev) == ssize_t(sizeof ev)) {
        if (ev.type == EV_ABS) {
            if (ev.code == ABS_MT_SLOT) {
                d->slot = ev.value;
            } else if (ev.code == ABS_X || (ev.code == ABS_MT_POSITION_X && d->slot == 0)) {
                d->x = ev.value;
            } else if (ev.code == ABS_Y || (ev.code == ABS_MT_POSITION_Y && d->slot == 0)) {
                d->y = ev.value;
            } else if (ev.code == ABS_MT_TRACKING_ID && d->slot == 0) {
                // A tracking ID of -1 ends the contact.
                d->pressed = ev.value >= 0;
            }
        } else if (ev.type == EV_KEY && (ev.code == BTN_TOUCH || ev.code == BTN_LEFT)) {
            d->pressed = ev.value != 0;
        }
    }
    lv_display_t* disp = lv_indev_get_display(indev);
    data->point.x = scaleAxis(d->x, d->minX, d->maxX, lv_display_get_horizontal_resolution(disp));
    data->point.y = scaleAxis(d->y, d->minY, d->maxY, lv_display_get_vertical_resolution(disp));
    data->state = d->pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

void onDelete(lv_event_t* e) {
    auto* indev = static_cast<lv_indev_t*>(lv_event_get_target(e));
    auto* d = static_cast<Evdev*>(lv_indev_get_driver_data(indev));
    lv_indev_set_driver_data(indev, nullptr);
    lv_indev_set_read_cb(indev, nullptr);
    if (d) {
        if (d->fd >= 0) {
            close(d->fd);
        }
        delete d;
    }
}

}  // namespace

extern "C" {

lv_indev_t* lv_evdev_create(lv_indev_type_t indev_type, const char* dev_path) {
    if (indev_type != LV_INDEV_TYPE_POINTER || !dev_path) {
        return nullptr;
    }
    int fd = open(dev_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    lv_indev_t* indev = lv_indev_create();
    if (!indev) {
        close(fd);
        return nullptr;
    }
    auto* d = new Evdev;
    d->fd = fd;
    input_absinfo ax{}, ay{};
    // Both axes must answer before either range is used; otherwise the limits stay equal and raw
    // values pass through.
    if (ioctl(fd, EVIOCGABS(ABS_X), &ax) == 0 && ioctl(fd, EVIOCGABS(ABS_Y), &ay) == 0) {
        d->minX = ax.minimum, d->maxX = ax.maximum, d->minY = ay.minimum, d->maxY = ay.maximum;
    }
    lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(indev, readCb);
    lv_indev_set_driver_data(indev, d);
    lv_indev_add_event_cb(indev, onDelete, LV_EVENT_DELETE, nullptr);
    return indev;
}

void lv_evdev_set_calibration(lv_indev_t* indev, int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y) {
    // The read callback tells this driver's devices from others, so the cast below is made only on
    // matching driver data.
    if (lv_indev_get_read_cb(indev) != readCb) {
        return;
    }
    auto* d = static_cast<Evdev*>(lv_indev_get_driver_data(indev));
    if (d) {
        d->minX = min_x, d->minY = min_y, d->maxX = max_x, d->maxY = max_y;
    }
}

void lv_evdev_delete(lv_indev_t* indev) {
    if (indev && lv_indev_get_read_cb(indev) == readCb) {
        lv_indev_delete(indev);
    }
}

}  // extern "C"
