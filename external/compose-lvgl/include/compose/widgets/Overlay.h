// A piece of user interface above everything else (drop-down lists, pickers, panels): its content
// lies on the top layer over a full-screen backdrop that dims the screen and catches touches
// outside; a hidden placeholder in the creating view ties its life to that view.
#pragma once

#include "compose/widgets/Widget.h"

#include <functional>

namespace Compose {

class Overlay : public Widget {
public:
    // `overlay.onDismissed << handler`: called with the screen position of a touch outside the
    // content (or on an empty part of it); a later handler replaces an earlier one.
    class Dismissed {
    public:
        explicit Dismissed(const Overlay& overlay) : m_overlay(overlay) {}
        void operator<<(std::function<bool(Position)> handler) const;

    private:
        const Overlay& m_overlay;
    };
    Dismissed onDismissed;

    explicit Overlay(lv_obj_t* content) : Widget(content), onDismissed(*this) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, Overlay>
    explicit Overlay(P&& parent, Args&&... args)
        : Widget(makeContent(static_cast<const BaseWidget&>(parent))), onDismissed(*this) {
        sizeToContent();
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
    }
    Overlay(const Overlay& other) : Widget(other), onDismissed(*this) {}

    // Builds placeholder, backdrop and content; returns the content.
    static lv_obj_t* makeContent(const BaseWidget& parent);

    // Puts the content's bottom edge `gap` pixels above the anchor's top, centred on it; once, from
    // the sizes of now.
    void placeAbove(const Widget& anchor, int gap) const;
    // Stops dimming the screen; touches outside still dismiss.
    void transparentBackdrop() const;

private:
    void sizeToContent() const;
};

}  // namespace Compose
