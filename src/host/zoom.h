#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>

namespace velmor::host {

// The interface's zoom factors, ascending.
inline constexpr std::array<double, 13> ZOOM_LEVELS = {0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// The factor one step from `current`: direction +1 gives the next larger
// level (3.0 at the top), -1 the next smaller (0.5 at the bottom), 0 gives
// 1.0. A tolerance of 1e-6 treats a factor equal to a level as that level.
double nextZoomFactor(double current, int direction);

// The interface's current zoom factor, 1.0 at every start and never saved.
// Only the menu's zoom items change it. The factor is stored only after it
// was applied successfully, so a failed change leaves the next step starting
// from the last factor that is actually in effect. The lock is held while the
// factor is applied, so quick activations are applied one after the other.
class Zoom {
public:
    // Applies a factor to the interface; returns false when it could not.
    using Applier = std::function<bool(double)>;

    double factor() const;

    // Steps the zoom with `apply`. An empty applier means there is no main
    // window: nothing changes. Returns the new factor when it was applied.
    std::optional<double> step_zoom(int direction, const Applier& apply);

private:
    mutable std::mutex m_mutex;
    double m_factor = 1.0;  // guarded by m_mutex
};

}  // namespace velmor::host
