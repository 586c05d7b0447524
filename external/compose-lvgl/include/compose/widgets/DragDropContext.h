// The one drag of the process and every registered drop target. Views read it reactively (is a
// drag in progress, of which type, is this object the current target): those reads re-run at the
// start and the end of each drag, not when the target under the finger changes.
#pragma once

#include "compose/widgets/Drag.h"

#include <reactive/Reactive.h>

#include <lvgl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Compose {

// The topmost visible object under the point in the subtree of object (itself included), or null.
// Clickability plays no part; children are searched even outside their parent's bounds.
lv_obj_t* findObjectAt(lv_obj_t* object, lv_point_t point);

class DragDropContext : public Reactive::Detail::VarBase {
public:
    using Getter = DragDrop::Getter;
    using DragWidgetBuilder = DragDrop::DragWidgetBuilder;
    using DropFunction = DragDrop::DropFunction;
    using DragOverFunction = DragDrop::DragOverFunction;

    // The drag in progress: its floating widget on the top layer follows the finger.
    struct Source {
        lv_obj_t* object;
        std::string type;
        Getter getter;
        DragWidgetBuilder builder;
        lv_obj_t* currentTarget = nullptr;
        lv_obj_t* dragWidget = nullptr;
        lv_draw_buf_t* snapshot = nullptr;
        lv_point_t pointer{0, 0};
        lv_point_t grabOffset{0, 0};

        Source(lv_obj_t* object, std::string type, int32_t grabX, int32_t grabY, int32_t pointerX,
               int32_t pointerY, Getter getter, DragWidgetBuilder builder);
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;
    };

    struct Target {
        lv_obj_t* object;
        std::string type;
        DropFunction drop;
        DragOverFunction dragOver;
    };

    static DragDropContext& get();

    void setSource(lv_obj_t* object, const std::string& type, int32_t grabX, int32_t grabY, int32_t pointerX,
                   int32_t pointerY, const Getter& getter, const DragWidgetBuilder& builder);
    void onDragOver(lv_obj_t* source, lv_obj_t* hit, int32_t pointerX, int32_t pointerY);
    void setCurrentTarget(Source& source, lv_obj_t* target);
    void notifyDragOver(lv_obj_t* object, const std::string& type,
                        const std::optional<DragDrop::Payload>& payload);
    void resetSource(lv_obj_t* object);
    // A source whose object is going away tells its current target that the drag left only on the
    // next timer pass, and only if that target is still registered then: the same deletion may be
    // taking the target and the view state its callback writes with it.
    void cancelSource(lv_obj_t* object, bool sourceBeingDeleted = false);
    void addTarget(lv_obj_t* object, const std::string& type, DropFunction drop, DragOverFunction dragOver);
    void removeTarget(lv_obj_t* object, const std::string& type);

    bool isDragging() const;
    std::optional<std::string> getDraggedType() const;
    bool isCurrentTarget(lv_obj_t* object) const;

    // The floating widget of the drag in progress, or null (unread by computations).
    lv_obj_t* dragWidget() const { return m_source ? m_source->dragWidget : nullptr; }

private:
    DragDropContext() = default;
    const Target* findTarget(lv_obj_t* object, const std::string& type) const;
    void endDrag();
    void notifyLeftLater(lv_obj_t* object, const std::string& type);

    std::unique_ptr<Source> m_source;
    std::vector<std::unique_ptr<Target>> m_targets;
};

}  // namespace Compose
