#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// Single-precision logarithm and power for the per-bin gain maths, written without calls or
// branches so that loops over all bins vectorise. Both stay within a few units in the last place of
// the C library's results for every input the engine gives them.
namespace fastmath
{
inline float bitsToFloat (int32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

inline int32_t floatToBits (float f) noexcept
{
    int32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

// 20 × log10 (x) for a positive, normal x. x = m × 2^e with m in [0.7071, 1.4142), and
// ln m = 2 atanh t with t = (m - 1) / (m + 1), |t| < 0.172, whose series is cut after t^7 (the rest
// is below 3e-8). The polynomials are evaluated in pairs to shorten their chains of dependencies.
inline float decibels (float x) noexcept
{
    const int32_t bits = floatToBits (x);
    int32_t exponent = ((bits >> 23) & 0xff) - 127;
    float m = bitsToFloat ((bits & 0x007fffff) | 0x3f800000);

    const bool above = m > 1.41421356f;
    const float halved = m * 0.5f;
    m = above ? halved : m;
    exponent += (int32_t) above;

    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float t4 = t2 * t2;
    const float series = t * ((2.0f + t2 * 0.666666667f) + t4 * (0.4f + t2 * 0.285714286f));
    const float lnX = series + (float) exponent * 0.693147181f;
    return lnX * 8.68588964f; // 20 / ln 10
}

// 10^(-dB / 20) for 0 <= dB < 100: 2^y with y = -dB × log2(10) / 20 = n + f, n an integer and
// |f| <= 0.5, and 2^f = e^(f ln 2) by its Taylor series to the 7th power.
inline float gainOfReduction (float reductionDb) noexcept
{
    // Clamped so that the conversion to an integer below is defined for any input.
    const float y = std::max (reductionDb * -0.166096405f, -20.0f);
    const int32_t n = (int32_t) (y - 0.5f); // y <= 0: rounds to nearest
    const float z = (y - (float) n) * 0.693147181f;
    const float z2 = z * z;
    const float z4 = z2 * z2;
    const float ez = ((1.0f + z) + z2 * (0.5f + z * 0.166666667f))
                     + z4 * ((0.0416666667f + z * 0.00833333333f) + z2 * (0.00138888889f + z * 0.000198412698f));
    return ez * bitsToFloat ((n + 127) << 23);
}
} // namespace fastmath
