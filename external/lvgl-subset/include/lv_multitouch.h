// Multi-touch reader (C++): one event device read through any file descriptor, several pointer
// devices fed from its slots (type B protocol; single-touch devices drive slot 0).
//
// Each pointer device follows one slot and reports that slot's contact. Its driver data starts with
// the touch-input tag, the tracking id it reports and a pointer to the number of active slots, the
// layout other code uses to recognise these devices. The descriptor is drained at most once per
// millisecond, by whichever device LVGL reads first.
//
// Scaling, per axis, when a range is known: X = ox + (x - xMin) * (right - ox) / (xMax - xMin), raised
// to ox and lowered to right = ox + w - 1 (32-bit, truncating); an empty range gives ox. Without a
// range raw coordinates pass through unscaled and unclamped.
#pragma once

#include "lvgl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LvDrivers {

class MultiTouch {
public:
    static constexpr uint32_t TOUCH_INPUT_TAG = 0x54494E44;
    static constexpr int SLOT_COUNT = 5;

    struct Calibration {
        int32_t xMin, xMax, yMin, yMax;
    };

    // The driver data of each pointer device; the first three members are a fixed layout.
    struct InputData {
        uint32_t tag;
        int32_t reportedId;
        size_t* activeCount;
        MultiTouch* owner;
        int32_t slotIndex;
        int32_t latchedId;
        bool pressed;
    };

    using Clock = std::function<uint64_t()>;  // monotonic milliseconds

    // Reads `fd` (non-blocking expected; closed by the destructor when ownsFd) for `disp`, creating
    // `count` pointer devices (1 to SLOT_COUNT). The default clock is CLOCK_MONOTONIC.
    MultiTouch(int fd, lv_display_t* disp, bool ownsFd, int count = SLOT_COUNT, Clock clock = {});
    // Deletes the pointer devices that still exist (while LVGL is initialised).
    ~MultiTouch();
    MultiTouch(const MultiTouch&) = delete;
    MultiTouch& operator=(const MultiTouch&) = delete;

    void setCalibration(std::optional<Calibration> calibration) { m_calibration = calibration; }
    std::optional<Calibration> calibration() const { return m_calibration; }
    // Reads the axis ranges (multi-touch axes, else ABS_X/ABS_Y) from the device; false when neither
    // pair answers (the reader then stays uncalibrated).
    bool calibrateFromDevice();

    const std::vector<lv_indev_t*>& indevs() const { return m_indevs; }
    size_t activeCount() const { return m_activeCount; }
    int fd() const { return m_fd; }

    static constexpr const char* DEFAULT_PROBE_PATTERN = "/dev/input/event%d";

    // The first of the paths made from the pattern with 0..63 in place of its "%d" that reports
    // ABS_X and ABS_Y, or both multi-touch position axes; empty when none does.
    static std::optional<std::string> probe(const std::string& pattern = DEFAULT_PROBE_PATTERN);
    // Opens a path read-only and non-blocking; -1 on failure.
    static int openDevice(const std::string& path);

private:
    struct Slot {
        bool active = false;
        int32_t trackingId = -1;
        int32_t x = 0, y = 0;
        lv_point_t lastPoint{0, 0};
    };

    static void readCb(lv_indev_t* indev, lv_indev_data_t* data);
    static void deleteCb(lv_event_t* e);
    void drain();
    lv_point_t scale(int32_t x, int32_t y) const;

    int m_fd;
    bool m_ownsFd;
    lv_display_t* m_display;
    Clock m_clock;
    int m_currentSlot = 0;
    std::optional<Calibration> m_calibration;
    std::optional<uint64_t> m_lastDrainMs;
    size_t m_activeCount = 0;
    Slot m_slots[SLOT_COUNT];
    std::vector<uint8_t> m_pending;  // a partial record left by the last read
    std::vector<lv_indev_t*> m_indevs;
};

}  // namespace LvDrivers
