#include "dsp/RealFft.h"

#include "dsp/EngineConstants.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if TVN_FFT_USE_FFTW

#include <fftw3.h>

#include <map>
#include <mutex>

// FFTW's planner is not thread-safe, and hosts build plug-in instances on whatever thread they like.
// Plans are therefore made under one lock and shared by every transform of the same size; executing
// a plan on new arrays is thread-safe, so the audio threads of several instances can share them.
struct RealFft::Engine
{
    explicit Engine (int n)
        : size (n)
    {
        auto* scratch = fftwf_alloc_real ((size_t) (2 * n));
        // Estimated plans are chosen without timing runs, so every instance in every process
        // computes with the same algorithm and gives bit-identical results.
        forward = fftwf_plan_dft_r2c_1d (n, scratch, reinterpret_cast<fftwf_complex*> (scratch), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (scratch), scratch, FFTW_ESTIMATE);
        fftwf_free (scratch);
    }

    ~Engine()
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
    }

    static std::mutex& plannerMutex()
    {
        // Leaked on purpose: an instance destroyed during static destruction still finds it.
        static auto* m = new std::mutex();
        return *m;
    }

    static std::shared_ptr<const Engine> get (int n)
    {
        static auto* cache = new std::map<int, std::weak_ptr<const Engine>>();
        std::lock_guard<std::mutex> lock (plannerMutex());

        if (auto existing = (*cache)[n].lock())
            return existing;

        auto created = std::make_shared<const Engine> (n);
        (*cache)[n] = created;
        return created;
    }

    int size;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

RealFft::RealFft (int order)
    : size (1 << order),
      engine (Engine::get (1 << order))
{
}

void RealFft::performRealOnlyForwardTransform (float* data) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (data) % fftBufferAlignment == 0);
    fftwf_execute_dft_r2c (engine->forward, data, reinterpret_cast<fftwf_complex*> (data));
}

void RealFft::performRealOnlyInverseTransform (float* data) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (data) % fftBufferAlignment == 0);
    fftwf_execute_dft_c2r (engine->inverse, reinterpret_cast<fftwf_complex*> (data), data);

    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        data[i] *= scale;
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

const char* RealFft::backendName() noexcept { return "JUCE dsp::FFT"; }

#endif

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
