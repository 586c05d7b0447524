#pragma once

#include "reactive/Computation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Reactive {

// The computations one object owns and the ones among them waiting for a re-run.
class ComputationsImpl : public std::enable_shared_from_this<ComputationsImpl>,
                         public Invalidateable,
                         public Deferrable {
public:
    ComputationsImpl() = default;
    ~ComputationsImpl() override;
    ComputationsImpl(const ComputationsImpl&) = delete;
    ComputationsImpl& operator=(const ComputationsImpl&) = delete;

    // Enters the computation and runs it at once, also inside an open deferral scope.
    void add(std::unique_ptr<Computation> computation);
    void add(std::function<void()> callback);
    void add(std::function<void()> callback, std::uint32_t depth);

    void invalidate(Computation* computation) override;
    void resolveDirtynessDownstream() override {}
    void clear() override;
    void doDeferred(Computation* computation) override;
    Computation* getLowest(Computation* computation = nullptr) const override;

    std::uint32_t size() const noexcept { return m_computations.size(); }

private:
    struct DirtyEntry {
        std::uint32_t depth;
        Computation* computation;
    };

    Detail::PtrTable<Computation> m_computations;  // owns its keys
    // Min-heap on (depth, address): the same first entry as an ordered set, without a node per entry.
    std::vector<DirtyEntry> m_dirty;
    // This set as the deferral scope lists it; taken from the owning shared pointer when first needed.
    std::weak_ptr<Deferrable> m_self;
};

// Handle on the bindings of one long-lived object: derive from it or hold one. Each added callback
// runs at once and re-runs, with fresh dependencies, whenever a value it read changes. Destroying
// the handle destroys every computation, so none of them runs again (pending re-runs included).
class Computations {
public:
    Computations();
    virtual ~Computations();
    Computations(const Computations&) = delete;
    Computations& operator=(const Computations&) = delete;

    void add(std::function<void()> callback) const;
    void add(std::function<void()> callback, std::uint32_t depth) const;

private:
    std::shared_ptr<ComputationsImpl> m_impl;
};

}  // namespace Reactive
