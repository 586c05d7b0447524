#include "compose/widgets/Application.h"

#include "compose/widgets/CustomDrawingElement.h"

#include <glibmm/main.h>
#include <reactive/Reactive.h>
#include <tools/Log.h>

#include <chrono>
#include <memory>

namespace Compose {

namespace {

// The deferral scope of the tick that is running; empty between ticks.
std::unique_ptr<Reactive::Deferrer> s_deferrer;
// Opened after the loop ends and never closed.
Reactive::Deferrer* s_teardownScope = nullptr;
lv_theme_t s_theme{};

void closeTickScope() {
    std::unique_ptr<Reactive::Deferrer> scope = std::move(s_deferrer);
    scope.reset();  // re-runs what the pass invalidated
}

void onRefreshStart(lv_event_t*) {
    try {
        closeTickScope();
        // What changed since the last refresh is painted once, before the layout and the drawing.
        paintStaleCanvases();
    } catch (...) {
        Tools::Log::error("Refresh start failed");
    }
}

void applyScrollbarTheme(lv_theme_t*, lv_obj_t* object) {
    static lv_style_t scrollbar = [] {
        lv_style_t style;
        lv_style_init(&style);
        lv_style_set_bg_color(&style, lv_palette_darken(LV_PALETTE_GREY, 2));
        lv_style_set_bg_opa(&style, LV_OPA_40);
        lv_style_set_radius(&style, LV_RADIUS_CIRCLE);
        lv_style_set_pad_left(&style, 7);
        lv_style_set_pad_right(&style, 7);
        lv_style_set_pad_top(&style, 7);
        lv_style_set_pad_bottom(&style, 7);
        lv_style_set_width(&style, 5);
        return style;
    }();
    lv_obj_add_style(object, &scrollbar, LV_PART_SCROLLBAR);
}

}  // namespace

Application::Application(Rect rect, Rotation rotation, std::string device, TouchInput input)
    : m_rect(rect), m_rotation(rotation), m_device(std::move(device)), m_input(std::move(input)) {
    lv_init();
    lv_fs_posix_init();
}

void Application::tick(uint32_t elapsedMs) {
    lv_tick_inc(elapsedMs);
    {
        auto fresh = std::make_unique<Reactive::Deferrer>();
        std::swap(fresh, s_deferrer);
        fresh.reset();  // a scope left over from an earlier tick closes behind the new one
    }
    lv_timer_handler();
    closeTickScope();
}

void Application::attachDisplay(lv_display_t* display) {
    lv_display_add_event_cb(display, onRefreshStart, LV_EVENT_REFR_START, nullptr);
    s_theme.apply_cb = applyScrollbarTheme;
    lv_display_set_theme(display, &s_theme);
}

void Application::runBlocking(const std::function<void(Window&)>& build) const {
    auto window = std::make_unique<Window>(m_rect, m_rotation, m_device, m_input);
    attachDisplay(window->display());
    auto computations = std::make_unique<Reactive::Computations>();
    computations->add([&build, &window] { build(*window); });

    using Clock = std::chrono::system_clock;
    Clock::time_point previous = Clock::now();
    Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
    Glib::signal_timeout().connect(
        [loop, &previous]() {
            try {
                Clock::time_point now = Clock::now();
                auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - previous).count();
                previous = now;
                tick(uint32_t(std::max<int64_t>(elapsed, 0)));
            } catch (const std::exception& e) {
                Tools::Log::error("UI tick failed:", e.what());
            } catch (...) {
                Tools::Log::error("UI tick failed");
            }
            if (!lv_display_get_next(nullptr)) {
                loop->quit();
                return false;
            }
            return true;
        },
        16);
    loop->run();

    // Teardown must not re-run anything: this scope stays open for the rest of the process.
    if (!s_teardownScope) {
        s_teardownScope = new Reactive::Deferrer();
    }
    loop.reset();
    computations.reset();
    window.reset();
}

}  // namespace Compose
