/*
 * Connects LVGL clicks, single touches and a periodic timer to view callbacks. The touch handlers
 * tell fingers apart by the id in the input device's TouchInputHeader and keep the last position
 * of each in a map. A finger's entry is erased before its end is reported, so a release, a reset
 * and the deletion of the object cannot each report it. Touch and TimerTick attach their data to
 * the widget on first use, and later calls leave that data as it is.
 */
#include "compose/widgets/handler/Handlers.h"

#include "Guarded.h"

#include <fmt/format.h>
#include <reactive/Reactive.h>
#include <tools/Log.h>

#include <exception>
#include <optional>

namespace Compose {

namespace {

using Detail::guarded;

// Measured from the object's top left corner and negative to the left of it or above it: a pointer
// at (95, 60) on an object at (100, 50) gives (-5, 10).
Position relativePosition(lv_indev_t* indev, lv_obj_t* object) {
    lv_point_t point{0, 0};
    lv_indev_get_point(indev, &point);
    lv_area_t coords;
    lv_obj_get_coords(object, &coords);
    return {point.x - coords.x1, point.y - coords.y1};
}

using ClickData = EventHandler<LV_EVENT_CLICKED>::EventData;

// Gathers what one handler call needs. The pointers are borrowed and serve only for the duration
// of the event.
struct TouchEvent {
    Touch::Data* data;
    const TouchInputHeader* header;
    lv_indev_t* indev;
    unsigned id;
    unsigned long count;
};

// The finger behind an event, or nothing when the event came from another kind of input device.
std::optional<TouchEvent> touchEvent(lv_event_t* event, lv_indev_t* indev) {
    const TouchInputHeader* header = touchInputHeader(indev);
    if (!header) {
        return std::nullopt;
    }
    auto* data = static_cast<Touch::Data*>(lv_event_get_user_data(event));
    // A device that supplies no activeCount is reported with a count of 0.
    return TouchEvent{data, header, indev, unsigned(header->reportedId),
                      header->activeCount ? static_cast<unsigned long>(*header->activeCount) : 0ul};
}

void onTouchPressed(lv_event_t* event) {
    Reactive::Deferrer scope;
    guarded("Touch begin", [&] {
        auto touch = touchEvent(event, lv_event_get_indev(event));
        if (!touch) {
            return;
        }
        Position position = relativePosition(touch->indev, touch->data->object);
        // An id still in the map belongs to a touch whose end has not been seen. It carries on as
        // the same touch with a new position, without a second begin.
        auto [it, inserted] = touch->data->touches.try_emplace(touch->id, position);
        if (inserted) {
            Touch::Callback begin = touch->data->begin;
            begin(touch->id, position, touch->count);
        } else {
            it->second = position;
        }
    });
}

void onTouchPressing(lv_event_t* event) {
    Reactive::Deferrer scope;
    guarded("Touch update", [&] {
        auto touch = touchEvent(event, lv_event_get_indev(event));
        if (!touch) {
            return;
        }
        Position position = relativePosition(touch->indev, touch->data->object);
        // Remembered for the reset handler and the destructor, which report the end from the
        // stored position.
        touch->data->touches[touch->id] = position;
        Touch::Callback update = touch->data->update;
        update(touch->id, position, touch->count);
    });
}

void onTouchReleased(lv_event_t* event) {
    Reactive::Deferrer scope;
    guarded("Touch end", [&] {
        auto touch = touchEvent(event, lv_event_get_indev(event));
        if (!touch) {
            return;
        }
        Position position = relativePosition(touch->indev, touch->data->object);
        // Nothing is erased if the touch has already ended, and then no second end is reported.
        // Erasing first also keeps the destructor from repeating it if the callback deletes the
        // object.
        if (touch->data->touches.erase(touch->id) > 0) {
            Touch::Callback end = touch->data->end;
            end(touch->id, position, touch->count);
        }
    });
}

void onTouchReset(lv_event_t* event) {
    Reactive::Deferrer scope;
    guarded("Touch reset", [&] {
        // The reset event names its input device in the parameter, not as the device behind the
        // event.
        auto touch = touchEvent(event, static_cast<lv_indev_t*>(lv_event_get_param(event)));
        if (!touch) {
            return;
        }
        auto it = touch->data->touches.find(touch->id);
        if (it != touch->data->touches.end()) {
            Position position = it->second;
            touch->data->touches.erase(it);
            Touch::Callback end = touch->data->end;
            end(touch->id, position, touch->count);
        }
    });
}

void onTimer(lv_timer_t* timer) {
    guarded("Timer tick", [&] {
        auto* data = static_cast<TimerTick::TimerData*>(lv_timer_get_user_data(timer));
        // A copy: the callback may delete the object that owns the registration.
        std::function<void()> callback = data->callback;
        callback();
    });
}

}  // namespace

const TouchInputHeader* touchInputHeader(lv_indev_t* indev) {
    if (!indev) {
        return nullptr;
    }
    auto* header = static_cast<const TouchInputHeader*>(lv_indev_get_driver_data(indev));
    // The tag tells driver data that begins with this header from that of other devices, for which
    // the result is null.
    return header && header->tag == TOUCH_INPUT_TAG ? header : nullptr;
}

namespace Detail {

void onClicked(lv_event_t* event) {
    Reactive::Deferrer scope;
    guarded("Click", [&] {
        lv_indev_t* indev = lv_event_get_indev(event);
        // A click without an input device, such as one sent by the program, has no position to
        // report and is ignored.
        if (!indev) {
            return;
        }
        auto* data = static_cast<ClickData*>(lv_event_get_user_data(event));
        Position position = relativePosition(indev, data->object);
        // A copy: the callback may delete the object that owns the registration.
        std::function<bool(Position)> callback = data->callback;
        // The callback's result decides whether processing of the event stops here. If it throws,
        // this call is not reached and the event goes on as before.
        lv_event_set_stop_processing(event, callback(position));
    });
}

}  // namespace Detail

Touch::Data::~Data() {
    // Fingers still down get their end now, with the last known position and a count of 0. The map
    // is emptied beforehand, so code run by the callback finds no touch left to end.
    auto ending = std::move(touches);
    touches.clear();
    for (const auto& touch : ending) {
        // Guarded one by one, so a failing callback does not cost the other fingers their end.
        guarded("Touch end", [&] { end(touch.first, touch.second, 0); });
    }
    if (lv_obj_is_valid(object)) {
        for (lv_event_dsc_t* descriptor : descriptors) {
            if (descriptor) {
                lv_obj_remove_event_dsc(object, descriptor);
            }
        }
    }
}

Touch::Touch(const BaseWidget& widget)
    : m_widget(widget),
      m_begin([](unsigned, Position, unsigned long) {}),
      m_update([](unsigned, Position, unsigned long) {}),
      m_end([](unsigned, Position, unsigned long) {}) {}

Touch::Touch(const BaseWidget& widget, const Touch& other)
    : m_widget(widget), m_begin(other.m_begin), m_update(other.m_update), m_end(other.m_end) {}

void Touch::operator<<(const std::function<void(Touch*)>& setup) {
    setup(this);
    // Handlers are registered once per widget; callbacks set by a later setup do not replace those
    // already in the data.
    if (m_widget.getData<Data>("TouchData")) {
        return;
    }
    lv_obj_t* object = m_widget.get();
    Data& data = m_widget.ensureDataForKeyExistsOwning<Data>("TouchData");
    data.object = object;
    data.begin = m_begin;
    data.update = m_update;
    data.end = m_end;
    data.descriptors[0] = lv_obj_add_event_cb(object, onTouchPressed, LV_EVENT_PRESSED, &data);
    data.descriptors[1] = lv_obj_add_event_cb(object, onTouchPressing, LV_EVENT_PRESSING, &data);
    data.descriptors[2] = lv_obj_add_event_cb(object, onTouchReleased, LV_EVENT_RELEASED, &data);
    data.descriptors[3] = lv_obj_add_event_cb(object, onTouchReleased, LV_EVENT_PRESS_LOST, &data);
    data.descriptors[4] = lv_obj_add_event_cb(object, onTouchReset, LV_EVENT_INDEV_RESET, &data);
}

TimerTick::TimerData::~TimerData() {
    if (timer) {
        // The timer holds this data as its user data and must not tick after it is gone.
        lv_timer_delete(timer);
    }
}

void TimerTick::operator<<(const std::function<void()>& callback) const {
    if (m_widget.getData<TimerData>("TimerData")) {
        return;
    }
    TimerData& data = m_widget.ensureDataForKeyExistsOwning<TimerData>("TimerData");
    data.callback = callback;
    // A period of 16 ms makes about 60 ticks a second.
    data.timer = lv_timer_create(onTimer, 16, &data);
}

}  // namespace Compose
