#include "dsp/RealFft.h"

#include "dsp/EngineConstants.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if TVN_FFT_USE_FFTW

namespace
{
// Magnitudes of the size / 2 + 1 bins of an interleaved spectrum into a separate array (so that the
// loop vectorises), then zeros up to 2 × size floats as the in-place layout promises.
void writeMagnitudes (const float* __restrict spectrum, float* __restrict out, int size) noexcept
{
    const int bins = size / 2 + 1;
    for (int k = 0; k < bins; ++k)
        out[k] = std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);

    std::memset (out + bins, 0, sizeof (float) * (size_t) (2 * size - bins));
}
} // namespace

#include <fftw3.h>

#include <map>
#include <mutex>

// FFTW's planner is not thread-safe, and hosts build plug-in instances on whatever thread they like.
// Plans are therefore made under one lock and shared by every transform of the same size; executing
// a plan on new arrays is thread-safe, so the audio threads of several instances can share them.
//
// The plans are out of place: FFTW's in-place real transforms allocate a buffer on every execution,
// which an audio thread must not do. Each RealFft owns the scratch array that receives the result,
// which is then copied back into the caller's buffer.
struct RealFft::Engine
{
    explicit Engine (int n)
        : size (n)
    {
        auto* in = fftwf_alloc_real ((size_t) (2 * n));
        auto* out = fftwf_alloc_real ((size_t) (2 * n));
        // Estimated plans are chosen without timing runs, so every instance in every process
        // computes with the same algorithm and gives bit-identical results.
        forward = fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (out), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (in), out, FFTW_ESTIMATE);
        fftwf_free (in);
        fftwf_free (out);
    }

    ~Engine()
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);

        // With no plan left, FFTW's own planner memory goes too, so that a host which unloads the
        // module does not leave it behind.
        if (--liveEngines() == 0)
            fftwf_cleanup();
    }

    static std::mutex& plannerMutex()
    {
        static std::mutex m;
        return m;
    }

    static int& liveEngines()
    {
        static int count = 0;
        return count;
    }

    static std::shared_ptr<const Engine> get (int n)
    {
        static std::map<int, std::weak_ptr<const Engine>> cache;
        std::lock_guard<std::mutex> lock (plannerMutex());

        if (auto existing = cache[n].lock())
            return existing;

        auto created = std::make_shared<const Engine> (n);
        ++liveEngines();
        cache[n] = created;
        return created;
    }

    int size;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

RealFft::RealFft (int order)
    : size (1 << order),
      engine (Engine::get (1 << order)),
      scratch (fftwf_alloc_real ((size_t) (size + 2)))
{
}

RealFft::~RealFft() { fftwf_free (scratch); }

void RealFft::performFrequencyOnlyForwardTransform (float* data) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (data) % fftBufferAlignment == 0);
    fftwf_execute_dft_r2c (engine->forward, data, reinterpret_cast<fftwf_complex*> (scratch));
    writeMagnitudes (scratch, data, size);
}

void RealFft::performRealOnlyForwardTransform (float* data) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (data) % fftBufferAlignment == 0);
    fftwf_execute_dft_r2c (engine->forward, data, reinterpret_cast<fftwf_complex*> (scratch));
    std::memcpy (data, scratch, sizeof (float) * (size_t) (size + 2));
}

void RealFft::performRealOnlyInverseTransform (float* data) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (data) % fftBufferAlignment == 0);
    fftwf_execute_dft_c2r (engine->inverse, reinterpret_cast<fftwf_complex*> (data), scratch);

    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        data[i] = scratch[i] * scale;
}

const char* RealFft::backendName() noexcept { return "FFTW 3 (single precision, statically linked)"; }

#else

#include <juce_dsp/juce_dsp.h>

struct RealFft::Engine
{
    explicit Engine (int order)
        : fft (order)
    {
    }
    juce::dsp::FFT fft;
};

RealFft::RealFft (int order)
    : size (1 << order),
      engine (std::make_shared<const Engine> (order))
{
}

void RealFft::performRealOnlyForwardTransform (float* data) const noexcept
{
    engine->fft.performRealOnlyForwardTransform (data, true);
}

void RealFft::performRealOnlyInverseTransform (float* data) const noexcept
{
    engine->fft.performRealOnlyInverseTransform (data);
}

RealFft::~RealFft() = default;

void RealFft::performFrequencyOnlyForwardTransform (float* data) const noexcept
{
    performRealOnlyForwardTransform (data);

    // In place and ascending: bin k is read from floats 2k and 2k+1 before float k is overwritten,
    // and no later bin reads below 2k+2.
    const int half = size / 2;
    for (int k = 0; k <= half; ++k)
    {
        const float re = data[2 * k];
        const float im = data[2 * k + 1];
        data[k] = std::sqrt (re * re + im * im);
    }

    std::memset (data + half + 1, 0, sizeof (float) * (size_t) (2 * size - half - 1));
}

const char* RealFft::backendName() noexcept { return "JUCE dsp::FFT"; }

#endif
