// The drag members every widget handle carries. Single-finger dragging and typed drag and drop
// attach to them; until a view sets callbacks they do nothing.
#pragma once

#include "compose/widgets/BaseWidget.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Compose {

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
        void operator<<(F&& f) const {
            drag->*Member = Callback(std::forward<F>(f));
        }
    };
    using Begin = Setter<BeginCallback, &Drag::m_begin>;
    using Update = Setter<UpdateCallback, &Drag::m_update>;
    using End = Setter<EndCallback, &Drag::m_end>;

    explicit Drag(const BaseWidget& widget) : m_widget(widget) {}
    Drag(const BaseWidget& widget, const Drag& other)
        : m_widget(widget), m_begin(other.m_begin), m_update(other.m_update), m_end(other.m_end) {}
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;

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
