#pragma once

// Splits work over [0, count) into contiguous parts run on separate threads
// (the calling thread takes the first part) and waits for all of them. Parts
// never share an output element, so the result is the same however many
// threads run. An exception thrown by any part is rethrown here once every
// part has finished.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace velmor::comtrade {

// At most this many threads, and none for fewer than minPerPart items each.
inline size_t partCount(size_t count, size_t minPerPart) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t byWork = minPerPart == 0 ? count : count / minPerPart;
    return std::clamp<size_t>(std::min<size_t>(cores, 8), 1, std::max<size_t>(byWork, 1));
}

template <typename Work>
void forEachPart(size_t count, size_t minPerPart, Work&& work) {
    const size_t parts = partCount(count, minPerPart);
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

}  // namespace velmor::comtrade
