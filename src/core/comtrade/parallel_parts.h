#pragma once

// Splits work over [0, count) into contiguous parts run on separate threads
// (the calling thread takes the first part) and waits for all of them. Parts
// never share an output element, so the result is the same however many
// threads run. An exception thrown by any part is rethrown here once every
// part has finished.
//
// Every extra thread takes a token from one budget for the whole process
// (hardware threads − 1 tokens: the calling thread is already running), so
// calls made at the same time, also from inside pool threads or from inside
// another part, never start more threads than the machine has; a call that
// gets fewer tokens splits into fewer parts, and one that gets none runs
// inline.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::comtrade {

// A count of threads that may be started; shared by all parallel loops.
class ConcurrencyBudget {
public:
    explicit ConcurrencyBudget(size_t tokens) : m_free(tokens) {}
    ConcurrencyBudget(const ConcurrencyBudget&) = delete;
    ConcurrencyBudget& operator=(const ConcurrencyBudget&) = delete;

    // The machine's budget: hardware threads − 1 tokens.
    static ConcurrencyBudget& machine();

    // Takes up to `wanted` tokens and returns how many it took (maybe 0).
    size_t acquire(size_t wanted);
    void release(size_t tokens) { m_free.fetch_add(tokens, std::memory_order_acq_rel); }
    size_t available() const { return m_free.load(std::memory_order_acquire); }

private:
    std::atomic<size_t> m_free;
};

// At most this many parts (8, and the machine's thread count), and none for
// fewer than minPerPart items each.
inline size_t partCount(size_t count, size_t minPerPart) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t byWork = minPerPart == 0 ? count : count / minPerPart;
    return std::clamp<size_t>(std::min<size_t>(cores, 8), 1, std::max<size_t>(byWork, 1));
}

template <typename Work>
void forEachPart(ConcurrencyBudget& budget, size_t count, size_t minPerPart, Work&& work) {
    const size_t wanted = partCount(count, minPerPart);
    const size_t tokens = wanted > 1 ? budget.acquire(wanted - 1) : 0;
    struct Release {
        ConcurrencyBudget& budget;
        size_t tokens;
        ~Release() { budget.release(tokens); }
    } release{budget, tokens};
    const size_t parts = 1 + tokens;
    if (parts <= 1) {
        work(size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    auto run = [&](size_t p) {
        try {
            work(count * p / parts, count * (p + 1) / parts);
        } catch (...) {
            errors[p] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    try {
        for (size_t p = 1; p < parts; ++p)
            threads.emplace_back(run, p);
    } catch (...) {
        // No thread to be had: the remaining parts run here.
        for (size_t p = threads.size() + 1; p < parts; ++p)
            run(p);
    }
    run(0);
    for (auto& t : threads)
        t.join();
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

template <typename Work>
void forEachPart(size_t count, size_t minPerPart, Work&& work) {
    forEachPart(ConcurrencyBudget::machine(), count, minPerPart, std::forward<Work>(work));
}

}  // namespace velmor::comtrade
