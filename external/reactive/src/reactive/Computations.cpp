#include "reactive/Computations.h"

#include "reactive/Deferrer.h"

#include <algorithm>

namespace Reactive {

namespace {
// Orders the dirty heap so that its front is the lowest (depth, address) pair.
struct LaterThan {
    bool operator()(const auto& a, const auto& b) const {
        if (a.depth != b.depth)
            return a.depth > b.depth;
        return std::less<const Computation*>{}(b.computation, a.computation);
    }
};
constexpr LaterThan laterThan;
}  // namespace

ComputationsImpl::~ComputationsImpl() {
    clear();
}

void ComputationsImpl::add(std::unique_ptr<Computation> computation) {
    Computation* raw = computation.get();
    if (!raw)
        return;
    m_computations.insert(raw);
    computation.release();
    raw->execute();
}

void ComputationsImpl::add(std::function<void()> callback) {
    add(std::make_unique<Computation>(*this, std::move(callback)));
}

void ComputationsImpl::add(std::function<void()> callback, std::uint32_t depth) {
    add(std::make_unique<Computation>(*this, std::move(callback), depth));
}

void ComputationsImpl::invalidate(Computation* computation) {
    if (computation->m_inDirtySet)
        return;
    const bool wasClean = m_dirty.empty();
    // Before recording anything, so that a set not owned by a shared pointer throws
    // std::bad_weak_ptr without leaving a dirty entry that nobody would run.
    if (wasClean && m_self.expired())
        m_self = std::shared_ptr<Deferrable>(shared_from_this());
    computation->m_inDirtySet = true;
    m_dirty.push_back({computation->getDepth(), computation});
    std::push_heap(m_dirty.begin(), m_dirty.end(), laterThan);
    if (wasClean)
        Deferrer::schedule(m_self);
}

void ComputationsImpl::clear() {
    m_dirty.clear();
    // Take the table over first: destroying a computation destroys its callback, which may reach
    // back into this set.
    Detail::PtrTable<Computation> doomed(std::move(m_computations));
    for (std::uint32_t i = 0; i < doomed.capacity(); ++i) {
        if (Computation* computation = doomed.slotAt(i).key) {
            doomed.slotAt(i).key = nullptr;
            delete computation;
        }
    }
}

Computation* ComputationsImpl::getLowest(Computation* computation) const {
    if (m_dirty.empty())
        return computation;
    const DirtyEntry& lowest = m_dirty.front();
    if (computation && lowest.depth >= computation->getDepth())
        return computation;
    return lowest.computation;
}

void ComputationsImpl::doDeferred(Computation* computation) {
    // The scope hands back the front entry; any other one is found by its address alone, so a
    // computation that is gone is never dereferenced.
    if (!m_dirty.empty() && m_dirty.front().computation == computation) {
        std::pop_heap(m_dirty.begin(), m_dirty.end(), laterThan);
        m_dirty.pop_back();
    } else {
        auto it = std::find_if(m_dirty.begin(), m_dirty.end(),
                               [computation](const DirtyEntry& e) { return e.computation == computation; });
        if (it != m_dirty.end()) {
            m_dirty.erase(it);
            std::make_heap(m_dirty.begin(), m_dirty.end(), laterThan);
        }
    }
    if (!m_computations.contains(computation))
        return;
    // Same callback, same depth, dependencies collected anew: the old run is thrown away in place.
    computation->m_inDirtySet = false;
    computation->forgetDependencies();
    computation->execute();
}

Computations::Computations() : m_impl(std::make_shared<ComputationsImpl>()) {}

Computations::~Computations() {
    m_impl->clear();
}

void Computations::add(std::function<void()> callback) const {
    m_impl->add(std::move(callback));
}

void Computations::add(std::function<void()> callback, std::uint32_t depth) const {
    m_impl->add(std::move(callback), depth);
}

}  // namespace Reactive
