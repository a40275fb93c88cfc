#pragma once

#include <memory>

// A real-input FFT of a fixed power-of-two size, working in place on a buffer of 2 × size floats,
// with the data layout of juce::dsp::FFT's real-only transforms:
// - forward: reads size reals from floats 0..size-1 and writes bins 0..size/2 as interleaved
//   (re, im) pairs into floats 0..size+1, unscaled;
// - inverse: reads bins 0..size/2 from floats 0..size+1 (the rest follows by conjugate symmetry)
//   and writes size reals into floats 0..size-1, scaled by 1 / size;
// - frequency only: the forward transform, then the magnitude of bin k in float k and zeros in
//   floats size/2+1..2·size-1.
// Buffers must be aligned to fftBufferAlignment bytes (FFTW's SIMD plans are made for aligned
// arrays). Construction may allocate and plan; the transforms themselves never allocate.
class RealFft
{
public:
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    void performRealOnlyForwardTransform (float* data) const noexcept;
    void performRealOnlyInverseTransform (float* data) const noexcept;
    void performFrequencyOnlyForwardTransform (float* data) const noexcept;

    // The library behind the transforms, for the benchmark's report.
    static const char* backendName() noexcept;

    struct Engine;

private:
    int size;
    std::shared_ptr<const Engine> engine;
    float* scratch = nullptr; // size + 2 floats, aligned; unused by the JUCE back end
};
