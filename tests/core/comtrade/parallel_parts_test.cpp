/*
 * Tests forEachPart, which runs a callback over parts of the index range [0, n) and takes its
 * extra threads from a ConcurrencyBudget of tokens. The first test runs four caller threads that
 * share a two-token budget, each nesting a second forEachPart inside every part. It checks that
 * every index is visited exactly once and that the number of threads inside parts stays within
 * callers plus tokens. The second test covers inline running with no tokens, the return of tokens
 * after an exception, and the size of the machine budget.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/comtrade/parallel_parts.h"

namespace velmor::comtrade {
namespace {

// Counts the threads inside any part at once (a thread in a nested part
// counts once).
struct ThreadGauge {
    // running counts threads currently inside an outermost part; peak is the largest value running
    // has reached.
    std::atomic<int> running{0};
    std::atomic<int> peak{0};

    void enter(int& depth) {
        // Only the outermost entry on a thread counts. On failure the CAS reloads seen, so the
        // loop ends once peak is at least now.
        if (depth++ == 0) {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
        }
    }
    void leave(int& depth) {
        if (--depth == 0)
            --running;
    }
};

// Each thread has its own depth, so a nested part on the same thread is not counted twice.
thread_local int t_depth = 0;

TEST(ForEachPart, ConcurrentAndNestedCallsShareOneBudget) {
    constexpr size_t TOKENS = 2;
    constexpr size_t CALLERS = 4;
    constexpr size_t N = 4000;
    ConcurrencyBudget budget(TOKENS);
    ThreadGauge gauge;
    // Every caller marks each index once through outer parts, and each outer
    // part runs a nested loop of its own (as a decoder inside a pool thread).
    std::vector<std::vector<int>> marks(CALLERS, std::vector<int>(N, 0));
    std::vector<std::vector<int>> nested(CALLERS, std::vector<int>(N, 0));
    auto call = [&](size_t c) {
        forEachPart(budget, N, 1, [&](size_t first, size_t last) {
            gauge.enter(t_depth);
            for (size_t i = first; i < last; ++i)
                ++marks[c][i];
            // The nested call indexes from 0 within the outer part, hence first + a.
            forEachPart(budget, last - first, 1, [&](size_t a, size_t b) {
                gauge.enter(t_depth);
                for (size_t i = first + a; i < first + b; ++i)
                    ++nested[c][i];
                // The sleep keeps parts overlapping, so the thread limit is actually tested.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                gauge.leave(t_depth);
            });
            gauge.leave(t_depth);
        });
    };
    std::vector<std::thread> callers;
    for (size_t c = 0; c < CALLERS; ++c)
        callers.emplace_back(call, c);
    for (auto& t : callers)
        t.join();

    // Each caller runs parts itself and borrows at most TOKENS more threads, giving a bound of 4 +
    // 2 = 6.
    EXPECT_LE(gauge.peak.load(), static_cast<int>(CALLERS + TOKENS));
    EXPECT_EQ(budget.available(), TOKENS);  // every token given back
    for (size_t c = 0; c < CALLERS; ++c) {
        EXPECT_EQ(marks[c], std::vector<int>(N, 1)) << c;
        EXPECT_EQ(nested[c], std::vector<int>(N, 1)) << c;
    }
}

TEST(ForEachPart, WithoutTokensRunsInlineAndErrorsReturnTheTokens) {
    ConcurrencyBudget none(0);
    const auto caller = std::this_thread::get_id();
    int calls = 0;
    forEachPart(none, 1000, 1, [&](size_t first, size_t last) {
        ++calls;
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(last, 1000u);
    });
    EXPECT_EQ(calls, 1);

    ConcurrencyBudget some(3);
    EXPECT_THROW(forEachPart(some, 1000, 1,
                             [](size_t, size_t last) {
                                 // However the range is split, exactly one part ends at 1000, so
                                 // exactly one part throws.
                                 if (last == 1000)  // the last part, or the only one
                                     throw std::runtime_error("part failed");
                             }),
                 std::runtime_error);
    EXPECT_EQ(some.available(), 3u);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The machine budget is the hardware thread count minus one, with a reported 0 treated as 1.
    EXPECT_EQ(ConcurrencyBudget::machine().available(), cores - 1);
}

}  // namespace
}  // namespace velmor::comtrade
