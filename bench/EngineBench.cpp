// The whole audio path of the built VST3, hosted as a DAW hosts it, against the fastest transforms
// FFTW can do here. See the README's Performance section for what it reports and how.
//
//   build/bench/engine_bench [--passes N] [--plugin PATH] [--profile PASSES [--key-floor 1]]
//
// --plugin hosts another build of the plug-in (its .vst3 bundle or the module inside it), for
// before-and-after comparisons; --profile only runs the hosted plug-in, PASSES passes (with the key
// that never falls silent when --key-floor is 1), for perf (bench/stage_profile.py sorts such a
// profile into the engine's stages).

#include "dsp/EngineConstants.h"
#include "dsp/FftwProblems.h"
#include "dsp/RealFft.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondsPerPass = 20;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

using Clock = std::chrono::steady_clock;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

double least (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }

double percentile (std::vector<double> v, double fraction)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1.0, fraction * (double) v.size())];
}

// Main: noise with two tones. Key: noise bursts, 120 ms on in every 500 ms, as a kick pattern would
// give, so that bins rise, hold and release the whole time; between the bursts the key is digital
// silence, as between the hits of a sampled kick. With keyFloor, the key also carries noise at
// -100 dBFS throughout, so that it is never silent (the engine skips the key's transform for frames
// of digital silence).
void makeSignals (std::vector<float> (&channels)[4], int numSamples, bool keyFloor)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& c : channels)
        c.resize ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const float tones = 0.2f * (float) (std::sin (2.0 * M_PI * 110.0 * t) + std::sin (2.0 * M_PI * 1870.0 * t));
        channels[0][(size_t) i] = 0.2f * noise (rng) + tones;
        channels[1][(size_t) i] = 0.2f * noise (rng) + tones;
        const bool keyOn = std::fmod (t, 0.5) < 0.12;
        const float floorL = 1.0e-5f * noise (rng), floorR = 1.0e-5f * noise (rng);
        channels[2][(size_t) i] = (keyOn ? 0.5f * noise (rng) : 0.0f) + (keyFloor ? floorL : 0.0f);
        channels[3][(size_t) i] = (keyOn ? 0.5f * noise (rng) : 0.0f) + (keyFloor ? floorR : 0.0f);
    }
}

// ---- hosting ---------------------------------------------------------------------------------

juce::VST3PluginFormat& vst3Format()
{
    static juce::VST3PluginFormat format;
    return format;
}

// Takes the bundle or the module binary inside it (<bundle>/Contents/<architecture>-linux/<name>.so).
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& path)
{
    juce::File file (path);
    if (file.existsAsFile())
        file = file.getParentDirectory().getParentDirectory().getParentDirectory();

    juce::OwnedArray<juce::PluginDescription> found;
    vst3Format().findAllTypesForFile (found, file.getFullPathName());
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no VST3 plug-in in %s\n", file.getFullPathName().toRawUTF8());
        return {};
    }

    juce::String error;
    auto instance = vst3Format().createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return {};
    }

    // The sidechain bus as a host enables it before routing a key into it.
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return {};
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    if (! instance->setBusesLayout (layout))
        return {};
    return instance;
}

// The host sees normalised values: the three modes sit at 0, 0.5 and 1.
bool setSidechainMode (juce::AudioPluginInstance& plugin, float normalised)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == "Sidechain Mode")
        {
            p->setValueNotifyingHost (normalised);
            return true;
        }
    return false;
}

struct Pass
{
    double cpuMsPerSecond, meanBlockUs, worstBlockUs;
    std::vector<double> blockUs;
};

// Each pass starts from a freshly prepared plug-in, so every pass computes exactly the same thing
// and block b of one pass does the same work as block b of any other. A block's cost is the CPU time
// of this thread while the host's processBlock runs (the same clock reading around every block, so
// its own cost is part of the host overhead that the gain-only plug-in measures).
//
// Before it is prepared for the timed pass, the plug-in runs a few blocks untimed: the other kinds
// of pass in between leave the caches full of their own data, and without this the first blocks of
// every pass would pay for reloading the plug-in's tables, which a plug-in that a host keeps running
// does not.
Pass runHosted (juce::AudioPluginInstance& plugin, const std::vector<float> (&signals)[4])
{
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = (int) signals[0].size() / blockSize;

    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signals[c].data() + b * blockSize, blockSize);
        plugin.processBlock (buffer, midi);
    }

    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);

    Pass pass{};
    pass.blockUs.reserve ((size_t) numBlocks);
    double cpu = 0.0;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signals[c].data() + b * blockSize, blockSize);

        const double start = threadCpuSeconds();
        plugin.processBlock (buffer, midi);
        const double cost = threadCpuSeconds() - start;
        cpu += cost;
        pass.blockUs.push_back (cost * 1.0e6);
        pass.worstBlockUs = std::max (pass.worstBlockUs, cost * 1.0e6);
    }

    const double audioSeconds = (double) numBlocks * blockSize / sampleRate;
    pass.cpuMsPerSecond = cpu * 1000.0 / audioSeconds;
    pass.meanBlockUs = cpu * 1.0e6 / numBlocks;
    return pass;
}

// A block that the machine interrupted (an interrupt, another process, the hypervisor) costs more in
// that pass only; a block whose own work is dear costs more in every pass. So the cost of block b
// least disturbed by the machine is its minimum over the passes, and the worst of those minima is
// the plug-in's own worst block.
double worstOfLeastDisturbed (const std::vector<std::vector<double>>& passBlockUs)
{
    double worst = 0.0;
    for (size_t b = 0; b < passBlockUs.front().size(); ++b)
    {
        double leastCost = passBlockUs.front()[b];
        for (const auto& pass : passBlockUs)
            leastCost = std::min (leastCost, pass[b]);
        worst = std::max (worst, leastCost);
    }
    return worst;
}

// ---- the transforms alone ------------------------------------------------------------------------

// The transforms that one second of audio needs and nothing else: per hop one key transform and, per
// main channel, one forward and one inverse 1024-point transform; per display hop two forward
// 4096-point transforms. Timed as one stretch of secondsPerPass seconds of audio.
struct Arrays
{
    Arrays()
    {
        std::mt19937 rng (2);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < fftSize; ++i)
            small[i] = noise (rng);
        for (int i = 0; i < displayFftSize; ++i)
            large[i] = noise (rng);
    }
    ~Arrays()
    {
        for (float* a : {small, smallOut, spectrum, large, largeSpectrum})
            fftwf_free (a);
    }

    float* small = fftwf_alloc_real ((size_t) fftSize);
    float* smallOut = fftwf_alloc_real ((size_t) fftSize);
    float* spectrum = fftwf_alloc_real ((size_t) (fftSize + 2));
    float* large = fftwf_alloc_real ((size_t) displayFftSize);
    float* largeSpectrum = fftwf_alloc_real ((size_t) (displayFftSize + 2));
};

template <typename Forward, typename Inverse, typename ForwardLarge>
double transformsMsPerSecond (Forward&& forward, Inverse&& inverse, ForwardLarge&& forwardLarge)
{
    const int hops = (int) (secondsPerPass * sampleRate / hopSize);
    const double t0 = threadCpuSeconds();
    for (int h = 0; h < hops; ++h)
    {
        forward(); // key
        for (int c = 0; c < 2; ++c)
        {
            forward();
            inverse();
        }
        if (h % (displayHopSize / hopSize) == 0)
            for (int d = 0; d < 2; ++d)
                forwardLarge();
    }
    return (threadCpuSeconds() - t0) * 1000.0 / secondsPerPass;
}

struct MeasuredPlans
{
    MeasuredPlans()
    {
        fftwf_forget_wisdom();
        const auto start = Clock::now();
        forward = fftwproblems::planForward (fftSize, FFTW_MEASURE);
        inverse = fftwproblems::planInverse (fftSize, FFTW_MEASURE);
        forwardLarge = fftwproblems::planForward (displayFftSize, FFTW_MEASURE);
        planningSeconds = std::chrono::duration<double> (Clock::now() - start).count();
        fftwf_forget_wisdom();
    }
    ~MeasuredPlans()
    {
        for (auto p : {forward, inverse, forwardLarge})
            fftwf_destroy_plan (p);
    }

    double run (Arrays& a) const
    {
        return transformsMsPerSecond (
            [&] { fftwf_execute_dft_r2c (forward, a.small, reinterpret_cast<fftwf_complex*> (a.spectrum)); },
            [&] { fftwf_execute_dft_c2r (inverse, reinterpret_cast<fftwf_complex*> (a.spectrum), a.smallOut); },
            [&] { fftwf_execute_dft_r2c (forwardLarge, a.large, reinterpret_cast<fftwf_complex*> (a.largeSpectrum)); });
    }

    fftwf_plan forward, inverse, forwardLarge;
    double planningSeconds;
};

// The engine's own plans, chosen as the plug-in chooses them (RealFft, with the same compiled-in
// wisdom, in this process's copy of FFTW).
struct OwnPlans
{
    double run (Arrays& a) const
    {
        return transformsMsPerSecond ([&] { small.forward (a.small, a.spectrum); },
                                      [&] { small.inverse (a.spectrum, a.smallOut); },
                                      [&] { large.forward (a.large, a.largeSpectrum); });
    }

    RealFft small{fftOrder}, large{displayFftOrder};
};

// ---- the machine's own spread --------------------------------------------------------------------

// The same statistics for a fixed, branch-free workload of about the plug-in's mean block cost: the
// spread this shows (interrupts, other processes, a hypervisor) belongs to the machine, not to the
// plug-in. Returns its mean, its worst block in any pass and its worst least-disturbed block.
struct ControlFigures
{
    double meanUs, worstUs, worstLeastDisturbedUs;
};

ControlFigures controlWorkload (double meanBlockUs, int numBlocks, int passes)
{
    std::vector<float> data (4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (float) i * 1.0e-3f;

    volatile float sink = 0.0f;
    auto work = [&] (int rounds)
    {
        float acc = 0.0f;
        for (int r = 0; r < rounds; ++r)
            for (float x : data)
                acc += std::sqrt (x + (float) r);
        sink = acc;
    };

    const double t0 = threadCpuSeconds();
    work (20);
    const double perRound = (threadCpuSeconds() - t0) / 20.0;
    const int rounds = std::max (1, (int) (meanBlockUs * 1.0e-6 / perRound));

    std::vector<std::vector<double>> passBlockUs ((size_t) passes, std::vector<double> ((size_t) numBlocks));
    double worst = 0.0, total = 0.0;
    for (auto& pass : passBlockUs)
        for (auto& cost : pass)
        {
            const double start = threadCpuSeconds();
            work (rounds);
            cost = (threadCpuSeconds() - start) * 1.0e6;
            worst = std::max (worst, cost);
            total += cost;
        }
    return {total / (passes * numBlocks), worst, worstOfLeastDisturbed (passBlockUs)};
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    int passes = 15, profilePasses = 0;
    bool profileKeyFloor = false;
    juce::String pluginPath = TVN_VST3_BINARY, versusPath;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--passes") == 0)
            passes = std::max (2, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--plugin") == 0)
            pluginPath = argv[i + 1];
        else if (std::strcmp (argv[i], "--profile") == 0)
            profilePasses = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--versus") == 0)
            versusPath = argv[i + 1];
        else if (std::strcmp (argv[i], "--key-floor") == 0)
            profileKeyFloor = std::atoi (argv[i + 1]) != 0;
    }

    auto engine = loadPlugin (pluginPath);
    auto gainOnly = loadPlugin (TVN_GAIN_ONLY_VST3_BINARY);
    if (engine == nullptr || gainOnly == nullptr)
        return 1;
    // Max needs one more key transform per frame than the other modes: a second instance in Max
    // mode, timed alongside, shows what that costs.
    auto engineMax = loadPlugin (pluginPath);
    if (engineMax == nullptr || ! setSidechainMode (*engineMax, 0.5f))
        return 1;
    auto versus = versusPath.isNotEmpty() ? loadPlugin (versusPath) : nullptr;
    if (versusPath.isNotEmpty() && versus == nullptr)
        return 1;

    std::vector<float> signals[4], signalsWithKeyFloor[4];
    makeSignals (signals, secondsPerPass * (int) sampleRate, false);
    makeSignals (signalsWithKeyFloor, secondsPerPass * (int) sampleRate, true);

    if (profilePasses > 0)
    {
        const double t0 = threadCpuSeconds();
        for (int p = 0; p < profilePasses; ++p)
            runHosted (*engine, profileKeyFloor ? signalsWithKeyFloor : signals);
        std::printf ("profiled %d passes of %d s: %.3f ms of CPU per second of audio, host included\n", profilePasses,
                     secondsPerPass, (threadCpuSeconds() - t0) * 1000.0 / (profilePasses * secondsPerPass));
        return 0;
    }

    // The engine's plans first: RealFft leaves FFTW's wisdom empty, so the measured plans that follow
    // are FFTW's own choice in this run.
    OwnPlans own;
    MeasuredPlans measured;
    Arrays arrays;

    // Warm-up: caches, page faults, branch predictors.
    runHosted (*engine, signals);
    runHosted (*engine, signalsWithKeyFloor);
    runHosted (*gainOnly, signals);
    runHosted (*engineMax, signals);
    measured.run (arrays);
    own.run (arrays);

    // The four kinds of pass take turns, so that a busy machine slows them alike. The least disturbed
    // pass of each kind is its figure; the median pass is printed beside it.
    std::vector<Pass> enginePasses, keyFloorPasses, gainPasses, versusPasses, versusKeyFloorPasses, maxPasses,
        maxKeyFloorPasses;
    std::vector<double> measuredFloor, ownFloor;
    for (int p = 0; p < passes; ++p)
    {
        enginePasses.push_back (runHosted (*engine, signals));
        keyFloorPasses.push_back (runHosted (*engine, signalsWithKeyFloor));
        gainPasses.push_back (runHosted (*gainOnly, signals));
        maxPasses.push_back (runHosted (*engineMax, signals));
        maxKeyFloorPasses.push_back (runHosted (*engineMax, signalsWithKeyFloor));
        if (versus != nullptr)
        {
            versusPasses.push_back (runHosted (*versus, signals));
            versusKeyFloorPasses.push_back (runHosted (*versus, signalsWithKeyFloor));
        }
        measuredFloor.push_back (measured.run (arrays));
        ownFloor.push_back (own.run (arrays));
    }

    auto perPass = [] (const std::vector<Pass>& v, double Pass::*field)
    {
        std::vector<double> out;
        for (const auto& pass : v)
            out.push_back (pass.*field);
        return out;
    };

    const auto hostedMs = perPass (enginePasses, &Pass::cpuMsPerSecond);
    const auto gainMs = perPass (gainPasses, &Pass::cpuMsPerSecond);
    const double engineMs = least (hostedMs) - least (gainMs);
    const double engineMedianMs = median (hostedMs) - median (gainMs);
    const double measuredMs = least (measuredFloor), ownMs = least (ownFloor);
    const auto keyFloorHostedMs = perPass (keyFloorPasses, &Pass::cpuMsPerSecond);
    const double keyFloorMs = least (keyFloorHostedMs) - least (gainMs);
    const double keyFloorMedianMs = median (keyFloorHostedMs) - median (gainMs);

    const auto maxHostedMs = perPass (maxPasses, &Pass::cpuMsPerSecond);
    const auto maxKeyFloorHostedMs = perPass (maxKeyFloorPasses, &Pass::cpuMsPerSecond);
    const double maxMs = least (maxHostedMs) - least (gainMs);
    const double maxKeyFloorMs = least (maxKeyFloorHostedMs) - least (gainMs);

    std::vector<std::vector<double>> passBlockUs;
    std::vector<double> allBlocks;
    for (const auto& pass : enginePasses)
    {
        passBlockUs.push_back (pass.blockUs);
        allBlocks.insert (allBlocks.end(), pass.blockUs.begin(), pass.blockUs.end());
    }
    const double meanBlock = least (perPass (enginePasses, &Pass::meanBlockUs));
    const double worstLeastDisturbed = worstOfLeastDisturbed (passBlockUs);
    const double gainMeanBlock = least (perPass (gainPasses, &Pass::meanBlockUs));

    std::printf ("plug-in:                          %s\n", pluginPath.toRawUTF8());
    std::printf ("audio:                            48 kHz, stereo main + stereo sidechain, %d-sample blocks, "
                 "default parameters\n",
                 blockSize);
    std::printf ("passes:                           %d of %d s each, taking turns; least disturbed pass "
                 "(median pass)\n",
                 passes, secondsPerPass);
    std::printf ("hosted plug-in, CPU per second:   %.3f ms (%.3f ms)\n", least (hostedMs), median (hostedMs));
    std::printf ("hosted gain-only plug-in:         %.3f ms (%.3f ms): the host's and the wrapper's own cost\n",
                 least (gainMs), median (gainMs));
    std::printf ("engine (hosted - gain-only):      %.3f ms (%.3f ms) per second of audio, %.0f x real time\n",
                 engineMs, engineMedianMs, 1000.0 / engineMs);
    std::printf ("FFTW_MEASURE floor:               %.3f ms (%.3f ms); planned in this run in %.2f s\n", measuredMs,
                 median (measuredFloor), measured.planningSeconds);
    std::printf ("engine / FFTW_MEASURE floor:      %.2f (%.2f)\n", engineMs / measuredMs,
                 engineMedianMs / median (measuredFloor));
    std::printf ("own plans' floor:                 %.3f ms (%.3f ms); %s, plans from %s\n", ownMs, median (ownFloor),
                 RealFft::backendName(),
                 own.small.plansFromWisdom() && own.large.plansFromWisdom() ? "compiled-in wisdom" : "FFTW_ESTIMATE");
    std::printf ("engine / own plans' floor:        %.2f (%.2f)\n", engineMs / ownMs,
                 engineMedianMs / median (ownFloor));
    std::printf ("own plans / FFTW_MEASURE plans:   %.2f (%.2f)\n", ownMs / measuredMs,
                 median (ownFloor) / median (measuredFloor));
    std::printf ("key never silent (-100 dBFS floor): engine %.3f ms (%.3f ms), / FFTW_MEASURE floor %.2f (%.2f), "
                 "/ own plans' floor %.2f\n",
                 keyFloorMs, keyFloorMedianMs, keyFloorMs / measuredMs, keyFloorMedianMs / median (measuredFloor),
                 keyFloorMs / ownMs);
    std::printf ("Max mode: engine %.3f ms (%.3f ms), / Stereo %.2f; key never silent %.3f ms (%.3f ms), / Stereo "
                 "%.2f, / FFTW_MEASURE floor %.2f\n",
                 maxMs, median (maxHostedMs) - median (gainMs), maxMs / engineMs, maxKeyFloorMs,
                 median (maxKeyFloorHostedMs) - median (gainMs), maxKeyFloorMs / keyFloorMs,
                 maxKeyFloorMs / measuredMs);
    std::printf ("mean 512-sample block, hosted:    %.1f us (gain-only %.1f us)\n", meanBlock, gainMeanBlock);
    std::printf ("worst block, least disturbed:     %.1f us, %.2f x the mean (per block the minimum over the passes)\n",
                 worstLeastDisturbed, worstLeastDisturbed / meanBlock);
    std::printf ("worst block, any pass:            %.1f us; 99th percentile %.1f us, %.2f x the mean\n",
                 *std::max_element (allBlocks.begin(), allBlocks.end()), percentile (allBlocks, 0.99),
                 percentile (allBlocks, 0.99) / meanBlock);
    const auto control = controlWorkload (meanBlock, (int) enginePasses.front().blockUs.size(), passes);
    std::printf ("control workload, same mean:      worst %.1f us, %.2f x its mean; least disturbed %.2f x\n",
                 control.worstUs, control.worstUs / control.meanUs, control.worstLeastDisturbedUs / control.meanUs);
    if (versus != nullptr)
    {
        const double v = least (perPass (versusPasses, &Pass::cpuMsPerSecond)) - least (gainMs);
        const double vk = least (perPass (versusKeyFloorPasses, &Pass::cpuMsPerSecond)) - least (gainMs);
        std::printf ("versus %s:\n    engine %.3f ms, this / that %.3f; key never silent %.3f ms, this / that %.3f\n",
                     versusPath.toRawUTF8(), v, engineMs / v, vk, keyFloorMs / vk);
    }
    std::printf ("goal (engine <= 1.5 x FFTW_MEASURE floor, <= 1.8 ms; worst block <= 1.5 x mean): %s\n",
                 engineMs <= 1.5 * measuredMs && engineMs <= 1.8 && worstLeastDisturbed <= 1.5 * meanBlock ? "met"
                                                                                                           : "NOT met");
    return 0;
}
