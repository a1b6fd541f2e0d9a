#pragma once

// Angles in degrees.

#include <cmath>

namespace velmor::common {

// The angle wrapped into (−180, 180]; a non-finite angle gives NaN.
inline double wrapAngleDegrees(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r > 180)
        r -= 360;
    if (r <= -180)
        r += 360;
    return r;
}

}  // namespace velmor::common
