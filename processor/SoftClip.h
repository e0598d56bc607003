#pragma once

#include "FastMath.h"

#include <cstring>

// A rational tanh shape: odd, slope 1 at 0, exactly 1 from 3 upwards, so its output never leaves [-1, 1].
// NaN becomes silence, so one bad sample cannot ring on in the delay lines and the reverb. T is a float
// or four of them: selects in place of a clamp's and a NaN test's branches let loops of it vectorise.
template <typename T>
inline T softClip (T x) noexcept
{
    const T zero {};
    auto c = FastMath::select (x < -3.0f, zero - 3.0f, x);
    c = FastMath::select (3.0f < c, zero + 3.0f, c);
    const T shaped = c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
    return FastMath::select (x == x, shaped, zero);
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
