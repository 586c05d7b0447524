// The drag members every widget handle carries. Single-finger dragging and typed drag and drop
// attach to them; until a view sets callbacks they do nothing.
#pragma once

#include "compose/widgets/BaseWidget.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Compose {

// A single-finger drag on one object: Begin when the finger goes down, Update with the movement
// since the previous input event, End when it lifts, slides off or a second finger touches.
class Drag {
public:
    using BeginCallback = std::function<void()>;
    using UpdateCallback = std::function<void(int, int)>;
    using EndCallback = std::function<void()>;

private:
    const BaseWidget& m_widget;
    BeginCallback m_begin;
    UpdateCallback m_update;
    EndCallback m_end;

public:
    template <typename Callback, Callback Drag::*Member>
    struct Setter {
        Drag* drag;
        template <typename F>
        void operator<<(const F& f) const {
            drag->*Member = Callback(f);
        }
    };
    using Begin = Setter<BeginCallback, &Drag::m_begin>;
    using Update = Setter<UpdateCallback, &Drag::m_update>;
    using End = Setter<EndCallback, &Drag::m_end>;

    // The live gesture of one object, under "DragHandlerData". The gesture is active exactly while
    // a last point is held.
    struct Data {
        lv_obj_t* object;
        BeginCallback begin;
        UpdateCallback update;
        EndCallback end;
        std::optional<lv_point_t> lastPoint;
        lv_event_dsc_t* registrations[4] = {};

        Data(lv_obj_t* object, const BeginCallback& begin, const UpdateCallback& update,
             const EndCallback& end);
        ~Data();
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
    };

    explicit Drag(const BaseWidget& widget);
    Drag(const BaseWidget& widget, const Drag& other)
        : m_widget(widget), m_begin(other.m_begin), m_update(other.m_update), m_end(other.m_end) {}
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;

    // Runs setup (which sets the callbacks through begin, update and end) and registers copies of
    // them once; while the object's entry exists, later attachments change only this handle.
    void operator<<(const std::function<void(Drag*)>& setup);

    Begin begin{this};
    Update update{this};
    End end{this};
};

class DragDrop {
public:
    // The source, target and drag-over configuration of one payload type on one widget.
    struct DragDropForContent {};
    using Contents = std::map<std::string, std::unique_ptr<DragDropForContent>>;

    explicit DragDrop(const BaseWidget& widget)
        : m_widget(widget), m_contents(std::make_shared<Contents>()) {}
    // A copied handle shares the map of the handle it was copied from.
    DragDrop(const BaseWidget& widget, const DragDrop& other)
        : m_widget(widget), m_contents(other.m_contents) {}
    DragDrop(const DragDrop&) = delete;
    DragDrop& operator=(const DragDrop&) = delete;

    const std::shared_ptr<Contents>& contents() const { return m_contents; }

private:
    const BaseWidget& m_widget;
    std::shared_ptr<Contents> m_contents;
};

}  // namespace Compose
