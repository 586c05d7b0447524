// Virtualised lists: a scroll container that builds widgets only for the items in view plus two,
// and recycles their containers as the user scrolls. An item's content is rebuilt only when the
// item its container shows changes; all items have the extent of the largest built one.
//
//   ListByIndex files(parent, Axis::VERTICAL, "files");
//   files.size << [&] { return browser.count(); };
//   files.itemBuilder << [&](Widget& cell, const unsigned long& index) { Label(cell, name(index)); };
//   files.scrollTo << [&] { return browser.selected(); };
#pragma once

#include "compose/widgets/Widget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Compose {

enum class Axis : int { VERTICAL = 0, HORIZONTAL = 1 };

template <typename T>
struct ListModel;

// Items keyed by index: the key of position i is i.
template <>
struct ListModel<unsigned long> {
    uint64_t count = 0;

    uint64_t size() const { return count; }
    unsigned long keyAt(uint64_t i) const { return i; }
    std::optional<uint64_t> positionOf(const unsigned long& key) const {
        return key < count ? std::optional<uint64_t>(key) : std::nullopt;
    }
};

template <>
struct ListModel<std::string> {
    std::vector<std::string> items;

    uint64_t size() const { return items.size(); }
    const std::string& keyAt(uint64_t i) const { return items[i]; }
    std::optional<uint64_t> positionOf(const std::string& key) const {
        for (uint64_t i = 0; i < items.size(); ++i) {
            if (items[i] == key) {
                return i;
            }
        }
        return std::nullopt;
    }
};

template <typename T>
using ListItemBuilder = std::function<void(Widget&, const T&)>;
using ListEmptyBuilder = std::function<void(Widget&)>;

// One slot of the window: it remembers the key whose content it holds.
template <typename T>
class BasicListItemContainer : public Widget {
public:
    struct State {
        lv_obj_t* object;
        std::optional<T> childId;
        Axis axis;

        // Rebuilds the content only when the key changes.
        void setChildId(const ListItemBuilder<T>& builder, const std::optional<T>& id);
    };

    explicit BasicListItemContainer(lv_obj_t* object) : Widget(object) {}
    // A new, empty slot at the end of the visible items.
    static BasicListItemContainer create(const Widget& visibleItems, Axis axis);

    State& makeState(Axis axis) const;
    State* ensureState() const;
    std::optional<T> getChildId() const;
    void setChildId(const ListItemBuilder<T>& builder, const std::optional<T>& id) const;
};

// The slots, moved along the pane to the first visible item.
template <typename T>
class BasicVisibleListItems : public Flex {
public:
    struct State {
        lv_obj_t* object;
        Axis axis;

        void setupChildren(int count);
        lv_obj_t* findItemFor(const std::optional<T>& key) const;
        lv_obj_t* findItemForRecycling(const ListModel<T>& model, uint64_t first, uint64_t count) const;
        int32_t getItemExtend() const;
        void bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                              const ListItemBuilder<T>& itemBuilder, const ListEmptyBuilder& emptyBuilder);
    };

    explicit BasicVisibleListItems(lv_obj_t* object) : Flex(object) {}
    static BasicVisibleListItems create(const Widget& pane, Axis axis);

    State& makeState(Axis axis) const;
    State* ensureState() const;
    int32_t getItemExtend() const;
    void bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                          const ListItemBuilder<T>& itemBuilder, const ListEmptyBuilder& emptyBuilder) const;
};

// As long as all items together; the visible items are placed on it by position.
template <typename T>
class BasicListPane : public Widget {
public:
    struct State {
        lv_obj_t* object;
        lv_obj_t* visibleItems;
        Axis axis;

        void bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                              const ListItemBuilder<T>& itemBuilder, const ListEmptyBuilder& emptyBuilder);
    };

    explicit BasicListPane(lv_obj_t* object) : Widget(object) {}
    static BasicListPane create(const Widget& list, Axis axis);
    bool shouldClearBeforeAutorunCompose() const override { return false; }

    State& makeState(Axis axis) const;
    State* ensureState() const;
    void bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                          const ListItemBuilder<T>& itemBuilder, const ListEmptyBuilder& emptyBuilder) const;
};

template <typename T>
class BasicList : public Widget {
public:
    struct State {
        lv_obj_t* object;
        ListModel<T> model;
        lv_obj_t* pane = nullptr;
        Axis axis;
        ListItemBuilder<T> itemBuilder;
        ListEmptyBuilder emptyBuilder;
        lv_event_dsc_t* registrations[2] = {};
        bool updating = false;
        bool updateAgain = false;

        State(lv_obj_t* object, Axis axis);
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void setModel(ListModel<T> model);
        void setItemBuilder(ListItemBuilder<T> builder);
        void setEmptyBuilder(ListEmptyBuilder builder);
        void bruteForceUpdate();
        void scrollTo(const T& key);
    };

    // Sets the item builder and updates the list at once.
    struct ItemBuilder {
        BasicList* list;
        void operator<<(ListItemBuilder<T> builder) const;
    };
    // Follows a reactive selection: each run scrolls the returned key into view.
    struct ScrollTo {
        BasicList* list;
        void operator<<(std::function<T()> key) const;
    };

    explicit BasicList(lv_obj_t* object) : Widget(object) {}
    BasicList(const BasicList& other) : Widget(other) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, BasicList> BasicList(P&& parent, Axis axis, Args&&... args)
        : Widget(lv_obj_create(parent.get())) {
        applyDefaultStyle(get());
        initContainer();
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
        init(axis);
    }
    ~BasicList() override = default;

    bool shouldClearBeforeAutorunCompose() const override { return false; }

    State& makeState(Axis axis) const;
    State* ensureState() const;
    static void onListChanged(lv_event_t* event);

    ItemBuilder itemBuilder{this};
    ScrollTo scrollTo{this};

protected:
    void init(Axis axis) const;
};

class ListByIndex : public BasicList<unsigned long> {
public:
    // Follows a reactive item count.
    struct Size {
        ListByIndex* list;
        void operator<<(std::function<uint64_t()> count) const;
    };
    // What the list shows while it has no items.
    struct EmptyBuilder {
        ListByIndex* list;
        void operator<<(ListEmptyBuilder builder) const;
    };

    explicit ListByIndex(lv_obj_t* object) : BasicList(object) {}
    ListByIndex(const ListByIndex& other) : BasicList(other) {}
    template <typename P, typename... Args>
    requires ParentWidget<P, ListByIndex> ListByIndex(P&& parent, Axis axis, Args&&... args)
        : BasicList(lv_obj_create(parent.get())) {
        applyDefaultStyle(get());
        initContainer();
        applyModifiers(static_cast<const BaseWidget&>(parent), std::forward<Args>(args)...);
        init(axis);
    }
    ~ListByIndex() override = default;

    Size size{this};
    EmptyBuilder emptyBuilder{this};
};

extern template class BasicListItemContainer<unsigned long>;
extern template class BasicListItemContainer<std::string>;
extern template class BasicVisibleListItems<unsigned long>;
extern template class BasicVisibleListItems<std::string>;
extern template class BasicListPane<unsigned long>;
extern template class BasicListPane<std::string>;
extern template class BasicList<unsigned long>;
extern template class BasicList<std::string>;

}  // namespace Compose
