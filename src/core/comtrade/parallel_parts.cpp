/*
 * Holds the one process-wide token budget and hands out tokens by lock-free compare-and-swap on a
 * shared atomic count.
 */
#include "core/comtrade/parallel_parts.h"

namespace velmor::comtrade {

ConcurrencyBudget& ConcurrencyBudget::machine() {
    // Hardware threads minus one; an unknown thread count (0) also gives 0 tokens.
    static ConcurrencyBudget budget(std::max(1u, std::thread::hardware_concurrency()) - 1);
    return budget;
}

size_t ConcurrencyBudget::acquire(size_t wanted) {
    size_t free = m_free.load(std::memory_order_acquire);
    while (free > 0) {
        const size_t take = std::min(free, wanted);
        if (m_free.compare_exchange_weak(free, free - take, std::memory_order_acq_rel))
            return take;
    }
    return 0;
}

}  // namespace velmor::comtrade
