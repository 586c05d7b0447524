#include "support/LoopSpan.h"

#include "support/MainLoop.h"

#include <glib.h>

namespace TestSupport {

bool holdsAfterLoopSpan(const std::function<bool()>& predicate, std::chrono::milliseconds span) {
    struct State {
        const std::function<bool()>* predicate;
        guint span;
        GSource* check = nullptr;
        int held = -1;
    } state{&predicate, guint(span.count())};
    // Once nothing of default priority is ready, the span starts; its end is a timer of low
    // priority, so a source of default priority that is due by then, though the loop finds both
    // due at once, runs before it.
    GSource* start = g_timeout_source_new(0);
    g_source_set_priority(start, G_PRIORITY_LOW);
    g_source_set_callback(
        start,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            s->check = g_timeout_source_new(s->span);
            g_source_set_priority(s->check, G_PRIORITY_LOW);
            g_source_set_callback(
                s->check,
                [](gpointer data) -> gboolean {
                    auto* s = static_cast<State*>(data);
                    s->held = (*s->predicate)() ? 1 : 0;
                    return G_SOURCE_REMOVE;
                },
                s, nullptr);
            g_source_attach(s->check, nullptr);
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(start, nullptr);
    runMainLoopUntil([&] { return state.held >= 0; }, span + std::chrono::seconds(60));
    for (GSource* source : {start, state.check}) {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
    return state.held == 1;
}

}  // namespace TestSupport
