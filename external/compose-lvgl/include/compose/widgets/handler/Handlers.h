// Click, touch and timer handlers. Each installs its registration as per-object data, so it lives
// and dies with the LVGL object (and is dropped by Widget::clear), whatever becomes of the handle.
#pragma once

#include "compose/widgets/BaseWidget.h"
#include "compose/widgets/Modifiers.h"

#include <contract/Contract.h>

#include <functional>
#include <type_traits>
#include <unordered_map>

namespace Compose {

// The driver data of the window's multi-touch pointer devices starts with these members.
inline constexpr uint32_t TOUCH_INPUT_TAG = 0x54494E44;
struct TouchInputHeader {
    uint32_t tag;
    int32_t reportedId;
    size_t* activeCount;
};
// The header of a multi-touch device's driver data; null for any other input device.
const TouchInputHeader* touchInputHeader(lv_indev_t* indev);

namespace Detail {
void onClicked(lv_event_t* event);
}

template <lv_event_code_t Code>
class EventHandler {
public:
    struct EventData {
        lv_obj_t* object = nullptr;
        std::function<bool(Position)> callback;
        lv_event_dsc_t* descriptor = nullptr;

        ~EventData() {
            if (descriptor && lv_obj_is_valid(object)) {
                lv_obj_remove_event_dsc(object, descriptor);
            }
        }
    };

    EventHandler(const char* key, const BaseWidget& widget) : m_key(key), m_widget(widget) {}

    // One click callback per object; it returns true when it consumed the click, which stops the
    // event from reaching the ancestors' callbacks.
    void operator<<(const std::function<bool(Position)>& callback) const requires(Code == LV_EVENT_CLICKED) {
        const BaseWidget& self = m_widget;
        TAVREL_CHECK(!self.getData<EventData>(m_key));
        lv_obj_t* object = self.get();
        auto& data = self.ensureDataForKeyExistsOwning<EventData>(m_key);
        data.object = object;
        data.callback = callback;
        data.descriptor = lv_obj_add_event_cb(object, Detail::onClicked, LV_EVENT_CLICKED, &data);
        lv_obj_add_flag(object, LV_OBJ_FLAG_CLICKABLE);
    }

    const char* key() const { return m_key; }

private:
    const char* m_key;
    const BaseWidget& m_widget;
};

using ClickHandler = EventHandler<LV_EVENT_CLICKED>;

// Every finger separately, keyed by its tracking id; only the window's multi-touch devices count.
class Touch {
public:
    using Callback = std::function<void(unsigned, Position, unsigned long)>;

private:
    const BaseWidget& m_widget;
    Callback m_begin;
    Callback m_update;
    Callback m_end;

public:
    template <Callback Touch::*Member>
    struct Setter {
        Touch* touch;
        template <typename F>
        void operator<<(F&& f) const {
            touch->*Member = makeCallback(std::forward<F>(f));
        }
    };
    using Begin = Setter<&Touch::m_begin>;
    using Update = Setter<&Touch::m_update>;
    using End = Setter<&Touch::m_end>;

    struct Data {
        lv_obj_t* object = nullptr;
        Callback begin, update, end;
        std::unordered_map<unsigned, Position> touches;
        lv_event_dsc_t* descriptors[5] = {};

        ~Data();
    };

    explicit Touch(const BaseWidget& widget);
    Touch(const BaseWidget& widget, const Touch& other);
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

    // Runs setup (which sets the callbacks through begin, update and end), then registers them once.
    void operator<<(const std::function<void(Touch*)>& setup);

    // f takes the position alone, or the id, the position and the number of fingers down.
    template <typename F>
    static Callback makeCallback(F&& f) {
        if constexpr (std::is_invocable_v<F&, Position>) {
            return
                [f = std::forward<F>(f)](unsigned, Position position, unsigned long) mutable { f(position); };
        } else {
            return Callback(std::forward<F>(f));
        }
    }

    Begin begin{this};
    Update update{this};
    End end{this};
};

// Calls a function every 16 ms while the object lives; the first install wins until clear.
class TimerTick {
public:
    struct TimerData {
        lv_timer_t* timer = nullptr;
        std::function<void()> callback;
        ~TimerData();
    };

    explicit TimerTick(const BaseWidget& widget) : m_widget(widget) {}
    void operator<<(const std::function<void()>& callback) const;

private:
    const BaseWidget& m_widget;
};

}  // namespace Compose
