#include "plugin/TarnvikOrvaneProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondsPerPass = 20;
constexpr int passes = 5;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

using Clock = std::chrono::steady_clock;

struct Pass
{
    double cpuMsPerSecond, meanBlockUs, worstBlockUs, worstBlockWallUs, p99BlockUs, p999BlockUs;
    std::vector<double> blockUs;
};

double percentile (std::vector<double> v, double fraction)
{
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1.0, fraction * (double) v.size())];
}

// Main: noise with a few tones. Key: noise bursts, 120 ms on in every 500 ms, as a kick pattern would
// give, so that bins rise, hold and release the whole time.
void makeSignals (std::vector<float> (&channels)[4], int numSamples)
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
        channels[2][(size_t) i] = keyOn ? 0.5f * noise (rng) : 0.0f;
        channels[3][(size_t) i] = keyOn ? 0.5f * noise (rng) : 0.0f;
    }
}

// Each pass starts from a freshly prepared engine, so every pass computes exactly the same thing
// and block b of one pass does the same work as block b of any other.
Pass runEngine (TarnvikOrvaneProcessor& processor, const std::vector<float> (&signals)[4])
{
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = (int) signals[0].size() / blockSize;

    // A block's cost is the CPU time of this thread while it runs; the wall-clock time, which also
    // counts the time the thread was not running, is reported beside it.
    double worst = 0.0, worstWall = 0.0, cpu = 0.0;
    std::vector<double> blockCosts;
    blockCosts.reserve ((size_t) numBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signals[c].data() + b * blockSize, blockSize);

        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        processor.processBlock (buffer, midi);
        const double blockCpu = threadCpuSeconds() - cpuStart;
        const auto end = Clock::now();
        cpu += blockCpu;
        worst = std::max (worst, blockCpu * 1.0e6);
        blockCosts.push_back (blockCpu * 1.0e6);
        worstWall = std::max (worstWall, std::chrono::duration<double, std::micro> (end - start).count());
    }

    const double audioSeconds = (double) numBlocks * blockSize / sampleRate;
    return {cpu * 1000.0 / audioSeconds, cpu * 1.0e6 / numBlocks, worst, worstWall,
            percentile (blockCosts, 0.99), percentile (blockCosts, 0.999), std::move (blockCosts)};
}

// A block that the machine interrupted (an interrupt, another process, the hypervisor) costs more in
// that pass only; a block whose own work is dear costs more in every pass. So the cost of block b
// least disturbed by the machine is its minimum over the passes, and the worst of those minima is
// the engine's own worst block.
double worstOfLeastDisturbed (const std::vector<std::vector<double>>& passBlockUs)
{
    double worst = 0.0;
    for (size_t b = 0; b < passBlockUs.front().size(); ++b)
    {
        double least = passBlockUs.front()[b];
        for (const auto& pass : passBlockUs)
            least = std::min (least, pass[b]);
        worst = std::max (worst, least);
    }
    return worst;
}

// The transforms that one second of audio needs and nothing else: per hop one key magnitude
// transform and, per main channel, one forward and one inverse transform; per display hop two
// 4096-point magnitude transforms.
double fftFloorMsPerSecond()
{
    struct alignas (fftBufferAlignment) Buffers
    {
        float small[2 * fftSize];
        float large[2 * displayFftSize];
    };
    auto buffers = std::make_unique<Buffers>();
    RealFft small (fftOrder), large (displayFftOrder);

    std::mt19937 rng (2);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    auto refill = [&] (float* data, int n)
    {
        for (int i = 0; i < n; ++i)
            data[i] = noise (rng);
    };

    const double seconds = 20.0;
    const int hops = (int) (seconds * sampleRate / hopSize);

    double cpu = 0.0;
    for (int h = 0; h < hops; ++h)
    {
        refill (buffers->small, fftSize);
        const double t0 = threadCpuSeconds();
        small.performFrequencyOnlyForwardTransform (buffers->small);
        for (int c = 0; c < 2; ++c)
        {
            small.performRealOnlyForwardTransform (buffers->small);
            small.performRealOnlyInverseTransform (buffers->small);
        }
        if (h % (displayHopSize / hopSize) == 0)
            for (int d = 0; d < 2; ++d)
                large.performFrequencyOnlyForwardTransform (buffers->large);
        cpu += threadCpuSeconds() - t0;
    }
    return cpu * 1000.0 / seconds;
}

// The same statistics for a fixed, branch-free workload of about the engine's mean block cost: the
// spread this shows (interrupts, other processes, a hypervisor) belongs to the machine, not to the
// engine. Returns its mean, its worst block in any pass and its worst least-disturbed block.
struct ControlFigures
{
    double meanUs, worstUs, worstLeastDisturbedUs;
};

ControlFigures controlWorkload (double meanBlockUs, int numBlocks)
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

    std::vector<std::vector<double>> passBlockUs (passes, std::vector<double> ((size_t) numBlocks));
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

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    TarnvikOrvaneProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    if (! processor.setBusesLayout (layout))
        return 1;
    std::vector<float> signals[4];
    makeSignals (signals, secondsPerPass * (int) sampleRate);
    runEngine (processor, signals); // warm-up: caches, page faults, branch predictors

    // Passes of the engine and of the transforms alone take turns, so that a busy machine slows both
    // alike. The best pass is the least disturbed one; the median is printed beside it.
    std::vector<Pass> engine;
    std::vector<double> floor;
    for (int p = 0; p < passes; ++p)
    {
        engine.push_back (runEngine (processor, signals));
        floor.push_back (fftFloorMsPerSecond());
    }

    auto figure = [&] (double Pass::*field)
    {
        std::vector<double> v;
        for (const auto& pass : engine)
            v.push_back (pass.*field);
        return std::make_pair (*std::min_element (v.begin(), v.end()), median (v));
    };

    const auto cpu = figure (&Pass::cpuMsPerSecond);
    const auto mean = figure (&Pass::meanBlockUs);
    const auto worst = figure (&Pass::worstBlockUs);
    const auto worstWall = figure (&Pass::worstBlockWallUs);
    const auto p99 = figure (&Pass::p99BlockUs);
    const auto p999 = figure (&Pass::p999BlockUs);
    const double floorBest = *std::min_element (floor.begin(), floor.end()), floorMedian = median (floor);

    std::vector<std::vector<double>> passBlockUs;
    for (const auto& pass : engine)
        passBlockUs.push_back (pass.blockUs);
    const double worstLeastDisturbed = worstOfLeastDisturbed (passBlockUs);

    std::printf ("FFT back end:                    %s\n", RealFft::backendName());
    std::printf ("audio:                           48 kHz, stereo main + stereo sidechain, %d-sample blocks\n", blockSize);
    std::printf ("passes:                          %d of %d s each; best pass (median pass)\n", passes, secondsPerPass);
    std::printf ("engine CPU per second of audio:  %.2f ms (%.2f ms)\n", cpu.first, cpu.second);
    std::printf ("real-time factor:                %.0f x (%.0f x)\n", 1000.0 / cpu.first, 1000.0 / cpu.second);
    std::printf ("mean 512-sample block:           %.1f us (%.1f us)\n", mean.first, mean.second);
    std::printf ("worst block, least disturbed:    %.1f us, %.2f x the mean (per block the minimum over the passes)\n",
                 worstLeastDisturbed, worstLeastDisturbed / mean.first);
    std::printf ("worst 512-sample block, CPU:     %.1f us (%.1f us), %.2f x the mean\n", worst.first, worst.second,
                 worst.first / mean.first);
    std::printf ("worst 512-sample block, wall:    %.1f us (%.1f us)\n", worstWall.first, worstWall.second);
    std::printf ("99th / 99.9th percentile block:  %.1f / %.1f us (%.1f / %.1f us), %.2f / %.2f x the mean\n", p99.first,
                 p999.first, p99.second, p999.second, p99.first / mean.first, p999.first / mean.first);
    const auto control = controlWorkload (mean.first, secondsPerPass * (int) sampleRate / blockSize);
    std::printf ("control workload, same mean:     worst %.1f us, %.2f x its mean; least disturbed %.2f x\n",
                 control.worstUs, control.worstUs / control.meanUs, control.worstLeastDisturbedUs / control.meanUs);
    std::printf ("FFT floor per second of audio:   %.2f ms (%.2f ms): 187.5 x (3 fwd + 2 inv) 1024-point, "
                 "93.75 x 4096-point\n",
                 floorBest, floorMedian);
    std::printf ("engine / floor:                  %.2f (%.2f)\n", cpu.first / floorBest, cpu.second / floorMedian);
    return 0;
}
