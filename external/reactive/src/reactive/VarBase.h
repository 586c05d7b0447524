#pragma once

#include "reactive/Computation.h"

#include <cstdint>

namespace Reactive::Detail {

enum class ComputationLifeCycleState : std::uint8_t { alive = 0, dead = 1 };

// Untyped base of every observable value: the table of computations that read it.
class VarBase {
public:
    VarBase() noexcept = default;
    // A copy is a new value: it starts without dependents.
    VarBase(const VarBase&) noexcept {}
    VarBase& operator=(const VarBase&) = delete;
    // Re-runs every computation that read this value.
    virtual ~VarBase();

    // Overridden by the cached value of a latch to bring that latch up to date.
    virtual void resolveDirtynessDownstream();

    // Records the running computation, if any, as a dependent.
    void onReadAccess() const {
        if (Computation* running = tl_currentComputation)
            trackRead(running);
    }
    // Called after the value changed: invalidates the dependents. Free when nothing depends on it.
    void onWriteAccess() const {
        if (!m_computations.empty())
            notifyDependents();
    }
    void unregisterComputation(Computation* computation) const;

    bool hasDependents() const noexcept { return !m_computations.empty(); }

private:
    void trackRead(Computation* running) const;
    void notifyDependents() const;

    mutable PtrTable<Computation, ComputationLifeCycleState> m_computations;
    mutable bool m_computationsLocked = false;
    mutable bool m_hasDead = false;
};

}  // namespace Reactive::Detail
