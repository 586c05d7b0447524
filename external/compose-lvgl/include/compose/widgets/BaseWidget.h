// The root of every widget handle: the LVGL object it names and the object's owned data.
//
// A handle owns nothing. Whatever must live as long as the object (its style, computations, input
// registrations, view state) is an entry of a string-keyed map hung in the object's user data and
// freed when LVGL deletes the object.
#pragma once

#include <lvgl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class BaseWidget {
public:
    struct UserDataEntry {
        void* data = nullptr;
        std::function<void(void*)> deleter;

        UserDataEntry() = default;
        UserDataEntry(void* value, std::function<void(void*)> del) : data(value), deleter(std::move(del)) {}
        ~UserDataEntry() {
            if (data && deleter) {
                deleter(data);
            }
        }
        UserDataEntry(const UserDataEntry&) = delete;
        UserDataEntry& operator=(const UserDataEntry&) = delete;
    };

    // Heterogeneous lookup, so a key given as a C string is found without building a string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    using DataMap = std::unordered_map<std::string, std::unique_ptr<UserDataEntry>, KeyHash, std::equal_to<>>;

    explicit BaseWidget(lv_obj_t* object) : m_object(object) {}
    BaseWidget(const BaseWidget&) = default;
    BaseWidget& operator=(const BaseWidget&) = default;
    virtual ~BaseWidget() = default;

    virtual lv_obj_t* get() const { return m_object; }

    template <typename T>
    T& ensureDataForKeyExistsOwning(const char* key) const {
        return ensureDataForKeyExistsOwning<T>(key, [] { return new T(); });
    }

    template <typename T, typename Factory>
    T& ensureDataForKeyExistsOwning(const char* key, Factory&& factory) const {
        DataMap& map = dataMap();
        auto it = map.find(std::string_view(key));
        if (it != map.end() && it->second && it->second->data) {
            return *static_cast<T*>(it->second->data);
        }
        T* value = factory();
        auto entry = std::make_unique<UserDataEntry>(value, [](void* p) { delete static_cast<T*>(p); });
        if (it != map.end()) {
            it->second = std::move(entry);
        } else {
            map.emplace(std::string(key), std::move(entry));
        }
        return *value;
    }

    template <typename T>
    T* getData(const char* key) const {
        DataMap* map = findDataMap();
        if (!map) {
            return nullptr;
        }
        auto it = map->find(std::string_view(key));
        if (it == map->end() || !it->second) {
            return nullptr;
        }
        return static_cast<T*>(it->second->data);
    }

    // Throws std::out_of_range ("unordered_map::at") when the key is missing.
    template <typename T>
    T& getExistingData(const char* key) const {
        DataMap& map = dataMap();
        auto it = map.find(std::string_view(key));
        if (it == map.end()) {
            throw std::out_of_range("unordered_map::at");
        }
        return *static_cast<T*>(it->second->data);
    }

    // Attaches f as a reactive computation of the object: each run makes a fresh handle of type W
    // on it, clears it when W wants that, and calls f with the handle. Ends with the object.
    template <typename W, typename F>
    void doAutorun(F&& f) const;

    // Attaches f as a computation of the object that leaves the object as it is (no handle, no
    // clear): the paint and measure computations of the drawing kinds. Failures are reported as
    // doAutorun reports them.
    template <typename F>
    void attachComputation(F&& f) const;

    // The object's map, created (with its deletion handler) on first use.
    DataMap& dataMap() const;
    DataMap* findDataMap() const;

protected:
    lv_obj_t* m_object;

private:
    static void onDelete(lv_event_t* event);
    void addComputation(std::function<void()> body) const;
};

namespace Compose::Detail {
// The report of a failed widget computation: a generic "resource unavailable" is silent.
void reportComputationFailure(std::exception_ptr error) noexcept;
// Entries that register input callbacks (click handlers, touch, drag, drag and drop, timers). They
// are destroyed before the object's other entries, so no callback they hold (nor a drag they end)
// runs against view state that is already gone.
bool isInputRegistrationKey(std::string_view key);
// Destroys the entries, the input registrations first.
void destroyEntries(std::vector<std::pair<std::string, std::unique_ptr<BaseWidget::UserDataEntry>>>& entries);
}  // namespace Compose::Detail

template <typename W, typename F>
void BaseWidget::doAutorun(F&& f) const {
    lv_obj_t* object = get();
    addComputation([object, f = std::forward<F>(f)]() {
        try {
            W widget(object);
            if (widget.shouldClearBeforeAutorunCompose()) {
                widget.clear();
            }
            f(widget);
        } catch (...) {
            Compose::Detail::reportComputationFailure(std::current_exception());
        }
    });
}

template <typename F>
void BaseWidget::attachComputation(F&& f) const {
    addComputation([f = std::forward<F>(f)]() mutable {
        try {
            f();
        } catch (...) {
            Compose::Detail::reportComputationFailure(std::current_exception());
        }
    });
}

namespace Compose {

// `widget << [](Row& row) { ... };` rebuilds the widget whenever what the function read changes.
template <typename W, typename F>
requires std::is_base_of_v<BaseWidget, std::remove_cvref_t<W>> && std::is_invocable_v < F&,
    std::remove_cvref_t<W>
& > void operator<<(W&& widget, F f) {
    widget.template doAutorun<std::remove_cvref_t<W>>(std::move(f));
}

}  // namespace Compose
