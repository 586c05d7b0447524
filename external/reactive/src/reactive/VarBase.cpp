#include "reactive/VarBase.h"

#include "reactive/Deferrer.h"

#include <contract/Contract.h>

namespace Reactive::Detail {

using State = ComputationLifeCycleState;

VarBase::~VarBase() {
    // A value must not die during its own notification walk.
    TAVREL_CHECK(!m_computationsLocked);
    if (m_computations.empty())
        return;
    {
        // Collect the readers' re-runs and run them once every reader has forgotten this value, so
        // no re-run can reach the table while it is being taken apart.
        Deferrer scope;
        PtrTable<Computation, State> readers(std::move(m_computations));
        for (std::uint32_t i = 0; i < readers.capacity(); ++i) {
            const auto& slot = readers.slotAt(i);
            if (slot.key && slot.value == State::alive)
                slot.key->unregisterVar(this);
        }
    }
    // A re-run that read this value again (its owner is being torn down outside a deferral scope)
    // must not keep a reference to it once it is gone.
    for (std::uint32_t i = 0; i < m_computations.capacity(); ++i) {
        if (Computation* reader = m_computations.slotAt(i).key)
            reader->m_readSet.erase(this);
    }
}

void VarBase::resolveDirtynessDownstream() {}

void VarBase::trackRead(Computation* running) const {
    // Code that runs during this value's own notification walk must not read it.
    TAVREL_CHECK(!m_computationsLocked);
    if (running->m_readSet.insert(this).second)
        m_computations.insert(running, State::alive).first->value = State::alive;
}

void VarBase::notifyDependents() const {
    Deferrer scope;
    Computation* writer = tl_currentComputation;
    const bool outerWalk = m_computationsLocked;
    m_computationsLocked = true;
    struct Unlock {
        const VarBase& var;
        bool outerWalk;
        ~Unlock() {
            if (outerWalk)
                return;
            if (var.m_hasDead) {
                var.m_computations.eraseIf([](const auto& slot) { return slot.value == State::dead; });
                var.m_hasDead = false;
            }
            var.m_computationsLocked = false;
        }
    } unlock{*this, outerWalk};
    // Nothing inserts while the table is locked (reads stop the program, unregistering only marks),
    // so the slots stay where they are during the walk.
    for (std::uint32_t i = 0, n = m_computations.capacity(); i < n; ++i) {
        const auto& slot = m_computations.slotAt(i);
        if (slot.key && slot.value == State::alive && slot.key != writer)
            slot.key->invalidate();
    }
}

void VarBase::unregisterComputation(Computation* computation) const {
    if (m_computationsLocked) {
        // Erasing would move entries under the walk; mark instead and erase when the walk ends. An
        // unknown computation is not inserted: it would only be erased again at the end.
        if (auto* slot = m_computations.find(computation)) {
            slot->value = State::dead;
            m_hasDead = true;
        }
        return;
    }
    m_computations.erase(computation);
}

}  // namespace Reactive::Detail
