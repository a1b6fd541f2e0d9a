#pragma once

// Sizing of large buffers that are filled once, front to back (file bytes,
// decoded sample arrays). On Linux the buffer is reserved first (not yet
// touched) and advised to use transparent huge pages before it is sized: the
// first touch of fresh 4 KB pages otherwise costs more than decoding.

#include <cstdint>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmor::comtrade {

inline void adviseHugePages(const void* data, size_t bytes) {
#ifdef __linux__
    constexpr uintptr_t HUGE_PAGE = 2u << 20;
    if (bytes < 2 * HUGE_PAGE) return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Resizes `v` to `count` elements, allocating once.
template <typename Container>
void sizeOnce(Container& v, size_t count) {
    v.reserve(count);
    adviseHugePages(v.data(), count * sizeof(typename Container::value_type));
    v.resize(count);
}

}  // namespace velmor::comtrade
