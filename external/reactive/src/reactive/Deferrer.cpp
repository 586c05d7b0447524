#include "reactive/Deferrer.h"

#include "reactive/Computation.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Reactive {

namespace {

constinit thread_local Deferrer* tl_activeDeferrer = nullptr;

struct QueueEntry {
    std::uint32_t depth;
    std::size_t index;
};

// Keyed on depth alone: the front of the heap is an entry of the lowest depth.
constexpr auto deeperThan = [](const QueueEntry& a, const QueueEntry& b) { return a.depth > b.depth; };

using PendingList = std::vector<std::weak_ptr<Deferrable>>;
using RunQueue = std::vector<QueueEntry>;

// Every re-run settles in a scope of its own, so closing scopes is frequent and nests; recycling
// the lists keeps a steady-state propagation free of allocations. Lists that grew large are not
// kept, so one huge burst does not pin its memory.
template <typename List>
class Recycler {
public:
    List take() {
        if (s_gone || m_free.empty())
            return List();
        List list = std::move(m_free.back());
        m_free.pop_back();
        return list;
    }
    void give(List&& list) {
        list.clear();
        if (s_gone || list.capacity() == 0 || list.capacity() > kMaxKeptCapacity || m_free.size() >= kMaxKept)
            return;
        m_free.push_back(std::move(list));
    }
    ~Recycler() { s_gone = true; }

private:
    // Deep enough for long chains of re-runs, each settling in a nested scope.
    static constexpr std::size_t kMaxKept = 128;
    static constexpr std::size_t kMaxKeptCapacity = 1024;
    // Scopes closed during thread exit, after this recycler died, fall back to plain lists.
    static constinit thread_local bool s_gone;
    std::vector<List> m_free;
};
template <typename List>
constinit thread_local bool Recycler<List>::s_gone = false;

thread_local Recycler<PendingList> tl_pendingLists;
thread_local Recycler<RunQueue> tl_runQueues;

}  // namespace

Deferrer::Deferrer() noexcept {
    if (!tl_activeDeferrer)
        tl_activeDeferrer = this;
}

bool Deferrer::isActive() const noexcept {
    return tl_activeDeferrer == this;
}

void Deferrer::add(std::shared_ptr<Deferrable> deferrable) {
    Deferrer* active = tl_activeDeferrer;
    if (!active) {
        if (Computation* lowest = deferrable->getLowest(nullptr))
            deferrable->doDeferred(lowest);
        return;
    }
    if (active->m_pending.capacity() == 0)
        active->m_pending = tl_pendingLists.take();
    active->m_pending.emplace_back(deferrable);
}

void Deferrer::schedule(std::weak_ptr<Deferrable> deferrable) {
    Deferrer* active = tl_activeDeferrer;
    if (!active) {
        if (const std::shared_ptr<Deferrable> object = deferrable.lock()) {
            if (Computation* lowest = object->getLowest(nullptr))
                object->doDeferred(lowest);
        }
        return;
    }
    if (active->m_pending.capacity() == 0)
        active->m_pending = tl_pendingLists.take();
    active->m_pending.push_back(std::move(deferrable));
}

void Deferrer::remove(const std::shared_ptr<Deferrable>& deferrable) {
    Deferrer* active = tl_activeDeferrer;
    if (!active)
        return;
    if (!deferrable)
        return;
    // Sharing the control block of a living object means being that object; comparing owners
    // needs no reference counting, which matters when a teardown destroys many listed latches.
    std::erase_if(active->m_pending, [&](const std::weak_ptr<Deferrable>& entry) {
        return !entry.owner_before(deferrable) && !deferrable.owner_before(entry);
    });
}

Deferrer::~Deferrer() {
    if (tl_activeDeferrer != this)
        return;
    tl_activeDeferrer = nullptr;
    // From here a scope opened on this thread becomes active itself.
    PendingList pending = std::move(m_pending);
    if (pending.empty()) {
        tl_pendingLists.give(std::move(pending));
        return;
    }
    RunQueue queue = tl_runQueues.take();
    auto enqueue = [&](std::size_t index, const Deferrable& object) {
        if (Computation* lowest = object.getLowest(nullptr)) {
            queue.push_back({lowest->getDepth(), index});
            std::push_heap(queue.begin(), queue.end(), deeperThan);
        }
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (const std::shared_ptr<Deferrable> object = pending[i].lock())
            enqueue(i, *object);
    }
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), deeperThan);
        const QueueEntry entry = queue.back();
        queue.pop_back();
        // Held for the re-run: if its owner is destroyed meanwhile, it is cleared, not freed under us.
        const std::shared_ptr<Deferrable> object = pending[entry.index].lock();
        if (!object)
            continue;
        Computation* lowest = object->getLowest(nullptr);
        if (!lowest)
            continue;
        const std::uint32_t depth = lowest->getDepth();
        if (depth != entry.depth) {
            queue.push_back({depth, entry.index});
            std::push_heap(queue.begin(), queue.end(), deeperThan);
            continue;
        }
        {
            Deferrer settle;
            object->doDeferred(lowest);
        }
        // The object may hold further dirty computations.
        enqueue(entry.index, *object);
    }
    tl_runQueues.give(std::move(queue));
    tl_pendingLists.give(std::move(pending));
}

}  // namespace Reactive
