// The drag members every widget handle carries. Single-finger dragging and typed drag and drop
// attach to them; until a view sets callbacks they do nothing.
#pragma once

#include "compose/widgets/BaseWidget.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

class Widget;

// Typed drag and drop: a widget becomes a drag source, a drop target or both for payload types
// named by strings; payloads are JSON values the source yields when asked.
class DragDrop {
public:
    using Payload = nlohmann::json;
    using Getter = std::function<std::optional<Payload>()>;
    using DragWidgetBuilder = std::function<void(Widget&)>;
    using DropFunction = std::function<void(const Payload&)>;
    using DragOverFunction = std::function<void(const std::optional<Payload>&)>;

    // The source, target and drag-over configuration of one payload type on one widget.
    struct DragDropForContent {
        struct Source {
            // Which first movement starts a drag; a decided drag under an axis stops the scrolling
            // of every scrollable ancestor until the finger lifts.
            struct StartAxis {
                enum class Direction : int { ANY = 0, HORIZONTAL = 1, VERTICAL = 2 };
                Direction direction = Direction::ANY;
            };

            // The press gesture of a source, under "DragDropSource_" + type.
            struct Data {
                lv_obj_t* object;
                std::string type;
                Getter getter;
                DragWidgetBuilder builder;
                StartAxis::Direction startAxis;
                int32_t decision = 0;  // 0 undecided, 1 drag, 2 not a drag
                lv_indev_t* indev = nullptr;
                std::optional<lv_point_t> pressPoint;
                lv_point_t grabOffset{0, 0};
                std::vector<lv_obj_t*> scrollLockedAncestors;
                lv_event_dsc_t* registrations[5] = {};

                Data(lv_obj_t* object, std::string type, Getter getter, DragWidgetBuilder builder,
                     StartAxis::Direction direction);
                ~Data();
                Data(const Data&) = delete;
                Data& operator=(const Data&) = delete;

                void restoreScrolling();
                void forgetPress();
            };

            DragDropForContent* content;
            StartAxis startAxis{};

            // Makes the object a source of the type; an existing gesture keeps its first getter.
            void operator<<(const Getter& getter) const;
            void setModifier(StartAxis axis);
        };

        // The drop registration of an object for one type, under "DragDropTarget_" + type.
        struct Target {
            struct Data {
                lv_obj_t* object;
                std::string type;
                std::shared_ptr<DropFunction> m_setter;
                std::shared_ptr<DragOverFunction> m_dragOver;

                Data(lv_obj_t* object, std::string type);
                ~Data();
                Data(const Data&) = delete;
                Data& operator=(const Data&) = delete;

                void setSetter(DropFunction f) { *m_setter = std::move(f); }
                void setDragOver(DragOverFunction f) { *m_dragOver = std::move(f); }
            };

            DragDropForContent* content;
            void operator<<(DropFunction drop) const;
        };

        struct DragOverTarget {
            DragDropForContent* content;
            void operator<<(DragOverFunction dragOver) const;
        };

        struct BuildDragWidget {
            DragDropForContent* content;
            DragWidgetBuilder builder;
            void operator<<(DragWidgetBuilder b);
            const DragWidgetBuilder& get() const { return builder; }
        };

        lv_obj_t* object;
        std::string type;
        DragOverTarget dragOver{this};
        BuildDragWidget build{this, {}};
        std::unique_ptr<Source> source;
        std::unique_ptr<Target> target;
        Source::StartAxis startAxis{};

        DragDropForContent(lv_obj_t* obj, std::string t) : object(obj), type(std::move(t)) {}
        DragDropForContent(const DragDropForContent&) = delete;
        DragDropForContent& operator=(const DragDropForContent&) = delete;

        // Fresh source and target handles, then setup with this content.
        void operator<<(const std::function<void(DragDropForContent*)>& setup);

        Target::Data& targetData() const;
    };
    using Contents = std::map<std::string, std::unique_ptr<DragDropForContent>>;

    explicit DragDrop(const BaseWidget& widget)
        : m_widget(widget), m_contents(std::make_shared<Contents>()) {}
    // A copied handle shares the map of the handle it was copied from.
    DragDrop(const BaseWidget& widget, const DragDrop& other)
        : m_widget(widget), m_contents(other.m_contents) {}
    DragDrop(const DragDrop&) = delete;
    DragDrop& operator=(const DragDrop&) = delete;

    // The configuration of the type, made on first use; the axis applies to the source from now on.
    DragDropForContent& operator()(const std::string& type, DragDropForContent::Source::StartAxis axis);
    DragDropForContent& operator()(const std::string& type);

    const std::shared_ptr<Contents>& contents() const { return m_contents; }

private:
    const BaseWidget& m_widget;
    std::shared_ptr<Contents> m_contents;
};

using StartAxis = DragDrop::DragDropForContent::Source::StartAxis;

}  // namespace Compose
