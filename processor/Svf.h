#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>

template <typename T>
struct SvfOutput
{
    T band;
    T low;
};

// One step of a trapezoidal state-variable filter on a float, or on filters side by side in the lanes
// of a vector. The low output ic2 + a2 ic1 + a3 e is written as ic2 + g band, two operations fewer.
template <typename T>
inline SvfOutput<T> stepSvf (T x, T& ic1, T& ic2, T a1, T a2, T g) noexcept
{
    const auto e = x - ic2;
    const auto band = a1 * ic1 + a2 * e;
    const auto low = ic2 + g * band;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return { band, low };
}

// Trapezoidal state-variable filter (zero-delay feedback). With every coefficient 0 it outputs silence,
// which is how a voice's filters start until their first setup.
struct Svf
{
    using Output = SvfOutput<float>;

    Output step (float x) noexcept { return stepSvf (x, ic1eq, ic2eq, a1, a2, g); }

    void resetState() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 1.0f; // damping, 1 / Q; band x k has unit gain at the centre
    float g = 0.0f; // the prewarped gain: a2 = a1 g and a3 = a2 g
};

// The prewarped integrator gain shared by the band-passes and the ladder. The frequency is held
// between 20 Hz and 0.45 x the sample rate so the tangent stays finite and the filter stable;
// a NaN frequency is read as 20 Hz rather than poisoning the filter states for good.
// T is a float, or a vector of four (the voice tunes its formants side by side): only selects, no
// branches, and each lane gets the float's arithmetic, so the same values to the bit.
template <typename T>
inline T prewarpedGain (T frequencyHz, float sampleRate) noexcept
{
    const auto limit = 0.45f * sampleRate;
    const T f = FastMath::select (frequencyHz >= 20.0f, FastMath::select (limit < frequencyHz, T {} + limit, frequencyHz), T {} + 20.0f);
    return FastMath::tanOfAcuteAngle (3.14159265f * f / sampleRate);
}

template <typename T>
struct BandPassCoefficients
{
    T k, a1, a2, a3, g;
};

template <typename T>
inline BandPassCoefficients<T> bandPassCoefficients (T frequencyHz, T q, float sampleRate) noexcept
{
    const auto g = prewarpedGain (frequencyHz, sampleRate);
    const T k = 1.0f / FastMath::select (q > 0.3f, q, T {} + 0.3f);
    const T a1 = 1.0f / ((k + g) * g + 1.0f);
    const T a2 = a1 * g;
    return { k, a1, a2, a2 * g, g };
}

// Changes the coefficients only: a running filter keeps its states, so it can be retuned every control update.
inline void setupBandPass (Svf& filter, float frequencyHz, float q, float sampleRate) noexcept
{
    const auto c = bandPassCoefficients (frequencyHz, q, sampleRate);
    filter.k = c.k;
    filter.a1 = c.a1;
    filter.a2 = c.a2;
    filter.a3 = c.a3;
    filter.g = c.g;
}
