/*
 * Spreads the events of one touch device over several LVGL pointers, one per contact slot. LVGL
 * calls the read callback of each pointer; the first call in a millisecond drains the descriptor
 * into the shared slot table, and the others use what it left there. Positions stay raw until a
 * calibration is set, and are then scaled to the display's area. The pointers refer back to the
 * owning object, so it must stay at its address while they live; its destructor deletes them.
 */
#include "lv_multitouch.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace LvDrivers {

namespace {

uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

bool hasBit(uint64_t bits, int bit) {
    return (bits >> bit) & 1u;
}

}  // namespace

MultiTouch::MultiTouch(int fd, lv_display_t* disp, bool ownsFd, int count, Clock clock)
    : m_fd(fd), m_ownsFd(ownsFd), m_display(disp), m_clock(clock ? std::move(clock) : Clock(monotonicMs)) {
    count = std::clamp(count, 1, SLOT_COUNT);
    // A slot whose allocation fails is left out, but the others keep their own index, so each
    // pointer still reads its own slot.
    for (int j = 0; j < count; ++j) {
        auto* data = static_cast<InputData*>(lv_malloc_zeroed(sizeof(InputData)));
        if (!data) {
            continue;
        }
        lv_indev_t* indev = lv_indev_create();
        if (!indev) {
            lv_free(data);
            continue;
        }
        data->tag = TOUCH_INPUT_TAG;
        data->activeCount = &m_activeCount;
        data->owner = this;
        data->slotIndex = j;
        lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
        lv_indev_set_read_cb(indev, readCb);
        lv_indev_set_driver_data(indev, data);
        lv_indev_set_display(indev, disp);
        lv_indev_add_event_cb(indev, deleteCb, LV_EVENT_DELETE, this);
        m_indevs.push_back(indev);
    }
}

MultiTouch::~MultiTouch() {
    // Works on a copy: deleting a device runs deleteCb, which erases it from m_indevs and would
    // upset a loop over that list.
    std::vector<lv_indev_t*> indevs = m_indevs;
    if (lv_is_initialized()) {
        for (lv_indev_t* indev : indevs) {
            lv_indev_delete(indev);  // deleteCb frees the data and forgets the device
        }
    }
    for (lv_indev_t* indev : m_indevs) {  // LVGL already gone: only the data is ours
        lv_free(lv_indev_get_driver_data(indev));
    }
    if (m_ownsFd && m_fd >= 0) {
        close(m_fd);
    }
}

void MultiTouch::deleteCb(lv_event_t* e) {
    auto* indev = static_cast<lv_indev_t*>(lv_event_get_target(e));
    auto* self = static_cast<MultiTouch*>(lv_event_get_user_data(e));
    auto* data = static_cast<InputData*>(lv_indev_get_driver_data(indev));
    lv_indev_set_driver_data(indev, nullptr);
    lv_indev_set_read_cb(indev, nullptr);
    lv_free(data);
    // Also runs when the device is deleted from elsewhere; taking it off the list keeps the
    // destructor from deleting it a second time.
    if (self) {
        self->m_indevs.erase(std::remove(self->m_indevs.begin(), self->m_indevs.end(), indev),
                             self->m_indevs.end());
    }
}

bool MultiTouch::calibrateFromDevice() {
    input_absinfo ax{}, ay{};
    bool ok = ioctl(m_fd, EVIOCGABS(ABS_MT_POSITION_X), &ax) == 0 &&
              ioctl(m_fd, EVIOCGABS(ABS_MT_POSITION_Y), &ay) == 0;
    // A single-touch device has no multi-touch axes, so the plain ones are asked next. If both
    // fail, an earlier calibration stays.
    if (!ok) {
        ok = ioctl(m_fd, EVIOCGABS(ABS_X), &ax) == 0 && ioctl(m_fd, EVIOCGABS(ABS_Y), &ay) == 0;
    }
    if (ok) {
        m_calibration = Calibration{ax.minimum, ax.maximum, ay.minimum, ay.maximum};
    }
    return ok;
}

int MultiTouch::openDevice(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::optional<std::string> MultiTouch::probe(const std::string& pattern) {
    // The number is put in by hand: the pattern is never used as a printf format.
    size_t mark = pattern.find("%d");
    for (int i = 0; i < 64; ++i) {
        std::string path = mark == std::string::npos
                               ? pattern
                               : pattern.substr(0, mark) + std::to_string(i) + pattern.substr(mark + 2);
        int fd = openDevice(path);
        if (fd < 0) {
            continue;
        }
        uint64_t bits = 0;
        // On success the request returns the number of bytes copied, not zero, hence the test for
        // >= 0.
        bool ok = ioctl(fd, EVIOCGBIT(EV_ABS, sizeof bits), &bits) >= 0;
        close(fd);
        if (ok && ((hasBit(bits, ABS_X) && hasBit(bits, ABS_Y)) ||
                   (hasBit(bits, ABS_MT_POSITION_X) && hasBit(bits, ABS_MT_POSITION_Y)))) {
            return path;
        }
    }
    return std::nullopt;
}

void MultiTouch::drain() {
    uint64_t now = m_clock();
    // The pointers share one descriptor, so a further call in the same millisecond uses the state
    // already read.
    if (m_lastDrainMs && *m_lastDrainMs == now) {
        return;
    }
    m_lastDrainMs = now;
    uint8_t buf[sizeof(input_event) * 32];
    for (;;) {
        // m_pending holds less than one event, the tail of an incomplete read, and goes in front
        // of the new bytes. With 24-byte events, 60 bytes give 48 to process and 12 to keep.
        size_t have = m_pending.size();
        std::copy(m_pending.begin(), m_pending.end(), buf);
        ssize_t n = read(m_fd, buf + have, sizeof buf - have);
        if (n <= 0) {
            break;
        }
        size_t total = have + size_t(n);
        size_t whole = total / sizeof(input_event) * sizeof(input_event);
        for (size_t off = 0; off < whole; off += sizeof(input_event)) {
            input_event ev;
            // The byte buffer is not guaranteed to be aligned for input_event, so the event is
            // copied out rather than cast.
            std::memcpy(&ev, buf + off, sizeof ev);
            Slot& cur = m_slots[m_currentSlot];
            if (ev.type == EV_ABS) {
                switch (ev.code) {
                    case ABS_MT_SLOT:
                        m_currentSlot = std::clamp(ev.value, 0, SLOT_COUNT - 1);
                        break;
                    case ABS_MT_TRACKING_ID:
                        cur.trackingId = ev.value;
                        cur.active = ev.value >= 0;
                        break;
                    case ABS_MT_POSITION_X:
                        cur.x = ev.value;
                        break;
                    case ABS_MT_POSITION_Y:
                        cur.y = ev.value;
                        break;
                    case ABS_X:
                        // The plain axes carry no slot, so they go to slot 0 whichever is current.
                        m_slots[0].x = ev.value;
                        break;
                    case ABS_Y:
                        m_slots[0].y = ev.value;
                        break;
                    default:
                        break;
                }
            } else if (ev.type == EV_KEY && ev.code == BTN_TOUCH) {
                m_slots[0].active = ev.value != 0;
            }
        }
        m_pending.assign(buf + whole, buf + total);
    }
    m_activeCount =
        size_t(std::count_if(std::begin(m_slots), std::end(m_slots), [](const Slot& s) { return s.active; }));
}

lv_point_t MultiTouch::scale(int32_t x, int32_t y) const {
    if (!m_calibration) {
        return {x, y};
    }
    const Calibration& c = *m_calibration;
    int32_t ox = lv_display_get_offset_x(m_display), oy = lv_display_get_offset_y(m_display);
    int32_t right = ox + lv_display_get_horizontal_resolution(m_display) - 1;
    int32_t bottom = oy + lv_display_get_vertical_resolution(m_display) - 1;
    // The limits map to the first and last pixel of the display: with offset 100 and width 800,
    // raw 0 to 4095 becomes 100 to 899. Results outside are clamped, and equal limits give the
    // offset.
    auto axis = [](int32_t v, int32_t mn, int32_t mx, int32_t o, int32_t end) {
        int32_t r = o;
        if (mx != mn) {
            r = int32_t(o + int64_t(v - mn) * (end - o) / (mx - mn));
            r = std::max(r, o);
        }
        return std::min(r, end);
    };
    return {axis(x, c.xMin, c.xMax, ox, right), axis(y, c.yMin, c.yMax, oy, bottom)};
}

void MultiTouch::readCb(lv_indev_t* indev, lv_indev_data_t* data) {
    auto* in = static_cast<InputData*>(lv_indev_get_driver_data(indev));
    MultiTouch* self = in ? in->owner : nullptr;
    if (!self || self->m_fd < 0 || !self->m_display) {
        data->point = {0, 0};
        data->state = LV_INDEV_STATE_RELEASED;
        return;
    }
    self->drain();
    Slot& slot = self->m_slots[in->slotIndex];
    // Without a valid tracking ID the slot number stands in. If contact 6 replaces 5 while 5 is
    // still reported as pressed, this read reports a release and only the next one presses with 6;
    // otherwise LVGL would see one touch that jumps.
    int32_t id = slot.trackingId >= 0 ? slot.trackingId : in->slotIndex;
    // A new contact in the slot is always preceded by the release of the old one.
    if (!(in->pressed && in->latchedId != id) && slot.active) {
        in->reportedId = in->latchedId = id;
        in->pressed = true;
        slot.lastPoint = self->scale(slot.x, slot.y);
        data->point = slot.lastPoint;
        data->state = LV_INDEV_STATE_PRESSED;
        return;
    }
    in->pressed = false;
    in->reportedId = in->latchedId;
    // The slot's raw position may already belong to the next contact, so the release is reported
    // where the old one was last seen.
    data->point = slot.lastPoint;
    data->state = LV_INDEV_STATE_RELEASED;
}

}  // namespace LvDrivers
