#pragma once

#include "reactive/Computation.h"
#include "reactive/Deferrer.h"
#include "reactive/Var.h"

#include <memory>
#include <utility>

namespace Reactive {

// A memoised derived value, observable like a Var. The function given to the first `doLatch` is
// kept and evaluated then; afterwards it is re-evaluated only after one of the values it read has
// changed: at the next read, or when the deferral scope reaches the latch, whichever is first.
// Readers are re-run only when the result compares unequal to the previous one.
// T must be default-constructible and equality-comparable.
template <typename T>
class Latch : public Invalidateable {
public:
    class LatchVar : public Var<T> {
    public:
        explicit LatchVar(Latch* latch) : Var<T>(), m_latch(latch) {}
        void resolveDirtynessDownstream() override { m_latch->bringUpToDate(); }

    private:
        Latch* m_latch;
    };

    class _Deferrable : public Deferrable {
    public:
        explicit _Deferrable(Latch* latch) noexcept : m_latch(latch) {}

        Computation* getLowest(Computation* computation = nullptr) const override {
            if (m_disposed)
                return computation;
            if (!m_latch->m_dirty) {
                m_latch->resolveDirtynessDownstream();
                if (!m_latch->m_dirty)
                    return computation;
            }
            Computation* own = m_latch->m_computation.get();
            if (computation && (!own || own->getDepth() >= computation->getDepth()))
                return computation;
            return own;
        }
        void doDeferred(Computation*) override {
            if (!m_disposed)
                m_latch->bringUpToDate();
        }
        void clear() override { m_disposed = true; }

    private:
        friend class Latch;
        Latch* m_latch;
        bool m_disposed = false;
    };

    Latch() : m_deferrable(std::make_shared<_Deferrable>(this)), m_value(this) {}
    ~Latch() override {
        Deferrer::remove(m_deferrable);
        m_deferrable->clear();
        m_computation.reset();
        // The cached value dies next (its readers re-run), then the deferrable.
    }
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    // The read: brings the latch up to date and returns the cached result, recording the running
    // computation as a reader. `f` is used only by the first call; later calls re-run that copy.
    template <typename F>
    const T& doLatch(const F& f) {
        if (!m_computation)
            m_computation = std::make_unique<Computation>(*this, [this, f]() { m_value.set(T(f())); });
        bringUpToDate();
        return m_value.get();
    }

    void invalidate(Computation*) override {
        if (m_deferrable->m_disposed)
            return;
        m_dirty = true;
        Deferrer::schedule(std::weak_ptr<Deferrable>(m_deferrable));
    }

    void resolveDirtynessDownstream() override {
        if (m_computation)
            m_computation->resolveDirtynessDownstream();
    }

private:
    void bringUpToDate() {
        if (!m_dirty) {
            if (!m_computation)
                return;
            // Upstream latches whose result changes invalidate us here, which sets m_dirty.
            m_computation->resolveDirtynessDownstream();
            if (!m_dirty)
                return;
        }
        m_dirty = false;
        recompute();
    }

    void recompute() {
        if (!m_computation)
            return;
        // A fresh run with the depth of whoever brings the latch up to date now.
        Computation* running = Computation::getCurrentComputation();
        m_computation->m_depth = running ? running->getDepth() + 1 : 1;
        m_computation->forgetDependencies();
        m_computation->execute();
    }

    std::shared_ptr<_Deferrable> m_deferrable;
    std::unique_ptr<Computation> m_computation;
    LatchVar m_value;
    bool m_dirty = true;
};

}  // namespace Reactive
