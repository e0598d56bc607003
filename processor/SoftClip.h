#pragma once

#include <algorithm>
#include <cmath>

// A rational tanh shape: odd, slope 1 at 0, exactly 1 from 3 upwards, so its output never leaves [-1, 1].
// NaN becomes silence, so one bad sample cannot ring on in the delay lines and the reverb.
inline float softClip (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;

    const float c = std::clamp (x, -3.0f, 3.0f);
    return c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
}
