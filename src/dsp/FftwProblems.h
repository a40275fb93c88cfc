#pragma once

// The transforms the engine asks FFTW for, in one place, so that the plans RealFft makes and the
// wisdom that bench/make_fftw_wisdom records for them are for exactly the same problems: out of
// place, on arrays aligned as fftwf_alloc_real aligns them, with FFTW's default flags for each
// direction (the forward transform keeps its input, the inverse one may overwrite its input).
// Only for translation units that link FFTW.

#include <fftw3.h>

namespace fftwproblems
{
// The sizes the engine transforms: the key and STFT frames, and the display frames.
inline constexpr int sizes[] = {1024, 4096};

inline fftwf_plan planForward (int n, unsigned flags)
{
    float* in = fftwf_alloc_real ((size_t) n);
    float* out = fftwf_alloc_real ((size_t) (n + 2));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in, reinterpret_cast<fftwf_complex*> (out), flags);
    fftwf_free (in);
    fftwf_free (out);
    return plan;
}

inline fftwf_plan planInverse (int n, unsigned flags)
{
    float* in = fftwf_alloc_real ((size_t) (n + 2));
    float* out = fftwf_alloc_real ((size_t) n);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (in), out, flags);
    fftwf_free (in);
    fftwf_free (out);
    return plan;
}
} // namespace fftwproblems
