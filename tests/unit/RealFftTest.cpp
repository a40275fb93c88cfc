#include "dsp/EngineConstants.h"
#include "dsp/FastMath.h"
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// An aligned array of floats, as the transforms need.
struct Aligned
{
    explicit Aligned (int n)
        : data (static_cast<float*> (
            ::operator new[] (sizeof (float) * (size_t) n, std::align_val_t (fftBufferAlignment)))),
          size (n)
    {
        std::fill (data, data + n, 0.0f);
    }
    ~Aligned() { ::operator delete[] (data, std::align_val_t (fftBufferAlignment)); }
    Aligned (const Aligned&) = delete;

    std::vector<float> copy() const { return std::vector<float> (data, data + size); }

    float* data;
    int size;
};

void fillWithNoise (float* x, int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        x[i] = dist (rng);
}

bool isFftwBackEnd() { return *RealFft::compiledWisdom() != 0; }

// The forward transform of a frame of noise through the given transform.
std::vector<float> spectrumOf (const RealFft& fft, unsigned seed)
{
    const int n = fft.getSize();
    Aligned in (n), out (n + 2);
    fillWithNoise (in.data, n, seed);
    fft.forward (in.data, out.data);
    return out.copy();
}
} // namespace

TEST (RealFft, ForwardInverseAndMagnitudesMatchADirectTransform)
{
    for (const int order : {fftOrder, displayFftOrder})
    {
        RealFft fft (order);
        const int n = fft.getSize();
        Aligned in (n), spectrum (n + 2), back (n), magnitudes (n);
        fillWithNoise (in.data, n, 1);
        const auto input = in.copy();

        fft.forward (in.data, spectrum.data);
        EXPECT_EQ (in.copy(), input) << "the forward transform keeps its input";

        // A few bins against the transform written out in double precision.
        for (const int k : {0, 1, 7, n / 8 + 3, n / 2 - 1, n / 2})
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i)
            {
                re += input[(size_t) i] * std::cos (2.0 * pi * k * i / n);
                im -= input[(size_t) i] * std::sin (2.0 * pi * k * i / n);
            }
            ASSERT_NEAR (spectrum.data[2 * k], re, 2.0e-4 * std::sqrt ((double) n)) << "bin " << k << " of " << n;
            ASSERT_NEAR (spectrum.data[2 * k + 1], im, 2.0e-4 * std::sqrt ((double) n)) << "bin " << k << " of " << n;
        }

        const auto forwardResult = spectrum.copy();
        fft.magnitudes (in.data, magnitudes.data);
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_EQ (magnitudes.data[k],
                       std::sqrt (forwardResult[(size_t) (2 * k)] * forwardResult[(size_t) (2 * k)]
                                  + forwardResult[(size_t) (2 * k + 1)] * forwardResult[(size_t) (2 * k + 1)]))
                << k;

        // In place: the magnitudes over their own input.
        fft.magnitudes (in.data, in.data);
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_EQ (in.data[k], magnitudes.data[k]) << k;

        // Unscaled inverse: size times the input.
        fft.inverse (spectrum.data, back.data);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (back.data[i] / (float) n, input[(size_t) i], 2.0e-6f) << i;
    }
}

// The plug-in's promise: on one machine every instance, in every process, computes with the same
// plans. Plans made again (here in a RealFft of their own from the same wisdom, and again after every
// plan is gone and FFTW has freed its planner) give the same bits.
TEST (FftwPlans, PlanningAgainGivesTheSameBits)
{
    for (const int order : {fftOrder, displayFftOrder})
    {
        std::vector<float> shared;
        {
            RealFft fft (order);
            shared = spectrumOf (fft, 5);
            RealFft own (order, RealFft::compiledWisdom());
            EXPECT_EQ (spectrumOf (own, 5), shared) << "order " << order;
            EXPECT_EQ (own.plansFromWisdom(), fft.plansFromWisdom());
        }

        RealFft again (order);
        EXPECT_EQ (spectrumOf (again, 5), shared) << "order " << order << ", planned again";
    }
}

// The compiled-in wisdom must match the FFTW that is linked: otherwise the engine quietly runs on
// estimated plans, about 1.3 x slower. FFTW accepts it where its configuration matches the one that
// wrote it: the same version, and the same SIMD kernels usable, which for Debian's FFTW on x86-64
// means a CPU with AVX. A failure here after an FFTW upgrade means: run bench/make_fftw_wisdom.
TEST (FftwPlans, CompiledWisdomIsUsedOnThisMachine)
{
    if (! isFftwBackEnd())
        GTEST_SKIP() << "JUCE's FFT back end";
#if defined(__x86_64__) && defined(__GNUC__)
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "without AVX the wisdom cannot apply; estimated plans are used";
#endif

    EXPECT_TRUE (RealFft (fftOrder).plansFromWisdom());
    EXPECT_TRUE (RealFft (displayFftOrder).plansFromWisdom());
}

// Wisdom that FFTW refuses (from another configuration, or naming a plan that does not fit) leaves
// the engine on estimated plans, which compute the same transforms.
TEST (FftwPlans, UnusableWisdomFallsBackToEstimatedPlans)
{
    if (! isFftwBackEnd())
        GTEST_SKIP() << "JUCE's FFT back end";

    const std::string wisdom = RealFft::compiledWisdom();
    const auto signatureAt = wisdom.find ("#x");
    ASSERT_NE (signatureAt, std::string::npos);

    // A configuration signature of another FFTW, and a kernel of the wrong size for its problem.
    std::string otherConfiguration = wisdom;
    otherConfiguration.replace (signatureAt, 10, "#x12345678");
    std::string wrongKernel = wisdom;
    for (const auto* from : {"n2fv_64_avx", "n2bv_64_avx", "n2fv_32_avx", "t2bv_64_avx"})
    {
        const auto at = wrongKernel.find (from);
        if (at != std::string::npos)
        {
            wrongKernel.replace (at, std::strlen (from), std::string (from).replace (5, 2, "16"));
            break;
        }
    }

    const RealFft estimated (fftOrder, "");
    EXPECT_FALSE (estimated.plansFromWisdom());
    const auto expected = spectrumOf (estimated, 9);

    for (const auto* text : {&otherConfiguration, &wrongKernel})
    {
        const RealFft fft (fftOrder, text->c_str());
        const auto spectrum = spectrumOf (fft, 9);
        for (size_t i = 0; i < spectrum.size(); ++i)
            ASSERT_NEAR (spectrum[i], expected[i], 1.0e-4f) << i;
        if (text == &otherConfiguration)
        {
            EXPECT_FALSE (fft.plansFromWisdom());
        }
    }
}

// The per-bin gain maths' own logarithm and power against the C library, over every value where the
// engine uses them: levels from the -100 dB floor (below it, the floor is taken) to 60 dB above full
// scale, and reductions from 0 to 100 dB.
TEST (FastMath, DecibelsAndGainStayWithinTheirTolerances)
{
    double worstDb = 0.0;
    for (double e = -5.0; e <= 3.0; e += 1.0e-5)
    {
        const float x = (float) std::pow (10.0, e);
        const double exact = 20.0 * std::log10 ((double) x);
        worstDb = std::max (worstDb, std::abs ((double) fastmath::decibels (x) - exact));
    }
    EXPECT_LT (worstDb, 3.0e-5);

    for (double e = -40.0; e < -5.0; e += 1.0e-3)
        ASSERT_LT (fastmath::decibels ((float) std::pow (10.0, e)), -99.99f) << e;
    EXPECT_LT (fastmath::decibels (0.0f), -100.0f);

    double worstGain = 0.0;
    for (double db = 0.0; db < 100.0; db += 1.0e-4)
    {
        const float reduction = (float) db;
        const double exact = std::pow (10.0, -(double) reduction / 20.0);
        worstGain = std::max (worstGain, std::abs (fastmath::gainOfReduction (reduction) - exact) / exact);
    }
    EXPECT_LT (worstGain, 2.0e-6);
    EXPECT_EQ (fastmath::gainOfReduction (0.0f), 1.0f);
}
