/*
 * Shows a long list by building only the rows that the view can hold and reusing their containers
 * as it scrolls. The list object scrolls a pane as long as all the rows together; inside it one
 * strip of item containers is moved to the first visible row. A model change, a new builder, a
 * scroll or a size change leads to the list state's bruteForceUpdate, which passes viewport and
 * scroll offset down through pane and strip to the containers. Rows are placed as if all had the
 * length of the longest one measured so far. States live in the objects' data maps under the keys
 * below.
 */
#include "compose/widgets/List.h"

#include "Guarded.h"

#include <algorithm>
#include <stdexcept>

namespace Compose {

namespace {

// None of these keys is in the set that Widget::clear keeps, so clearing a widget destroys the
// state stored under them.
constexpr const char* kListState = "ListState";
constexpr const char* kPaneState = "ListPaneState";
constexpr const char* kVisibleState = "VisibleListItemsState";
constexpr const char* kContainerState = "ListPaneContainerState";

bool isHorizontal(Axis axis) {
    return int(axis) == 1;
}

// Lengths of many items are taken in 64 bits and kept inside what LVGL can place.
int32_t clampCoord(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, 0, LV_COORD_MAX));
}

// The container defaults of a list part: transparent, passed over by hit tests, not scrolling and
// without padding, under the style of its parent.
template <typename W>
void initListPart(const W& widget, const BaseWidget& parent) {
    // The parent's modifiers come first so that the padding and scroll flag set below have the
    // last word.
    widget.applyModifiers(parent);
    lv_obj_set_style_pad_all(widget.get(), 0, 0);
    lv_obj_remove_flag(widget.get(), LV_OBJ_FLAG_SCROLLABLE);
}

}  // namespace

// ---- item container ----

template <typename T>
void BasicListItemContainer<T>::State::setChildId(const ListItemBuilder<T>& builder,
                                                  const std::optional<T>& id) {
    // Compared before the assignment below, which would otherwise make the two equal.
    const bool changed = childId != id;
    childId = id;
    if (!changed) {
        return;
    }
    lv_obj_clean(object);
    if (id && builder) {
        BasicListItemContainer<T> container(object);
        Detail::guarded("List item builder", [&] { builder(container, *id); });
    }
}

template <typename T>
BasicListItemContainer<T> BasicListItemContainer<T>::create(const Widget& visibleItems, Axis axis) {
    BasicListItemContainer<T> container(lv_obj_create(visibleItems.get()));
    container.applyDefaultStyle(container.get());
    container.initContainer();
    initListPart(container, visibleItems);
    // The shared default style grows children by 1, which would stretch a row; rows must keep
    // their content length because getItemExtend measures it.
    lv_obj_set_style_flex_grow(container.get(), 0, 0);
    lv_obj_set_size(container.get(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    container.makeState(axis);
    return container;
}

template <typename T>
typename BasicListItemContainer<T>::State& BasicListItemContainer<T>::makeState(Axis axis) const {
    lv_obj_t* object = get();
    return ensureDataForKeyExistsOwning<State>(kContainerState, [&] {
        return new State{object, std::nullopt, axis};
    });
}

// Looks the state up without making one; an object that never went through makeState gives null,
// and callers test for that.
template <typename T>
typename BasicListItemContainer<T>::State* BasicListItemContainer<T>::ensureState() const {
    return getData<State>(kContainerState);
}

template <typename T>
std::optional<T> BasicListItemContainer<T>::getChildId() const {
    State* state = ensureState();
    return state ? state->childId : std::nullopt;
}

template <typename T>
void BasicListItemContainer<T>::setChildId(const ListItemBuilder<T>& builder,
                                           const std::optional<T>& id) const {
    if (State* state = ensureState()) {
        state->setChildId(builder, id);
    }
}

// ---- visible items ----

template <typename T>
void BasicVisibleListItems<T>::State::setupChildren(int count) {
    const uint32_t wanted = uint32_t(std::max(count, 0));
    while (lv_obj_get_child_count(object) > wanted) {
        lv_obj_delete(lv_obj_get_child(object, 0));
    }
    const Widget self(object);
    while (lv_obj_get_child_count(object) < wanted) {
        BasicListItemContainer<T>::create(self, axis);
    }
}

// Linear search for the container showing key. An empty key matches a container without an id,
// which serves the slots past the end of the model.
template <typename T>
lv_obj_t* BasicVisibleListItems<T>::State::findItemFor(const std::optional<T>& key) const {
    const uint32_t count = lv_obj_get_child_count(object);
    for (uint32_t i = 0; i < count; ++i) {
        lv_obj_t* child = lv_obj_get_child(object, int32_t(i));
        auto* state = BasicListItemContainer<T>(child).ensureState();
        if (state && state->childId == key) {
            return child;
        }
    }
    return nullptr;
}

// Finds a container that may be given another key: one without an id, or one whose key lies
// outside positions first to first + n. The caller asks only after findItemFor found no container
// for a key, and there are as many containers as slots, so with distinct keys one is spare. Null
// therefore means that this balance is broken, and the caller throws.
template <typename T>
lv_obj_t* BasicVisibleListItems<T>::State::findItemForRecycling(const ListModel<T>& model, uint64_t first,
                                                                uint64_t n) const {
    // Cut at the model's end so that keyAt is not asked for a position past it.
    const uint64_t end = std::min(first + n, model.size());
    const uint32_t count = lv_obj_get_child_count(object);
    for (uint32_t i = 0; i < count; ++i) {
        lv_obj_t* child = lv_obj_get_child(object, int32_t(i));
        auto* state = BasicListItemContainer<T>(child).ensureState();
        if (!state || !state->childId) {
            return child;
        }
        auto position = model.positionOf(*state->childId);
        // A key shown in the window stays; for string keys the first equal item decides.
        bool inWindow = false;
        // Index keys are settled by one position lookup; other keys are compared with each key in
        // the window, which is short.
        if constexpr (std::is_same_v<T, unsigned long>) {
            inWindow = position && *position >= first && *position < end;
        } else {
            for (uint64_t p = first; p < end && !inWindow; ++p) {
                inWindow = model.keyAt(p) == *state->childId;
            }
        }
        if (!inWindow) {
            return child;
        }
    }
    return nullptr;
}

// Length of the longest container along the axis, taken from the last layout. The floor of 1 keeps
// it usable as a divisor and doubles as the mark for nothing measured yet, which the update code
// tests for.
template <typename T>
int32_t BasicVisibleListItems<T>::State::getItemExtend() const {
    int32_t extent = 1;
    const uint32_t count = lv_obj_get_child_count(object);
    for (uint32_t i = 0; i < count; ++i) {
        lv_area_t area;
        lv_obj_get_coords(lv_obj_get_child(object, int32_t(i)), &area);
        // LVGL areas include both end pixels: x1 = 10 and x2 = 49 make 40 px.
        extent = std::max(extent, isHorizontal(axis) ? area.x2 - area.x1 + 1 : area.y2 - area.y1 + 1);
    }
    return extent;
}

// Fits the strip to the view: works out the window, sets the number of containers, moves the
// strip, then gives each slot its key. With extent 48, viewport 200 and scroll 100, slots is 200 /
// 48 + 2 = 6, first is 100 / 48 = 2 and the strip starts at 96. Rows 2 to 7 then span 96 to 384,
// which covers the visible 100 to 300.
template <typename T>
void BasicVisibleListItems<T>::State::bruteForceUpdate(int32_t viewport, int32_t scroll,
                                                       const ListModel<T>& model,
                                                       const ListItemBuilder<T>& itemBuilder,
                                                       const ListEmptyBuilder& emptyBuilder) {
    const uint64_t count = model.size();
    if (count == 0 && emptyBuilder) {
        setupChildren(1);
        lv_obj_t* only = lv_obj_get_child(object, 0);
        BasicListItemContainer<T> container(only);
        // Dropping the id clears row content left from a filled list. Content the empty builder
        // made earlier stays, since the id was already empty, and the child count below then stops
        // a second build.
        container.setChildId(itemBuilder, std::nullopt);
        if (lv_obj_get_child_count(only) == 0) {
            Detail::guarded("List empty builder", [&] { emptyBuilder(container); });
        }
        return;
    }
    if (!itemBuilder) {
        return;
    }
    const int32_t extent = getItemExtend();
    // Before any item exists its length is unknown: guessing 1 px would build a row for every pixel
    // of the viewport, hundreds for a long list that shows ten. One item is built and measured
    // first; the list's update then builds what the view holds.
    const bool probe = extent == 1 && lv_obj_get_child_count(object) == 0;
    // The 2 extra slots cover the rows cut at either edge and the remainder lost in the division.
    // A model shorter than that limits the count.
    const uint64_t slots = probe ? std::min<uint64_t>(1, count)
                                 : std::min<uint64_t>(uint64_t(std::max(viewport, 0) / extent) + 2, count);
    setupChildren(int(slots));
    const uint64_t first = uint64_t(std::max(scroll, 0) / extent);
    const int32_t offset = clampCoord(int64_t(extent) * int64_t(first));
    if (isHorizontal(axis)) {
        lv_obj_set_pos(object, offset, 0);
    } else {
        lv_obj_set_pos(object, 0, offset);
    }
    for (uint64_t j = 0; j < slots && j < lv_obj_get_child_count(object); ++j) {
        const uint64_t position = first + j;
        // Near the end, slots can reach past the model; those get no key, so their containers end
        // up without content.
        const std::optional<T> key =
            position < count ? std::optional<T>(model.keyAt(position)) : std::nullopt;
        // A container already showing the key is reused as it is; only a missing key costs a
        // rebuild.
        lv_obj_t* container = findItemFor(key);
        if (!container) {
            container = findItemForRecycling(model, first, slots);
            if (!container) {
                throw std::runtime_error("Failed to find or recycle item for List");
            }
            BasicListItemContainer<T>(container).setChildId(itemBuilder, key);
        }
        // Flex layout follows child order, so moving the container to index j puts the row in its
        // place without setting coordinates.
        lv_obj_move_to_index(container, int32_t(j));
    }
}

template <typename T>
BasicVisibleListItems<T> BasicVisibleListItems<T>::create(const Widget& pane, Axis axis) {
    BasicVisibleListItems<T> items(lv_obj_create(pane.get()));
    items.applyDefaultStyle(items.get());
    items.initContainer();
    initListPart(items, pane);
    // The strip lines its rows up along the list axis, and its content size follows them; its own
    // place in the pane is set by bruteForceUpdate.
    lv_obj_set_flex_flow(items.get(), isHorizontal(axis) ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_flex_grow(items.get(), 0, 0);
    lv_obj_set_size(items.get(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    items.makeState(axis);
    return items;
}

template <typename T>
typename BasicVisibleListItems<T>::State& BasicVisibleListItems<T>::makeState(Axis axis) const {
    lv_obj_t* object = get();
    return ensureDataForKeyExistsOwning<State>(kVisibleState, [&] { return new State{object, axis}; });
}

template <typename T>
typename BasicVisibleListItems<T>::State* BasicVisibleListItems<T>::ensureState() const {
    return getData<State>(kVisibleState);
}

template <typename T>
int32_t BasicVisibleListItems<T>::getItemExtend() const {
    State* state = ensureState();
    return state ? state->getItemExtend() : 1;
}

template <typename T>
void BasicVisibleListItems<T>::bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                                                const ListItemBuilder<T>& itemBuilder,
                                                const ListEmptyBuilder& emptyBuilder) const {
    if (State* state = ensureState()) {
        state->bruteForceUpdate(viewport, scroll, model, itemBuilder, emptyBuilder);
    }
}

// ---- pane ----

template <typename T>
void BasicListPane<T>::State::bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                                               const ListItemBuilder<T>& itemBuilder,
                                               const ListEmptyBuilder& emptyBuilder) {
    BasicVisibleListItems<T> items(visibleItems);
    const int64_t extent = items.getItemExtend();
    // Capping the row count at LV_COORD_MAX keeps the product within 64 bits for any model size.
    // The pane is at least as long as the viewport, even for an empty model.
    const int64_t total =
        std::max<int64_t>(extent * int64_t(std::min<uint64_t>(model.size(), LV_COORD_MAX)), viewport);
    const int32_t length = clampCoord(total);
    const Widget pane(object);
    if (isHorizontal(axis)) {
        pane.setModifier(Width{length});
    } else {
        pane.setModifier(Height{length});
    }
    // After the model shrinks, the old offset may lie past the new end. With 20 rows of 50 px and
    // a viewport of 200, an offset of 900 becomes 1000 - 200 = 800, so the window starts at row 16
    // and still fills the view.
    const int32_t clamped =
        int32_t(std::clamp<int64_t>(scroll, 0, std::max<int64_t>(length - int64_t(viewport), 0)));
    items.bruteForceUpdate(viewport, clamped, model, itemBuilder, emptyBuilder);
}

template <typename T>
BasicListPane<T> BasicListPane<T>::create(const Widget& list, Axis axis) {
    BasicListPane<T> pane(lv_obj_create(list.get()));
    pane.applyDefaultStyle(pane.get());
    pane.initContainer();
    initListPart(pane, list);
    // A layout would place the strip itself and override the position that the update gives it.
    lv_obj_set_layout(pane.get(), LV_LAYOUT_NONE);
    pane.makeState(axis);
    return pane;
}

template <typename T>
typename BasicListPane<T>::State& BasicListPane<T>::makeState(Axis axis) const {
    lv_obj_t* object = get();
    // The strip is created inside the factory, so a pane state has its visibleItems from the start
    // and is made together with exactly one strip.
    return ensureDataForKeyExistsOwning<State>(kPaneState, [&] {
        const BasicVisibleListItems<T> items = BasicVisibleListItems<T>::create(*this, axis);
        return new State{object, items.get(), axis};
    });
}

template <typename T>
typename BasicListPane<T>::State* BasicListPane<T>::ensureState() const {
    return getData<State>(kPaneState);
}

template <typename T>
void BasicListPane<T>::bruteForceUpdate(int32_t viewport, int32_t scroll, const ListModel<T>& model,
                                        const ListItemBuilder<T>& itemBuilder,
                                        const ListEmptyBuilder& emptyBuilder) const {
    if (State* state = ensureState()) {
        state->bruteForceUpdate(viewport, scroll, model, itemBuilder, emptyBuilder);
    }
}

// ---- list ----

template <typename T>
BasicList<T>::State::State(lv_obj_t* obj, Axis a) : object(obj), axis(a) {}

template <typename T>
BasicList<T>::State::~State() {
    // A clear of the list drops this state while the object lives on: its events must not reach it.
    if (lv_obj_is_valid(object)) {
        for (lv_event_dsc_t* registration : registrations) {
            if (registration) {
                lv_obj_remove_event_dsc(object, registration);
            }
        }
    }
}

// Like the other two setters, stores the value and updates at once, so they may be called in any
// order. Until an item builder is set, a non-empty model only sets the pane's length and no row is
// built.
template <typename T>
void BasicList<T>::State::setModel(ListModel<T> m) {
    model = std::move(m);
    bruteForceUpdate();
}

template <typename T>
void BasicList<T>::State::setItemBuilder(ListItemBuilder<T> builder) {
    itemBuilder = std::move(builder);
    bruteForceUpdate();
}

template <typename T>
void BasicList<T>::State::setEmptyBuilder(ListEmptyBuilder builder) {
    emptyBuilder = std::move(builder);
    bruteForceUpdate();
}

// Runs passes until the rows fit the view. Take 100 rows of 40 px and a viewport of 200: the first
// pass builds one row and the layout measures it as 40, so a second pass builds 200 / 40 + 2 = 7
// rows. That pass starts from a measured length and asks for no other, so the loop ends unless a
// builder or event requested one.
template <typename T>
void BasicList<T>::State::bruteForceUpdate() {
    // An item builder or a scroll inside the update asks for another: it runs after this one.
    if (updating) {
        updateAgain = true;
        return;
    }
    updating = true;
    // Resets the flag on each way out, including an exception; left set, it would turn all later
    // updates into mere requests.
    struct Done {
        State* state;
        ~Done() { state->updating = false; }
    } done{this};
    do {
        // Cleared before the work, so that a request made during this pass survives to the loop
        // condition.
        updateAgain = false;
        // The pane is null while makeState is still creating it, and an update that arrives then
        // has nothing to fill.
        if (!pane || !lv_obj_is_valid(pane)) {
            return;
        }
        const bool horizontal = isHorizontal(axis);
        const int32_t viewport =
            horizontal ? lv_obj_get_content_width(object) : lv_obj_get_content_height(object);
        const int32_t scroll = horizontal ? lv_obj_get_scroll_left(object) : lv_obj_get_scroll_top(object);
        BasicListPane<T> paneWidget(pane);
        const BasicVisibleListItems<T> items(paneWidget.ensureState()->visibleItems);
        const bool unmeasured = items.getItemExtend() == 1;
        // Read before the update adds containers. It holds only for a pass that starts with none,
        // so the measuring row cannot ask for repeats without end.
        const bool empty = lv_obj_get_child_count(items.get()) == 0;
        paneWidget.bruteForceUpdate(viewport, scroll, model, itemBuilder, emptyBuilder);
        // Items built before any was laid out were counted 1 px long, which leaves a pane no longer
        // than the viewport: nothing could scroll to bring the next update. Measure them now; after
        // the single measuring item the rest of the view is built even when it measured nothing.
        if (unmeasured && lv_obj_get_child_count(items.get()) > 0) {
            lv_obj_update_layout(object);
            const bool probed = empty && model.size() > 1 && lv_obj_get_child_count(items.get()) == 1;
            updateAgain = updateAgain || items.getItemExtend() > 1 || probed;
        }
    } while (updateAgain);
}

// Scrolls by the least distance that brings the item into view, and not at all if it is fully
// visible or its key is unknown. With extent 40, viewport 200 and scroll 0, position 10 spans 400
// to 440, so the target is 440 - 200 = 240. An item before the view is aligned with its start
// instead.
template <typename T>
void BasicList<T>::State::scrollTo(const T& key) {
    const std::optional<uint64_t> position = model.positionOf(key);
    if (!position || !pane) {
        return;
    }
    // Extent, viewport and scroll offset are all read from laid-out coordinates, so pending
    // changes must be applied first.
    lv_obj_update_layout(object);
    BasicVisibleListItems<T> items(BasicListPane<T>(pane).ensureState()->visibleItems);
    const int64_t extent = items.getItemExtend();
    const bool horizontal = isHorizontal(axis);
    const int64_t viewport =
        horizontal ? lv_obj_get_content_width(object) : lv_obj_get_content_height(object);
    const int64_t scroll = horizontal ? lv_obj_get_scroll_left(object) : lv_obj_get_scroll_top(object);
    const int64_t start = int64_t(*position) * extent;
    int64_t target = scroll;
    if (start < scroll) {
        target = start;
    } else if (start + extent > scroll + viewport) {
        target = scroll + (start + extent) - (scroll + viewport);
    } else {
        return;
    }
    if (horizontal) {
        // Without animation the offset changes at once, and the resulting scroll event makes the
        // list build the rows there.
        lv_obj_scroll_to_x(object, clampCoord(target), LV_ANIM_OFF);
    } else {
        lv_obj_scroll_to_y(object, clampCoord(target), LV_ANIM_OFF);
    }
}

// The state must exist before the callbacks are added, because they receive its address. The
// registrations are kept so that the state's destructor can take them off again.
template <typename T>
void BasicList<T>::init(Axis axis) const {
    lv_obj_add_flag(get(), LV_OBJ_FLAG_SCROLLABLE);
    State& state = makeState(axis);
    state.registrations[0] = lv_obj_add_event_cb(get(), onListChanged, LV_EVENT_SCROLL, &state);
    state.registrations[1] = lv_obj_add_event_cb(get(), onListChanged, LV_EVENT_SIZE_CHANGED, &state);
}

// Returns an existing state untouched, so a second call adds no second pane. The pane is attached
// after the state is stored; until then updates stop at their null check.
template <typename T>
typename BasicList<T>::State& BasicList<T>::makeState(Axis axis) const {
    if (State* existing = ensureState()) {
        return *existing;
    }
    lv_obj_t* object = get();
    State& state = ensureDataForKeyExistsOwning<State>(kListState, [&] { return new State(object, axis); });
    state.pane = BasicListPane<T>::create(*this, axis).get();
    return state;
}

template <typename T>
typename BasicList<T>::State* BasicList<T>::ensureState() const {
    return getData<State>(kListState);
}

// Called by LVGL on scroll and size changes. The update can throw when no container is free, so it
// goes through guarded rather than straight from the event callback.
template <typename T>
void BasicList<T>::onListChanged(lv_event_t* event) {
    auto* state = static_cast<State*>(lv_event_get_user_data(event));
    if (!state) {
        return;
    }
    Detail::guarded("List update", [&] { state->bruteForceUpdate(); });
}

// Without a list state, for example after a clear, the builder is dropped without effect.
template <typename T>
void BasicList<T>::ItemBuilder::operator<<(ListItemBuilder<T> builder) const {
    if (State* state = list->ensureState()) {
        state->setItemBuilder(std::move(builder));
    }
}

// The computation holds the object and looks the state up on each run, because a clear can destroy
// a state while the object lives on. The key is evaluated before that lookup, so it is read even
// when there is no state.
template <typename T>
void BasicList<T>::ScrollTo::operator<<(std::function<T()> key) const {
    lv_obj_t* object = list->get();
    list->attachComputation([object, key = std::move(key)] {
        const T value = key();
        if (State* state = BasicList<T>(object).ensureState()) {
            state->scrollTo(value);
        }
    });
}

// Each run replaces the whole model with one of n index keys and updates the list; rows whose
// index is still in the window keep their content.
void ListByIndex::Size::operator<<(std::function<uint64_t()> count) const {
    lv_obj_t* object = list->get();
    list->attachComputation([object, count = std::move(count)] {
        const uint64_t n = count();
        if (State* state = BasicList<unsigned long>(object).ensureState()) {
            state->setModel(ListModel<unsigned long>{n});
        }
    });
}

void ListByIndex::EmptyBuilder::operator<<(ListEmptyBuilder builder) const {
    if (State* state = list->ensureState()) {
        state->setEmptyBuilder(std::move(builder));
    }
}

// The template bodies are in this source file, so other sources can link only against the key
// types listed here. A new key type needs all four lines.
template class BasicListItemContainer<unsigned long>;
template class BasicListItemContainer<std::string>;
template class BasicVisibleListItems<unsigned long>;
template class BasicVisibleListItems<std::string>;
template class BasicListPane<unsigned long>;
template class BasicListPane<std::string>;
template class BasicList<unsigned long>;
template class BasicList<std::string>;

}  // namespace Compose
