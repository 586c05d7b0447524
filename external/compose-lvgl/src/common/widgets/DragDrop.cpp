/*
 * Implements typed drag and drop between LVGL objects. Source data on an object follows one press,
 * judges its direction and distance, and hands it to the single DragDropContext, which owns the
 * floating picture and tracks the target under the pointer. Targets register there by object and
 * type, and a drag reaches only targets of its own type. A release fetches the payload, tells the
 * target the drag has left, ends the drag and queues the drop through lv_async_call. View
 * callbacks may end the drag or delete objects at each step, so state is copied before such calls
 * and checked again after them.
 */
#include "Guarded.h"
#include "PointerInput.h"
#include "compose/widgets/CustomDrawingElement.h"
#include "compose/widgets/DragDropContext.h"
#include "compose/widgets/Widget.h"
#include "compose/widgets/handler/Handlers.h"

#include <contract/Contract.h>

#include <cmath>
#include <cstdlib>

namespace Compose {

namespace {

using Content = DragDrop::DragDropForContent;
using SourceData = Content::Source::Data;
using TargetData = Content::Target::Data;
using Direction = Content::Source::StartAxis::Direction;

// Distances in pixels from the press point. Beyond the first the direction is judged and scrolling
// may be locked; beyond the second the drag starts. Keeping the first smaller settles the
// direction before the drag begins.
constexpr int32_t kDecisionDistance = 4;
constexpr int32_t kStartDistance = 20;

using Detail::isMultiTouch;
using Detail::pointerOf;

// The type is part of the key, so one object can hold separate source data for several types. The
// different prefix in targetKey also lets it be source and target of the same type.
std::string sourceKey(const std::string& type) {
    return "DragDropSource_" + type;
}
std::string targetKey(const std::string& type) {
    return "DragDropTarget_" + type;
}

// The payload of a getter; a getter that throws yields none.
std::optional<DragDrop::Payload> payloadOf(const DragDrop::Getter& getter) {
    std::optional<DragDrop::Payload> payload;
    // An empty getter yields none as well, and a drop without a payload is not carried out.
    if (getter) {
        Detail::guarded("Drag payload", [&] { payload = getter(); });
    }
    return payload;
}

// Takes the scrollable flag only from ancestors that have it and records exactly those, so
// restoreScrolling does not make an object scrollable that was not so before.
void lockScrollingAncestors(SourceData& data) {
    for (lv_obj_t* ancestor = lv_obj_get_parent(data.object); ancestor;
         ancestor = lv_obj_get_parent(ancestor)) {
        if (lv_obj_has_flag(ancestor, LV_OBJ_FLAG_SCROLLABLE)) {
            // A null callback matches every animation of the ancestor, so a scroll still gliding
            // stops instead of moving the source under the finger.
            lv_anim_delete(ancestor, nullptr);
            lv_obj_remove_flag(ancestor, LV_OBJ_FLAG_SCROLLABLE);
            data.scrollLockedAncestors.push_back(ancestor);
        }
    }
}

// Settles what the press becomes: 1 is a drag, 2 is no drag, and 0 means still undecided. A tie
// goes against the drag: with HORIZONTAL, a move of (5, 3) gives 1 while (5, 5) gives 2. The
// result holds until the press is forgotten or a new one begins.
void decide(SourceData& data, int32_t dx, int32_t dy) {
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    switch (data.startAxis) {
        case Direction::HORIZONTAL:
            data.decision = ax > ay ? 1 : 2;
            break;
        case Direction::VERTICAL:
            data.decision = ay > ax ? 1 : 2;
            break;
        // Without a fixed axis every direction drags, and the early return leaves the ancestors
        // scrollable.
        default:
            data.decision = 1;
            return;
    }
    if (data.decision == 1 && data.scrollLockedAncestors.empty()) {
        lockScrollingAncestors(data);
    }
}

void onSourcePressed(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<SourceData*>(lv_event_get_user_data(event));
    lv_indev_t* indev = lv_event_get_indev(event);
    if (!data || !indev || isMultiTouch(indev)) {
        return;
    }
    const lv_point_t point = pointerOf(indev);
    data->indev = indev;
    data->pressPoint = point;
    data->decision = 0;
    // Gives back flags still held from an earlier press before this one starts.
    data->restoreScrolling();
    lv_area_t area;
    lv_obj_get_coords(data->object, &area);
    // Where inside the object the finger landed: a press at (130, 70) on an object whose corner is
    // (100, 50) gives (30, 20).
    data->grabOffset = {point.x - area.x1, point.y - area.y1};
}

void onSourcePressing(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<SourceData*>(lv_event_get_user_data(event));
    // Only the input device that began the press may drive it; events from another one are
    // ignored.
    if (!data || lv_event_get_indev(event) != data->indev || !data->indev || !data->pressPoint) {
        return;
    }
    DragDropContext& context = DragDropContext::get();
    const lv_point_t point = pointerOf(data->indev);
    lv_obj_t* object = data->object;
    // The context holds one drag at a time, so this press cannot start its own while another
    // object is being dragged.
    if (!context.isDragging()) {
        const int32_t dx = point.x - data->pressPoint->x;
        const int32_t dy = point.y - data->pressPoint->y;
        const double distance = std::sqrt(double(dx) * dx + double(dy) * dy);
        // The comparison is strict: a move of (4, 0) has length 4 and is not judged yet, while (3,
        // 3) has length of about 4.24 and is.
        if (data->decision == 0 && distance > kDecisionDistance) {
            decide(*data, dx, dy);
        }
        // Not an else branch: a fast move of 25 pixels in a single event is judged and starts the
        // drag at once.
        if (data->decision == 1 && distance > kStartDistance) {
            // Copies: starting the drag runs the view's builder, which may reach this object.
            const std::string type = data->type;
            const lv_point_t grab = data->grabOffset;
            const DragDrop::Getter getter = data->getter;
            const DragDrop::DragWidgetBuilder builder = data->builder;
            context.setSource(object, type, grab.x, grab.y, point.x, point.y, getter, builder);
        }
    }
    // The builder run by setSource may have deleted the object and with it data, so from here on
    // only the local copies are used.
    if (context.isDragging() && lv_obj_is_valid(object)) {
        // The search covers the active screen only. The picture lies on the top layer, so it is
        // not found in place of the object beneath it.
        context.onDragOver(object, findObjectAt(lv_screen_active(), point), point.x, point.y);
    }
}

void onSourceReleased(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<SourceData*>(lv_event_get_user_data(event));
    if (!data || !data->indev || lv_event_get_indev(event) != data->indev) {
        return;
    }
    // Must come before resetSource, whose callbacks may delete the object and this data. The
    // object pointer is read before that call begins.
    data->forgetPress();
    DragDropContext::get().resetSource(data->object);
}

void onSourceIndevReset(lv_event_t* event) {
    Reactive::Deferrer scope;
    auto* data = static_cast<SourceData*>(lv_event_get_user_data(event));
    // The reset event carries its input device as the parameter. Unlike a release it cancels: the
    // target is told the drag has left, but no drop follows.
    if (!data || !data->indev || lv_event_get_param(event) != data->indev) {
        return;
    }
    data->forgetPress();
    DragDropContext::get().cancelSource(data->object);
}

// A drop waits for the next timer pass, so the release (and whatever it recomposes) is over first.
struct PendingDrop {
    DragDrop::DropFunction drop;
    DragDrop::Payload payload;
};

void runPendingDrop(void* user) {
    // Takes back the ownership that resetSource gave up, so the entry is freed even when the drop
    // fails.
    std::unique_ptr<PendingDrop> pending(static_cast<PendingDrop*>(user));
    Reactive::Deferrer scope;
    Detail::guarded("Drop", [&] { pending->drop(pending->payload); });
}

// A leave notice held back while its source is being deleted. The object pointer is only compared
// with the registered targets, not dereferenced, so a target unregistered in the meantime is
// simply not found.
struct PendingLeave {
    lv_obj_t* object;
    std::string type;
};

void runPendingLeave(void* user) {
    std::unique_ptr<PendingLeave> pending(static_cast<PendingLeave*>(user));
    Reactive::Deferrer scope;
    DragDropContext::get().notifyDragOver(pending->object, pending->type, std::nullopt);
}

}  // namespace

// ---- the widget side ----

DragDrop::DragDropForContent& DragDrop::operator()(const std::string& type, Content::Source::StartAxis axis) {
    // One content object per type is kept and reused. A repeated call changes its axis and passes
    // the change on to an existing source.
    auto it = m_contents->find(type);
    if (it == m_contents->end()) {
        it = m_contents->emplace(type, std::make_unique<Content>(m_widget.get(), type)).first;
    }
    Content& content = *it->second;
    content.startAxis = axis;
    if (content.source) {
        content.source->setModifier(axis);
    }
    return content;
}

DragDrop::DragDropForContent& DragDrop::operator()(const std::string& type) {
    return (*this)(type, Content::Source::StartAxis{Direction::ANY});
}

void DragDrop::DragDropForContent::operator<<(const std::function<void(DragDropForContent*)>& setup) {
    source = std::make_unique<Source>(Source{this, {}});
    // Also reaches source data that an earlier setup left on the object, since setModifier looks
    // it up by key.
    source->setModifier(startAxis);
    target = std::make_unique<Target>(Target{this});
    setup(this);
}

// Created on first use, and its constructor registers the target with the context. Target and
// DragOverTarget both go through here, so they can be set in either order or alone.
DragDrop::DragDropForContent::Target::Data& DragDrop::DragDropForContent::targetData() const {
    lv_obj_t* obj = object;
    const std::string t = type;
    return BaseWidget(object).ensureDataForKeyExistsOwning<TargetData>(
        targetKey(type).c_str(), [&] { return new TargetData(obj, t); });
}

void DragDrop::DragDropForContent::Source::operator<<(const Getter& getter) const {
    BaseWidget widget(content->object);
    const std::string key = sourceKey(content->type);
    // Source data is created once per object and type. With it in place a later getter is not
    // taken over, while the axis and the builder can still be changed.
    if (!widget.getData<SourceData>(key.c_str())) {
        widget.ensureDataForKeyExistsOwning<SourceData>(key.c_str(), [&] {
            return new SourceData(content->object, content->type, getter, content->build.get(),
                                  startAxis.direction);
        });
    }
    // LVGL sends press events only to clickable objects, so without the flag a plain label or
    // image could not be dragged.
    lv_obj_add_flag(content->object, LV_OBJ_FLAG_CLICKABLE);
}

void DragDrop::DragDropForContent::Source::setModifier(StartAxis axis) {
    startAxis = axis;
    if (auto* data = BaseWidget(content->object).getData<SourceData>(sourceKey(content->type).c_str())) {
        data->startAxis = axis.direction;
    }
}

void DragDrop::DragDropForContent::BuildDragWidget::operator<<(DragWidgetBuilder b) {
    builder = std::move(b);
    // Lets a builder set after the getter still count. A drag already running keeps the copy it
    // was started with.
    if (auto* data = BaseWidget(content->object).getData<SourceData>(sourceKey(content->type).c_str())) {
        data->builder = builder;
    }
}

void DragDrop::DragDropForContent::Target::operator<<(DropFunction drop) const {
    content->targetData().setSetter(std::move(drop));
}

void DragDrop::DragDropForContent::DragOverTarget::operator<<(DragOverFunction dragOver) const {
    content->targetData().setDragOver(std::move(dragOver));
}

// ---- per-object data ----

DragDrop::DragDropForContent::Source::Data::Data(lv_obj_t* obj, std::string t, Getter g, DragWidgetBuilder b,
                                                 StartAxis::Direction direction)
    : object(obj), type(std::move(t)), getter(std::move(g)), builder(std::move(b)), startAxis(direction) {
    registrations[0] = lv_obj_add_event_cb(object, onSourcePressed, LV_EVENT_PRESSED, this);
    registrations[1] = lv_obj_add_event_cb(object, onSourcePressing, LV_EVENT_PRESSING, this);
    registrations[2] = lv_obj_add_event_cb(object, onSourceReleased, LV_EVENT_RELEASED, this);
    registrations[3] = lv_obj_add_event_cb(object, onSourceReleased, LV_EVENT_PRESS_LOST, this);
    registrations[4] = lv_obj_add_event_cb(object, onSourceIndevReset, LV_EVENT_INDEV_RESET, this);
}

DragDrop::DragDropForContent::Source::Data::~Data() {
    // Ancestors may outlive this object and would otherwise stay unscrollable.
    restoreScrolling();
    // Passing true postpones the leave notice, so no drag-over callback runs in the middle of the
    // deletion.
    DragDropContext::get().cancelSource(object, true);
    if (lv_obj_is_valid(object)) {
        for (lv_event_dsc_t* registration : registrations) {
            if (registration) {
                lv_obj_remove_event_dsc(object, registration);
            }
        }
    }
}

// An ancestor deleted in the meantime is skipped. Clearing the list makes a second call harmless
// and lets decide lock again.
void DragDrop::DragDropForContent::Source::Data::restoreScrolling() {
    for (lv_obj_t* ancestor : scrollLockedAncestors) {
        if (lv_obj_is_valid(ancestor)) {
            lv_obj_add_flag(ancestor, LV_OBJ_FLAG_SCROLLABLE);
        }
    }
    scrollLockedAncestors.clear();
}

// With indev null and pressPoint empty, later pressing and release events return early until a new
// press sets both.
void DragDrop::DragDropForContent::Source::Data::forgetPress() {
    restoreScrolling();
    decision = 0;
    indev = nullptr;
    pressPoint.reset();
}

DragDrop::DragDropForContent::Target::Data::Data(lv_obj_t* obj, std::string t)
    : object(obj),
      type(std::move(t)),
      m_setter(std::make_shared<DropFunction>([](const Payload&) {})),
      m_dragOver(std::make_shared<DragOverFunction>([](const std::optional<Payload>&) {})) {
    // The forwarders share the callbacks, so a later replacement takes effect for the registration
    // and a pending drop keeps its callback alive.
    DragDropContext::get().addTarget(
        object, type, [setter = m_setter](const Payload& payload) { (*setter)(payload); },
        [dragOver = m_dragOver](const std::optional<Payload>& payload) { (*dragOver)(payload); });
}

DragDrop::DragDropForContent::Target::Data::~Data() {
    DragDropContext::get().removeTarget(object, type);
}

// ---- the context ----

lv_obj_t* findObjectAt(lv_obj_t* object, lv_point_t point) {
    // A hidden object takes its whole subtree out of the search.
    if (!object || lv_obj_has_flag(object, LV_OBJ_FLAG_HIDDEN)) {
        return nullptr;
    }
    // Children come before the object itself and run from last to first, because LVGL draws later
    // siblings on top. A child reaching beyond its parent can be hit there too. The cast matters
    // for an object without children: the unsigned count minus 1 would wrap, while the signed
    // value is -1 and skips the loop.
    for (int32_t i = int32_t(lv_obj_get_child_count(object)) - 1; i >= 0; --i) {
        if (lv_obj_t* hit = findObjectAt(lv_obj_get_child(object, i), point)) {
            return hit;
        }
    }
    lv_area_t area;
    lv_obj_get_coords(object, &area);
    const bool inside = area.x1 <= point.x && point.x <= area.x2 && area.y1 <= point.y && point.y <= area.y2;
    return inside ? object : nullptr;
}

DragDropContext& DragDropContext::get() {
    static DragDropContext context;
    return context;
}

// Builds the picture that follows the pointer, either with the view's builder or from a snapshot
// of the source object, and places it so that the grabbed spot stays under the finger.
DragDropContext::Source::Source(lv_obj_t* obj, std::string t, int32_t grabX, int32_t grabY, int32_t pointerX,
                                int32_t pointerY, Getter g, DragWidgetBuilder b)
    : object(obj),
      type(std::move(t)),
      getter(std::move(g)),
      builder(std::move(b)),
      pointer{pointerX, pointerY},
      grabOffset{grabX, grabY} {
    dragWidget = lv_obj_create(lv_layer_top());
    lv_obj_add_flag(dragWidget, LV_OBJ_FLAG_FLOATING);
    lv_obj_add_flag(dragWidget, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_remove_flag(dragWidget, LV_OBJ_FLAG_SCROLLABLE);
    // The picture lies right under the finger and must not take presses itself.
    lv_obj_remove_flag(dragWidget, LV_OBJ_FLAG_CLICKABLE);
    // Border and padding would push the content away from the widget's corner, from which the grab
    // offset is measured.
    lv_obj_set_style_border_width(dragWidget, 0, 0);
    lv_obj_set_style_pad_all(dragWidget, 0, 0);
    lv_obj_set_style_margin_left(dragWidget, 0, 0);
    lv_obj_set_style_margin_right(dragWidget, 0, 0);
    lv_obj_set_style_margin_top(dragWidget, 0, 0);
    lv_obj_set_style_margin_bottom(dragWidget, 0, 0);
    lv_obj_set_style_bg_opa(dragWidget, LV_OPA_TRANSP, 0);

    lv_area_t area;
    lv_obj_get_coords(object, &area);
    // LVGL areas include both edges, hence the 1: x1 = 100 and x2 = 179 make a width of 80.
    const int32_t sourceWidth = area.x2 - area.x1 + 1;
    const int32_t sourceHeight = area.y2 - area.y1 + 1;
    if (builder) {
        lv_obj_set_size(dragWidget, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        Widget handle(dragWidget);
        Detail::guarded("Drag widget builder", [&] { builder(handle); });
        // LVGL computes sizes lazily, so the layout has to run before the width and height are
        // read below.
        lv_obj_update_layout(dragWidget);
        if (sourceWidth > 0) {
            // Moves the grab point to the same relative place in the built widget, adding half the
            // divisor to round to the nearest pixel. Grabbing at 30 of 80 with a widget 50 wide
            // gives (1500 + 40) / 80 = 19. The check above keeps an empty source from dividing by
            // zero.
            grabOffset.x = (grabOffset.x * lv_obj_get_width(dragWidget) + (sourceWidth >> 1)) / sourceWidth;
        }
        if (sourceHeight > 0) {
            grabOffset.y =
                (grabOffset.y * lv_obj_get_height(dragWidget) + (sourceHeight >> 1)) / sourceHeight;
        }
    } else {
        lv_obj_set_size(dragWidget, sourceWidth, sourceHeight);
        // An object without area has nothing to show; only exhausted memory fails a real snapshot.
        if (sourceWidth > 0 && sourceHeight > 0) {
            // The picture shows the object as it is now, not as the last refresh painted it.
            paintStaleCanvases();
            snapshot = lv_snapshot_take(object, LV_COLOR_FORMAT_ARGB8888);
            TAVREL_CHECK(snapshot != nullptr);
            lv_obj_t* image = lv_image_create(dragWidget);
            lv_image_set_src(image, snapshot);
            lv_obj_center(image);
        }
    }
    lv_obj_set_pos(dragWidget, pointer.x - grabOffset.x, pointer.y - grabOffset.y);
}

DragDropContext::Source::~Source() {
    // The image refers to the snapshot buffer without owning it, so the widget has to go before
    // the buffer is destroyed.
    if (lv_obj_is_valid(dragWidget)) {
        lv_obj_delete(dragWidget);
    }
    if (snapshot) {
        lv_draw_buf_destroy(snapshot);
    }
}

void DragDropContext::setSource(lv_obj_t* object, const std::string& type, int32_t grabX, int32_t grabY,
                                int32_t pointerX, int32_t pointerY, const Getter& getter,
                                const DragWidgetBuilder& builder) {
    if (m_source) {
        return;
    }
    // The builder runs inside this constructor, before m_source is assigned, so isDragging still
    // answers false to it.
    m_source = std::make_unique<Source>(object, type, grabX, grabY, pointerX, pointerY, getter, builder);
    onWriteAccess();
}

void DragDropContext::onDragOver(lv_obj_t* source, lv_obj_t* hit, int32_t pointerX, int32_t pointerY) {
    if (!m_source || m_source->object != source) {
        return;
    }
    m_source->pointer = {pointerX, pointerY};
    if (lv_obj_is_valid(m_source->dragWidget)) {
        lv_obj_set_pos(m_source->dragWidget, pointerX - m_source->grabOffset.x,
                       pointerY - m_source->grabOffset.y);
    }
    lv_obj_t* target = nullptr;
    // Walks up from the hit object to the nearest ancestor registered for this type, so a label
    // inside a target counts as that target.
    for (lv_obj_t* at = hit; at && !target; at = lv_obj_get_parent(at)) {
        if (findTarget(at, m_source->type)) {
            target = at;
        }
    }
    setCurrentTarget(*m_source, target);
}

void DragDropContext::setCurrentTarget(Source& source, lv_obj_t* target) {
    // An unchanged target gets no further notice, so the getter runs once per entry and not on
    // every movement.
    if (source.currentTarget == target) {
        return;
    }
    // Copies: the callbacks may end the drag and with it the source.
    const std::string type = source.type;
    const Getter getter = source.getter;
    lv_obj_t* old = source.currentTarget;
    // Set before the callbacks run, so that a nested call already sees the new target. The old
    // target hears of the leave before the new one hears of the entry.
    source.currentTarget = target;
    notifyDragOver(old, type, std::nullopt);
    if (target) {
        notifyDragOver(target, type, payloadOf(getter));
    }
}

void DragDropContext::notifyDragOver(lv_obj_t* object, const std::string& type,
                                     const std::optional<DragDrop::Payload>& payload) {
    if (!object) {
        return;
    }
    // If an object is registered more than once for a type, the latest registration is the one
    // notified.
    const Target* last = nullptr;
    for (const auto& target : m_targets) {
        if (target->object == object && target->type == type) {
            last = target.get();
        }
    }
    if (last) {
        // The callback may unregister this very target and free it, so it runs from a copy.
        const DragOverFunction dragOver = last->dragOver;
        Detail::guarded("Drag over", [&] { dragOver(payload); });
    }
}

void DragDropContext::notifyLeftLater(lv_obj_t* object, const std::string& type) {
    auto* pending = new PendingLeave{object, type};
    // From here the queued call owns the entry, and runPendingLeave frees it.
    const lv_result_t res = lv_async_call(runPendingLeave, pending);
    TAVREL_CHECK(res == LV_RESULT_OK);
}

void DragDropContext::endDrag() {
    // Emptying m_source first means that whatever runs while the picture is deleted already finds
    // no drag in progress.
    std::unique_ptr<Source> ended = std::move(m_source);
    ended.reset();
    onWriteAccess();
}

// Ends the drag with a drop if there is a current target and the getter yields a payload. Both are
// collected first, because the leave notice below clears currentTarget.
void DragDropContext::resetSource(lv_obj_t* object) {
    if (!m_source || m_source->object != object) {
        return;
    }
    std::unique_ptr<PendingDrop> pending;
    if (lv_obj_t* current = m_source->currentTarget) {
        if (const Target* target = findTarget(current, m_source->type)) {
            // Copied because the getter runs view code that may unregister the target.
            const DropFunction drop = target->drop;
            if (std::optional<DragDrop::Payload> payload = payloadOf(m_source->getter)) {
                pending = std::make_unique<PendingDrop>(PendingDrop{drop, std::move(*payload)});
            }
        }
    }
    // The getter may have ended the drag, and so may the leave notice, which is why m_source is
    // tested again before each step.
    if (m_source) {
        setCurrentTarget(*m_source, nullptr);
    }
    if (m_source && m_source->object == object) {
        endDrag();
    }
    if (pending) {
        const lv_result_t res = lv_async_call(runPendingDrop, pending.get());
        TAVREL_CHECK(res == LV_RESULT_OK);
        // Given up only after the call has been queued; until then the unique_ptr remains
        // responsible for the entry.
        pending.release();
    }
}

void DragDropContext::cancelSource(lv_obj_t* object, bool sourceBeingDeleted) {
    if (!m_source || m_source->object != object) {
        return;
    }
    if (sourceBeingDeleted) {
        if (lv_obj_t* current = m_source->currentTarget) {
            // Cleared directly rather than through setCurrentTarget, which would call the target
            // at once.
            m_source->currentTarget = nullptr;
            notifyLeftLater(current, m_source->type);
        }
    } else {
        setCurrentTarget(*m_source, nullptr);
    }
    if (m_source && m_source->object == object) {
        endDrag();
    }
}

void DragDropContext::addTarget(lv_obj_t* object, const std::string& type, DropFunction drop,
                                DragOverFunction dragOver) {
    m_targets.push_back(std::make_unique<Target>(Target{object, type, std::move(drop), std::move(dragOver)}));
}

void DragDropContext::removeTarget(lv_obj_t* object, const std::string& type) {
    // The drag itself goes on, and the departing target gets no leave notice.
    if (m_source && m_source->currentTarget == object) {
        m_source->currentTarget = nullptr;
    }
    // Holds the removed entries until the loop is done. Destroying their callbacks can run
    // destructors of captured objects, which must not meet m_targets in the middle of an erase.
    std::vector<std::unique_ptr<Target>> removed;
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if ((*it)->object == object && (*it)->type == type) {
            removed.push_back(std::move(*it));
            it = m_targets.erase(it);
        } else {
            ++it;
        }
    }
}

const DragDropContext::Target* DragDropContext::findTarget(lv_obj_t* object, const std::string& type) const {
    for (const auto& target : m_targets) {
        if (target->object == object && target->type == type) {
            return target.get();
        }
    }
    return nullptr;
}

bool DragDropContext::isDragging() const {
    onReadAccess();
    return m_source != nullptr;
}

std::optional<std::string> DragDropContext::getDraggedType() const {
    onReadAccess();
    return m_source ? std::optional<std::string>(m_source->type) : std::nullopt;
}

bool DragDropContext::isCurrentTarget(lv_obj_t* object) const {
    onReadAccess();
    // An object dragged over itself is not reported here, even though it is notified like other
    // targets if it is registered as one.
    return m_source && m_source->currentTarget == object && m_source->object != object;
}

}  // namespace Compose
