#pragma once

#include "reactive/Computation.h"

#include <functional>

namespace Reactive {

// A tracked callback that runs only when its owner asks. A change of a value it read does not
// re-run it: the computation turns stale and calls `onStale`, once until the next `run`. For a
// callback that reads a great many values and whose result is wanted far less often than they
// change, such as a saver's whole document: re-run at every change, it would read them all and
// record every read anew each time.
//
//   Reactive::LazyComputation document([&] { text = build(); }, [&] { timer.arm(); });
//   ...                                  // later, when the timer fires:
//   document.run();                      // reads everything again, and tracks it
//
// `onStale` is called inside the notification of the value that changed (or died), while that
// value's readers are being walked: it must not read reactive values nor run this computation. It
// may arm a timer or set a flag. It is not called for the first run, which is owed from the start.
// Main thread only, as every reactive object.
class LazyComputation final : private Invalidateable {
public:
    LazyComputation(std::function<void()> callback, std::function<void()> onStale);
    ~LazyComputation() override = default;
    LazyComputation(const LazyComputation&) = delete;
    LazyComputation& operator=(const LazyComputation&) = delete;

    // Forgets what the last run read, then runs the callback and records what it reads. The mark
    // is cleared first, so a change during the run makes it stale again. Exceptions of the callback
    // are discarded, as for every computation; the callback that must know catches its own. Not
    // from inside the callback itself.
    void run();
    // True before the first run, and from a change of a value the last run read until the next run.
    bool isStale() const noexcept { return m_stale; }

private:
    void invalidate(Computation* computation) override;
    void resolveDirtynessDownstream() override {}

    std::function<void()> m_onStale;
    bool m_stale = true;
    // Last: it forgets its values first when this object dies.
    Computation m_computation;
};

}  // namespace Reactive
