#pragma once

#include "reactive/detail/PtrTable.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Reactive {

class Computation;
class ComputationsImpl;
class LazyComputation;
template <typename T>
class Latch;

namespace Detail {
class VarBase;

// The computation whose callback runs on this thread, null when none does. Exposed so that reads
// outside any computation stay an inline load and a branch.
extern constinit thread_local Computation* tl_currentComputation;
}  // namespace Detail

// Owner of computations: told when one of them has become invalid.
class Invalidateable {
public:
    virtual ~Invalidateable() = default;
    virtual void invalidate(Computation* computation) = 0;
    // Brings the values this owner derives up to date.
    virtual void resolveDirtynessDownstream() = 0;
};

// What a deferral scope can schedule.
class Deferrable {
public:
    virtual ~Deferrable() = default;
    // The computation that should run next: `computation` when it is given and no dirty computation
    // of this object has a lower depth, otherwise the lowest dirty one (null when nothing is dirty).
    virtual Computation* getLowest(Computation* computation = nullptr) const = 0;
    virtual void doDeferred(Computation* computation) = 0;
    virtual void clear() = 0;
};

// One tracked run of a callback: the values it read and its depth (1 when created outside any
// computation, else one more than the creating computation). Not run by construction.
class Computation {
public:
    Computation(Invalidateable& owner, std::function<void()> callback, std::uint32_t depth);
    Computation(Invalidateable& owner, std::function<void()> callback);
    ~Computation();
    Computation(const Computation&) = delete;
    Computation& operator=(const Computation&) = delete;

    // Runs the callback as this thread's running computation. Exceptions are discarded.
    void execute();
    void invalidate();
    static Computation* getCurrentComputation() noexcept { return Detail::tl_currentComputation; }
    std::function<void()>& expropriateCallback() noexcept { return m_callback; }
    void registerVar(const Detail::VarBase* var);
    // Forgets the value and invalidates this computation: how the death of a value re-runs its readers.
    void unregisterVar(const Detail::VarBase* var);
    // Brings every latch this computation read up to date, inside a deferral scope of its own.
    void resolveDirtynessDownstream();
    std::uint32_t getDepth() const noexcept { return m_depth; }
    // Runs the callback with no running computation, so its reads record nothing. Exceptions reach
    // the caller; an empty callback raises std::bad_function_call.
    static void untracked(std::function<void()> callback);

private:
    friend class ComputationsImpl;
    friend class LazyComputation;
    friend class Detail::VarBase;
    template <typename>
    friend class Latch;

    // Turns this computation into a fresh one with the same callback: it forgets every value it
    // read. Re-runs reuse the object instead of allocating a new one; the next `execute` collects
    // the dependencies anew.
    void forgetDependencies();

    Detail::PtrTable<const Detail::VarBase> m_readSet;
    Invalidateable& m_owner;
    std::function<void()> m_callback;
    std::uint32_t m_depth;
    bool m_inDirtySet = false;  // kept by the owning set, so one computation is dirty at most once
};

namespace Detail {
struct CurrentComputationRestore {
    Computation* saved;
    ~CurrentComputationRestore() { tl_currentComputation = saved; }
};
}  // namespace Detail

// Calls `f` with no running computation and returns its result; reads inside record nothing.
// Lighter than Computation::untracked (no std::function) and hands back the value:
//   auto n = Reactive::untracked([&] { return count.get(); });
template <typename F>
decltype(auto) untracked(F&& f) {
    Detail::CurrentComputationRestore restore{Detail::tl_currentComputation};
    Detail::tl_currentComputation = nullptr;
    return std::forward<F>(f)();
}

}  // namespace Reactive
