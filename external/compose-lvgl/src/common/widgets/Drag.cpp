/*
 * Turns LVGL press events on an object into begin, update and end callbacks for a single-finger
 * drag. The setup function fills in the callbacks, then data attached to the widget registers the
 * event handlers with itself as user data. The handlers share lastPoint: while it is set a drag is
 * being tracked and movement is measured from it, and once it is cleared a release has no end left
 * to report.
 */
#include "compose/widgets/Drag.h"

#include "Guarded.h"
#include "PointerInput.h"
#include "compose/widgets/handler/Handlers.h"

#include <reactive/Reactive.h>

namespace Compose {

namespace {

using Detail::isMultiTouch;
using Detail::pointerOf;

void onDragPressed(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<Drag::Data*>(lv_event_get_user_data(event));
    lv_indev_t* indev = lv_event_get_indev(event);
    if (!data || !indev || isMultiTouch(indev)) {
        return;
    }
    data->lastPoint = pointerOf(indev);
    // A copy: the callback may delete the object and with it this data.
    Drag::BeginCallback begin = data->begin;
    Detail::guarded("Drag begin", begin);
}

void onDragPressing(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<Drag::Data*>(lv_event_get_user_data(event));
    lv_indev_t* indev = lv_event_get_indev(event);
    if (!data || !indev) {
        return;
    }
    if (isMultiTouch(indev)) {
        // Clearing lastPoint makes the end fire once, however many two-finger events follow.
        if (data->lastPoint) {
            data->lastPoint.reset();
            Drag::EndCallback end = data->end;
            Detail::guarded("Drag end", end);
        }
        return;
    }
    const lv_point_t point = pointerOf(indev);
    if (!data->lastPoint) {
        // Resumes silently after a second finger lifted: the next movement is measured from here.
        data->lastPoint = point;
        return;
    }
    const lv_point_t last = *data->lastPoint;
    // Stored before the callback runs, because data may be gone afterwards. With last at (100, 50)
    // and point at (103, 48) the callback gets (3, -2).
    data->lastPoint = point;
    Drag::UpdateCallback update = data->update;
    Detail::guarded("Drag update", [&] { update(point.x - last.x, point.y - last.y); });
}

void onDragReleased(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<Drag::Data*>(lv_event_get_user_data(event));
    if (!data || !data->lastPoint) {
        return;
    }
    data->lastPoint.reset();
    Drag::EndCallback end = data->end;
    Detail::guarded("Drag end", end);
}

}  // namespace

Drag::Data::Data(lv_obj_t* obj, const BeginCallback& b, const UpdateCallback& u, const EndCallback& e)
    : object(obj), begin(b), update(u), end(e) {
    registrations[0] = lv_obj_add_event_cb(object, onDragPressed, LV_EVENT_PRESSED, this);
    registrations[1] = lv_obj_add_event_cb(object, onDragPressing, LV_EVENT_PRESSING, this);
    registrations[2] = lv_obj_add_event_cb(object, onDragReleased, LV_EVENT_RELEASED, this);
    registrations[3] = lv_obj_add_event_cb(object, onDragReleased, LV_EVENT_PRESS_LOST, this);
}

Drag::Data::~Data() {
    // The handlers hold this data as user data, so they have to go if the object outlives it.
    if (lv_obj_is_valid(object)) {
        for (lv_event_dsc_t* registration : registrations) {
            if (registration) {
                lv_obj_remove_event_dsc(object, registration);
            }
        }
    }
}

Drag::Drag(const BaseWidget& widget)
    : m_widget(widget), m_begin([] {}), m_update([](int, int) {}), m_end([] {}) {}

void Drag::operator<<(const std::function<void(Drag*)>& setup) {
    setup(this);
    // The first registration stays: a later call runs its setup but adds no second set of
    // handlers, which would report each movement twice.
    if (m_widget.getData<Data>("DragHandlerData")) {
        return;
    }
    lv_obj_t* object = m_widget.get();
    m_widget.ensureDataForKeyExistsOwning<Data>("DragHandlerData",
                                                [&] { return new Data(object, m_begin, m_update, m_end); });
}

}  // namespace Compose
