#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// Test signals and measurements shared by the engine tests on the library and through the host.
namespace signals
{
inline std::vector<float> sine (int n, double freq, float amplitude, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (twoPi * freq * i / sampleRate);
    return v;
}

inline std::vector<float> noise (int n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

inline double rmsOf (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}
// Amplitude of the sine of frequency freq in v[from, to): the stretch must hold whole periods of
// every tone in the signal, which then do not leak into each other.
inline double toneAmplitude (const std::vector<float>& v, size_t from, size_t to, double freq, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double phase = twoPi * freq * (double) i / sampleRate;
        re += v[i] * std::cos (phase);
        im += v[i] * std::sin (phase);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (double) (to - from);
}
} // namespace signals
