#pragma once

#include <memory>
#include <vector>

namespace Reactive {

class Deferrable;

// A scope that batches re-runs. The first scope opened on a thread (while none is active) is the
// active one: it collects invalidated work, and when it closes re-runs it lowest depth first until
// nothing is dirty, settling each re-run in a nested scope of its own. A scope opened while another
// is active stays inactive for its whole life and closes without effect. Without an active scope
// an invalidation re-runs at once. Must be closed on the thread that opened it.
class Deferrer {
public:
    Deferrer() noexcept;
    ~Deferrer();
    Deferrer(const Deferrer&) = delete;
    Deferrer& operator=(const Deferrer&) = delete;

    static void add(std::shared_ptr<Deferrable> deferrable);
    // As add, for a caller that keeps a weak reference to itself: listing it then costs one
    // reference count instead of three. An expired reference is ignored.
    static void schedule(std::weak_ptr<Deferrable> deferrable);
    static void remove(const std::shared_ptr<Deferrable>& deferrable);
    const std::vector<std::weak_ptr<Deferrable>>& getPending() const noexcept { return m_pending; }

    // True when this scope collects (it was opened while no other scope was active).
    bool isActive() const noexcept;

private:
    std::vector<std::weak_ptr<Deferrable>> m_pending;
};

}  // namespace Reactive
