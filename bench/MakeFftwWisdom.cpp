// Writes src/dsp/FftwWisdom.inc: FFTW's wisdom (its record of which plan to use) for the engine's
// transforms, compiled into the plug-in. Run it again only when the FFTW library changes (the
// engine then reports estimated plans: bench/engine_bench prints the plan source, and the unit test
// FftwPlans.CompiledWisdomIsUsedOnThisMachine fails).
//
//   build/bench/make_fftw_wisdom [rounds] [output file] [more wisdom files...]
//
// Each round plans every transform of the engine with FFTW_PATIENT from empty wisdom. FFTW's choice
// rests on timings, so rounds choose differently; every candidate set is then timed on the engine's
// mix of transforms (per second of audio 187.5 × (3 forward + 2 inverse) 1024-point, 93.75 forward
// 4096-point), the candidates taking turns so that a busy machine slows them alike, and the set with
// the lowest least-disturbed time is written out.

#include "dsp/FftwProblems.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

struct Candidate
{
    std::string name, wisdom;
    fftwf_plan forwardSmall = nullptr, inverseSmall = nullptr, forwardLarge = nullptr, inverseLarge = nullptr;
    double planSeconds = 0.0;
    std::vector<double> msPerSecond;
};

Candidate plan (const std::string& name, unsigned flags, const std::string& wisdom = {})
{
    fftwf_forget_wisdom();
    if (! wisdom.empty() && fftwf_import_wisdom_from_string (wisdom.c_str()) == 0)
        return {};
    Candidate c;
    c.name = name;
    const double t0 = threadCpuSeconds();
    c.forwardSmall = fftwproblems::planForward (fftwproblems::sizes[0], flags);
    c.inverseSmall = fftwproblems::planInverse (fftwproblems::sizes[0], flags);
    c.forwardLarge = fftwproblems::planForward (fftwproblems::sizes[1], flags);
    c.inverseLarge = fftwproblems::planInverse (fftwproblems::sizes[1], flags);
    c.planSeconds = threadCpuSeconds() - t0;
    char* text = fftwf_export_wisdom_to_string();
    c.wisdom = text;
    std::free (text);
    return c;
}

struct Arrays
{
    float* small = fftwf_alloc_real (1024 + 2);
    float* smallSpectrum = fftwf_alloc_real (1024 + 2);
    float* large = fftwf_alloc_real (4096 + 2);
    float* largeSpectrum = fftwf_alloc_real (4096 + 2);
};

// CPU milliseconds of the engine's transforms for one second of audio.
double timeOneSecond (const Candidate& c, Arrays& a)
{
    const double t0 = threadCpuSeconds();
    for (int hop = 0; hop < 375; ++hop) // two seconds
    {
        for (int i = 0; i < 3; ++i)
            fftwf_execute_dft_r2c (c.forwardSmall, a.small, reinterpret_cast<fftwf_complex*> (a.smallSpectrum));
        for (int i = 0; i < 2; ++i)
            fftwf_execute_dft_c2r (c.inverseSmall, reinterpret_cast<fftwf_complex*> (a.smallSpectrum), a.small);
        if (hop % 4 == 0)
            for (int i = 0; i < 2; ++i)
                fftwf_execute_dft_r2c (c.forwardLarge, a.large, reinterpret_cast<fftwf_complex*> (a.largeSpectrum));
    }
    return (threadCpuSeconds() - t0) * 1000.0 / 2.0;
}

void refill (Arrays& a, std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < 1024; ++i)
        a.small[i] = noise (rng);
    for (int i = 0; i < 4096; ++i)
        a.large[i] = noise (rng);
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 6;
    const std::string output = argc > 2 ? argv[2] : "src/dsp/FftwWisdom.inc";

    std::vector<Candidate> candidates;
    for (int r = 0; r < rounds; ++r)
    {
        candidates.push_back (plan ("patient " + std::to_string (r + 1), FFTW_PATIENT));
        std::printf ("planned %s in %.1f s\n", candidates.back().name.c_str(), candidates.back().planSeconds);
    }
    candidates.push_back (plan ("estimate", FFTW_ESTIMATE));

    // The wisdom in the output file so far competes too, so that it is only replaced by a faster set,
    // and so does wisdom from further files (FFTW's export format, or such an output file), for
    // example from slower planning (FFTW_EXHAUSTIVE) done elsewhere.
    std::vector<std::string> files{output};
    for (int i = 3; i < argc; ++i)
        files.push_back (argv[i]);
    for (const auto& path : files)
    {
        FILE* file = std::fopen (path.c_str(), "r");
        if (file == nullptr)
            continue;
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
            text.append (buffer, n);
        std::fclose (file);

        const auto from = text.find ("R\"fftw("), to = text.find (")fftw\"");
        if (from != std::string::npos && to != std::string::npos)
            text = text.substr (from + 7, to - from - 7);

        auto candidate = plan (path == output ? "current" : path, FFTW_MEASURE | FFTW_WISDOM_ONLY, text);
        if (candidate.forwardSmall != nullptr && candidate.inverseSmall != nullptr && candidate.forwardLarge != nullptr
            && candidate.inverseLarge != nullptr)
            candidates.push_back (std::move (candidate));
        else
            std::printf ("the wisdom in %s does not plan here; it is not a candidate\n", path.c_str());
    }

    Arrays arrays;
    std::mt19937 rng (5);
    for (int turn = 0; turn < 200; ++turn)
        for (auto& c : candidates)
        {
            refill (arrays, rng);
            c.msPerSecond.push_back (timeOneSecond (c, arrays));
        }

    const Candidate* best = nullptr;
    const Candidate* estimate = nullptr;
    for (auto& c : candidates)
    {
        std::sort (c.msPerSecond.begin(), c.msPerSecond.end());
        std::printf ("%-16s least disturbed %.3f ms, median %.3f ms per second of audio\n", c.name.c_str(),
                     c.msPerSecond.front(), c.msPerSecond[c.msPerSecond.size() / 2]);
        if (c.name == "estimate")
            estimate = &c;
        else if (best == nullptr || c.msPerSecond.front() < best->msPerSecond.front())
            best = &c;
    }

    // The chosen wisdom must plan every transform on its own, as the engine asks for them.
    fftwf_forget_wisdom();
    if (fftwf_import_wisdom_from_string (best->wisdom.c_str()) == 0)
        return std::fprintf (stderr, "the chosen wisdom does not import\n"), 1;
    for (const int n : fftwproblems::sizes)
    {
        fftwf_plan f = fftwproblems::planForward (n, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        fftwf_plan i = fftwproblems::planInverse (n, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (f == nullptr || i == nullptr)
            return std::fprintf (stderr, "the chosen wisdom does not plan size %d\n", n), 1;
        char* text = fftwf_sprint_plan (f);
        std::printf ("forward %d: %s\n", n, text);
        std::free (text);
        text = fftwf_sprint_plan (i);
        std::printf ("inverse %d: %s\n", n, text);
        std::free (text);
    }

    FILE* file = std::fopen (output.c_str(), "w");
    if (file == nullptr)
        return std::fprintf (stderr, "cannot write %s\n", output.c_str()), 1;
    std::fprintf (file,
                  "// Written by bench/make_fftw_wisdom (%s, %.3f ms per second of audio against %.3f ms for\n"
                  "// estimated plans on the machine that wrote it); included by RealFft.cpp.\n"
                  "R\"fftw(%s)fftw\"\n",
                  best->name.c_str(), best->msPerSecond.front(), estimate->msPerSecond.front(), best->wisdom.c_str());
    std::fclose (file);
    std::printf ("chose %s; wrote %s\n", best->name.c_str(), output.c_str());
    return 0;
}
