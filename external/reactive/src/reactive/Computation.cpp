#include "reactive/Computation.h"

#include "reactive/Deferrer.h"
#include "reactive/VarBase.h"

#include <contract/Contract.h>

namespace Reactive {

namespace Detail {
constinit thread_local Computation* tl_currentComputation = nullptr;
}  // namespace Detail

using Detail::tl_currentComputation;

Computation::Computation(Invalidateable& owner, std::function<void()> callback, std::uint32_t depth)
    : m_owner(owner), m_callback(std::move(callback)), m_depth(depth) {}

Computation::Computation(Invalidateable& owner, std::function<void()> callback)
    : Computation(owner, std::move(callback),
                  tl_currentComputation ? tl_currentComputation->m_depth + 1 : 1) {}

Computation::~Computation() {
    // A callback must not destroy its own computation, e.g. by destroying the set that owns it.
    TAVREL_CHECK(tl_currentComputation != this);
    forgetDependencies();
}

void Computation::forgetDependencies() {
    for (std::uint32_t i = 0, n = m_readSet.capacity(); i < n; ++i) {
        if (const Detail::VarBase* var = m_readSet.slotAt(i).key)
            var->unregisterComputation(this);
    }
    m_readSet.clear();
}

void Computation::execute() {
    Detail::CurrentComputationRestore restore{tl_currentComputation};
    tl_currentComputation = this;
    try {
        m_callback();
    } catch (...) {
        // Discarded on purpose: one failing binding must not stop the propagation of the others.
    }
    // Nothing of this object is touched after the callback: it may have re-run this very
    // computation in place, or torn down objects around it.
}

void Computation::invalidate() {
    m_owner.invalidate(this);
}

void Computation::registerVar(const Detail::VarBase* var) {
    m_readSet.insert(var);
}

void Computation::unregisterVar(const Detail::VarBase* var) {
    m_readSet.erase(var);
    invalidate();
}

void Computation::resolveDirtynessDownstream() {
    Deferrer scope;
    // Walk by slot index and re-read the table each step: bringing a latch up to date may change
    // tables, and resolving twice or missing a latch the scope has scheduled anyway is harmless.
    for (std::uint32_t i = 0; i < m_readSet.capacity(); ++i) {
        if (const Detail::VarBase* var = m_readSet.slotAt(i).key)
            const_cast<Detail::VarBase*>(var)->resolveDirtynessDownstream();
    }
}

void Computation::untracked(std::function<void()> callback) {
    Detail::CurrentComputationRestore restore{tl_currentComputation};
    tl_currentComputation = nullptr;
    callback();
}

}  // namespace Reactive
