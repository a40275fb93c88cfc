#pragma once

#include <memory>

// A real-input FFT of a fixed power-of-two size, out of place:
// - forward: reads size reals and writes bins 0..size/2 as interleaved (re, im) pairs, size + 2
//   floats, unscaled; the input is left as it was;
// - inverse: reads bins 0..size/2 (the rest follows by conjugate symmetry) and writes size reals,
//   unscaled, so that a forward transform followed by an inverse one gives size × the input; the
//   spectrum is used as scratch space and left undefined;
// - magnitudes: the forward transform, then the magnitude of bin k in float k for k = 0..size/2.
// Every array must be aligned to fftBufferAlignment bytes (FFTW's SIMD plans are made for aligned
// arrays). Construction may allocate and plan; the transforms themselves never allocate.
class RealFft
{
public:
    // Plans shared by every RealFft of the same size, chosen by the compiled-in wisdom.
    explicit RealFft (int order);
    // Plans of its own, chosen by the given wisdom text (FFTW's export format; "" for none), for
    // the tests and the wisdom tool.
    RealFft (int order, const char* wisdom);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    void forward (const float* in, float* spectrum) const noexcept;
    void inverse (float* spectrum, float* out) const noexcept;
    // out may be the same array as in.
    void magnitudes (const float* in, float* out) const noexcept;

    // The library behind the transforms, for the benchmark's report.
    static const char* backendName() noexcept;

    // How this size's plans were chosen: from the plan choices compiled into the plug-in (FFTW's
    // wisdom, see RealFft.cpp), or estimated by FFTW's planner when this machine cannot use them.
    // Either way the choice is the same in every process on the same machine.
    bool plansFromWisdom() const noexcept;

    // The compiled-in wisdom ("" for the JUCE back end).
    static const char* compiledWisdom() noexcept;

    struct Engine;

private:
    int size;
    std::shared_ptr<const Engine> engine;
    float* scratch = nullptr; // size + 2 floats, aligned
};
