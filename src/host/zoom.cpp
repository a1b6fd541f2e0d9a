/*
 * Steps the interface zoom through the ascending ZOOM_LEVELS table and keeps the last factor that
 * was actually applied, guarded by one mutex.
 */
#include "host/zoom.h"

namespace velmor::host {

namespace {
constexpr double TOLERANCE = 0.000001;
}

// Any positive or negative direction moves one level. Example: from 1.05, +1 returns 1.1 and -1
// returns 1.0.
double nextZoomFactor(double current, int direction) {
    if (direction > 0) {
        for (double level : ZOOM_LEVELS) {
            if (level > current + TOLERANCE) {
                return level;
            }
        }
        return ZOOM_LEVELS.back();
    }
    if (direction < 0) {
        for (auto it = ZOOM_LEVELS.rbegin(); it != ZOOM_LEVELS.rend(); ++it) {
            if (*it < current - TOLERANCE) {
                return *it;
            }
        }
        return ZOOM_LEVELS.front();
    }
    return 1.0;
}

double Zoom::factor() const {
    const std::lock_guard lock(m_mutex);
    return m_factor;
}

std::optional<double> Zoom::step_zoom(int direction, const Applier& apply) {
    if (!apply) {
        return std::nullopt;
    }
    // apply runs while the lock is held, so it must not call factor() or step_zoom on this object.
    const std::lock_guard lock(m_mutex);
    const double next = nextZoomFactor(m_factor, direction);
    if (!apply(next)) {
        return std::nullopt;
    }
    m_factor = next;
    return next;
}

}  // namespace velmor::host
