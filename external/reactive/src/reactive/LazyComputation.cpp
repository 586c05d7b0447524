#include "reactive/LazyComputation.h"

#include <contract/Contract.h>

namespace Reactive {

LazyComputation::LazyComputation(std::function<void()> callback, std::function<void()> onStale)
    : m_onStale(std::move(onStale)), m_computation(*this, std::move(callback)) {}

void LazyComputation::run() {
    // A run from inside its own callback would forget the reads the outer run is still recording.
    TAVREL_CHECK(Computation::getCurrentComputation() != &m_computation);
    m_stale = false;
    m_computation.forgetDependencies();
    m_computation.execute();
}

void LazyComputation::invalidate(Computation*) {
    if (m_stale)
        return;
    m_stale = true;
    if (m_onStale)
        m_onStale();
}

}  // namespace Reactive
