#pragma once

#include <cstdint>

// Inline tangent, sine and floor for the arguments the instrument uses, without the library's calls
// and general range reduction. The tangent and sine stay within a few units in the last place of the
// library's: they reduce to within an eighth of a turn of 0 and use the single-precision minimax
// polynomials of the Cephes library, with pi/2 split into parts that keep the reduced argument exact.
namespace FastMath
{
// Four floats side by side, and four ints, in the baseline SSE registers. Comparisons of float lanes give int
// lanes of 0 or -1 that pick lanes with select, so one template serves a float and a vector of four alike.
using FloatLanes = float __attribute__ ((vector_size (16)));
using IntLanes = int32_t __attribute__ ((vector_size (16)));

inline int32_t truncated (float x) noexcept { return (int32_t) x; }
inline IntLanes truncated (FloatLanes x) noexcept { return __builtin_convertvector(x, IntLanes); }
inline float toFloat (int32_t x) noexcept { return (float) x; }
inline FloatLanes toFloat (IntLanes x) noexcept { return __builtin_convertvector(x, FloatLanes); }

// condition ? a : b, lane by lane for vectors: three bit operations, where the compiler's own ?: on
// vectors spends several more instructions on each.
inline float select (bool condition, float a, float b) noexcept { return condition ? a : b; }
inline FloatLanes select (IntLanes mask, FloatLanes a, FloatLanes b) noexcept { return (FloatLanes) ((mask & (IntLanes) a) | (~mask & (IntLanes) b)); }
inline IntLanes select (IntLanes mask, IntLanes a, IntLanes b) noexcept { return (mask & a) | (~mask & b); }

constexpr float halfPiHigh = 1.57079637f; // pi/2 rounded to float
constexpr float halfPiLow = -4.37113883e-8f; // pi/2 minus halfPiHigh

// tan (x) for 0 <= x < pi/2: above pi/4, 1 / tan (pi/2 - x). T is a float or a vector of them: selects
// instead of branches give every lane the float's arithmetic.
template <typename T>
inline T tanOfAcuteAngle (T x) noexcept
{
    const auto reflected = x > 0.785398163f;
    const T r = select (reflected, (halfPiHigh - x) + halfPiLow, x);
    const auto z = r * r;
    const auto t = (((((9.38540185543e-3f * z + 3.11992232697e-3f) * z + 2.44301354525e-2f) * z + 5.34112807005e-2f) * z + 1.33387994085e-1f) * z + 3.33331568548e-1f) * z * r + r;
    return select (reflected, 1.0f / t, t);
}

// sin (x) for 0 <= x < 4 pi, after taking out whole quarter turns. T is a float or a vector of them.
template <typename T>
inline T sinOfSmallAngle (T x) noexcept
{
    // The first part has 8 significant bits, so its multiples up to 8 are exact.
    constexpr float part1 = 1.5703125f;
    constexpr float part2 = 4.837512969970703125e-4f;
    constexpr float part3 = 7.54978995489188216e-8f;

    const auto quadrant = truncated (x * 0.636619772f + 0.5f);
    const auto q = toFloat (quadrant);
    const auto r = ((x - q * part1) - q * part2) - q * part3;
    const auto z = r * r;

    // Odd quarter turns take the cosine of the rest.
    const T sine = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const T cosine = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    const T shape = select ((quadrant & 1) == 0, sine, cosine);

    return select ((quadrant & 2) == 0, shape, -shape);
}

// floor (x) for |x| < 2^31, inline: the baseline instruction set has no rounding instruction, so the
// library's floor is a call. T is a float or a vector of them.
template <typename T>
inline T floorOf (T x) noexcept
{
    const auto whole = toFloat (truncated (x));
    return select (whole > x, whole - 1.0f, whole);
}
} // namespace FastMath
