/*
 * Formats doubles through snprintf: a 128-byte stack buffer serves short texts, and a longer text
 * is printed a second time into a string of the reported length.
 */
#include "core/common/number_format.h"

#include <cstdio>

namespace velmor::common {

namespace {

// snprintf into a string of exactly the printed length.
template <typename... Args>
std::string print(const char* format, Args... args) {
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n < 0)
        return {};
    const auto length = static_cast<size_t>(n);
    if (length < sizeof buf)
        return std::string(buf, length);
    // One extra byte for the terminating NUL snprintf writes; resize drops it.
    std::string out(length + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(length);
    return out;
}

}  // namespace

std::string formatDouble(const char* format, double v) {
    return print(format, v);
}

std::string fixedDecimals(double v, int decimals) {
    return print("%.*f", decimals, v);
}

}  // namespace velmor::common
