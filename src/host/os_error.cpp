#include "host/os_error.h"

#include <cstring>

namespace velmor::host {

namespace {

// strerror() may share one buffer between threads; the reentrant form comes
// in two flavours (GNU returns a pointer, POSIX fills the buffer).
[[maybe_unused]] const char* describe(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* describe(const char* result, const char*) {
    return result;
}

}  // namespace

QString osErrorText(int errorNumber) {
    char buffer[256] = {};
    const char* text = describe(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
    return QString::fromLocal8Bit(text) + QStringLiteral(" (os error ") +
           QString::number(errorNumber) + QLatin1Char(')');
}

}  // namespace velmor::host
