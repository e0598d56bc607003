#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A rational tanh shape: odd, slope 1 at 0, exactly 1 from 3 upwards, so its output never leaves [-1, 1].
// NaN becomes silence, so one bad sample cannot ring on in the delay lines and the reverb.
inline float softClip (float x) noexcept
{
    if (std::isnan (x))
        return 0.0f;

    const float c = std::clamp (x, -3.0f, 3.0f);
    return c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
}

// The same shape on four samples with the same arithmetic: selects take the place of the clamp's and
// the NaN test's branches, which keep the compiler from vectorising a loop of the scalar one.
inline FastMath::FloatLanes softClip (FastMath::FloatLanes x) noexcept
{
    const FastMath::FloatLanes zero {};
    auto c = x < -3.0f ? zero - 3.0f : x;
    c = 3.0f < c ? zero + 3.0f : c;
    const auto shaped = c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
    return x == x ? shaped : zero;
}

// out[i] = softClip (gain * in[i]), four samples at a time; in and out may be the same.
inline void softClipBlock (const float* in, float gain, float* out, int numSamples) noexcept
{
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        FastMath::FloatLanes x;
        std::memcpy (&x, in + i, sizeof (x));
        x = softClip (x * gain);
        std::memcpy (out + i, &x, sizeof (x));
    }

    for (; i < numSamples; ++i)
        out[i] = softClip (gain * in[i]);
}
