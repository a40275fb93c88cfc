#include "dsp/RealFft.h"

#include "dsp/EngineConstants.h"
#include "dsp/VectorClones.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if TVN_FFT_USE_FFTW

#include "dsp/FftwProblems.h"

#include <map>
#include <mutex>

namespace
{
// FFTW's wisdom for the engine's transforms: which algorithm (plan) to use for each size and
// direction, written by bench/make_fftw_wisdom, which plans each transform with FFTW_PATIENT several
// times on the development machine and keeps the fastest set. Wisdom holds plan choices only, no
// code: FFTW accepts it only when its own configuration signature matches, that is the same FFTW
// version and precision with the same SIMD extensions usable on this CPU (FFTW registers its AVX
// kernels only where the CPU and the OS support them). Where it does not match, the engine falls
// back to estimated plans. Both are deterministic, so the choice, and with it every output bit, is
// the same in every process on the same machine.
const char* const engineWisdom =
#include "dsp/FftwWisdom.inc"
    ;

// Magnitudes of the size / 2 + 1 bins of an interleaved spectrum into a separate array, so that the
// loop vectorises.
TVN_VECTOR_CLONES void writeMagnitudes (const float* __restrict spectrum, float* __restrict out, int size) noexcept
{
    const int bins = size / 2 + 1;
    for (int k = 0; k < bins; ++k)
        out[k] = std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
}
} // namespace

// FFTW's planner is not thread-safe, and hosts build plug-in instances on whatever thread they like.
// Plans are therefore made under one lock and shared by every transform of the same size; executing
// a plan on new arrays is thread-safe, so the audio threads of several instances can share them.
//
// The plans are out of place: FFTW's in-place real transforms allocate a buffer on every execution,
// which an audio thread must not do.
//
// Planning from wisdom takes well under a millisecond per size, and estimating a few milliseconds;
// no instance ever waits for FFTW to time candidate plans (FFTW_MEASURE takes over a second here and
// chooses differently from run to run).
struct RealFft::Engine
{
    // Called with the planner lock held.
    Engine (int n, const char* wisdom)
        : size (n)
    {
        // Only this wisdom, so that nothing planned earlier in the process changes the choice.
        fftwf_forget_wisdom();

        if (wisdom != nullptr && *wisdom != 0 && fftwf_import_wisdom_from_string (wisdom) != 0)
        {
            forward = fftwproblems::planForward (n, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            inverse = fftwproblems::planInverse (n, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            fromWisdom = forward != nullptr && inverse != nullptr;
        }

        if (! fromWisdom)
        {
            destroyPlans();
            fftwf_forget_wisdom();
            forward = fftwproblems::planForward (n, FFTW_ESTIMATE);
            inverse = fftwproblems::planInverse (n, FFTW_ESTIMATE);
        }

        // Leaves FFTW's wisdom empty again for whatever else plans in this process.
        fftwf_forget_wisdom();
        ++liveEngines();
    }

    ~Engine()
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        destroyPlans();

        // With no plan left, FFTW's own planner memory goes too, so that a host which unloads the
        // module does not leave it behind.
        if (--liveEngines() == 0)
            fftwf_cleanup();
    }

    void destroyPlans()
    {
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
        forward = inverse = nullptr;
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

        auto created = std::make_shared<const Engine> (n, engineWisdom);
        cache[n] = created;
        return created;
    }

    static std::shared_ptr<const Engine> make (int n, const char* wisdom)
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        return std::make_shared<const Engine> (n, wisdom);
    }

    int size;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    bool fromWisdom = false;
};

RealFft::RealFft (int order)
    : size (1 << order),
      engine (Engine::get (1 << order)),
      scratch (fftwf_alloc_real ((size_t) (size + 2)))
{
}

RealFft::RealFft (int order, const char* wisdom)
    : size (1 << order),
      engine (Engine::make (1 << order, wisdom)),
      scratch (fftwf_alloc_real ((size_t) (size + 2)))
{
}

RealFft::~RealFft() { fftwf_free (scratch); }

void RealFft::forward (const float* in, float* spectrum) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (in) % fftBufferAlignment == 0);
    jassert (reinterpret_cast<std::uintptr_t> (spectrum) % fftBufferAlignment == 0);
    // The forward plans keep their input (FFTW_PRESERVE_INPUT is the default for them).
    fftwf_execute_dft_r2c (engine->forward, const_cast<float*> (in), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* out) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (spectrum) % fftBufferAlignment == 0);
    jassert (reinterpret_cast<std::uintptr_t> (out) % fftBufferAlignment == 0);
    fftwf_execute_dft_c2r (engine->inverse, reinterpret_cast<fftwf_complex*> (spectrum), out);
}

void RealFft::magnitudes (const float* in, float* out) const noexcept
{
    jassert (reinterpret_cast<std::uintptr_t> (in) % fftBufferAlignment == 0);
    fftwf_execute_dft_r2c (engine->forward, const_cast<float*> (in), reinterpret_cast<fftwf_complex*> (scratch));
    writeMagnitudes (scratch, out, size);
}

bool RealFft::plansFromWisdom() const noexcept { return engine->fromWisdom; }

const char* RealFft::compiledWisdom() noexcept { return engineWisdom; }

const char* RealFft::backendName() noexcept { return "FFTW 3 (single precision, statically linked)"; }

#else

#include <juce_dsp/juce_dsp.h>

// JUCE's transforms work in place on twice the frame length; each RealFft keeps such a buffer.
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
      engine (std::make_shared<const Engine> (order)),
      scratch (new float[(size_t) (2 * size)]())
{
}

RealFft::RealFft (int order, const char*)
    : RealFft (order)
{
}

RealFft::~RealFft() { delete[] scratch; }

void RealFft::forward (const float* in, float* spectrum) const noexcept
{
    std::memcpy (scratch, in, sizeof (float) * (size_t) size);
    engine->fft.performRealOnlyForwardTransform (scratch, true);
    std::memcpy (spectrum, scratch, sizeof (float) * (size_t) (size + 2));
}

void RealFft::inverse (float* spectrum, float* out) const noexcept
{
    std::memcpy (scratch, spectrum, sizeof (float) * (size_t) (size + 2));
    engine->fft.performRealOnlyInverseTransform (scratch);

    // JUCE scales by 1 / size; undone by a power of two, which is exact.
    const float n = (float) size;
    for (int i = 0; i < size; ++i)
        out[i] = scratch[i] * n;
}

void RealFft::magnitudes (const float* in, float* out) const noexcept
{
    std::memcpy (scratch, in, sizeof (float) * (size_t) size);
    engine->fft.performRealOnlyForwardTransform (scratch, true);

    for (int k = 0; k <= size / 2; ++k)
        out[k] = std::sqrt (scratch[2 * k] * scratch[2 * k] + scratch[2 * k + 1] * scratch[2 * k + 1]);
}

bool RealFft::plansFromWisdom() const noexcept { return false; }

const char* RealFft::compiledWisdom() noexcept { return ""; }

const char* RealFft::backendName() noexcept { return "JUCE dsp::FFT"; }

#endif
