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
constexpr int secondsPerPass = 10;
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
    double cpuMsPerSecond, meanBlockUs, worstBlockUs;
};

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

Pass runEngine (TarnvikOrvaneProcessor& processor, const std::vector<float> (&signals)[4])
{
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = (int) signals[0].size() / blockSize;

    double worst = 0.0, cpu = 0.0;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signals[c].data() + b * blockSize, blockSize);

        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        const auto end = Clock::now();
        cpu += threadCpuSeconds() - cpuStart;
        worst = std::max (worst, std::chrono::duration<double, std::micro> (end - start).count());
    }

    const double audioSeconds = (double) numBlocks * blockSize / sampleRate;
    return {cpu * 1000.0 / audioSeconds, cpu * 1.0e6 / numBlocks, worst};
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

    const int hopsPerSecond = (int) (sampleRate / hopSize); // 187.5, rounded down; corrected below
    const double seconds = 20.0;
    const int hops = (int) (seconds * sampleRate / hopSize);
    juce::ignoreUnused (hopsPerSecond);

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

template <typename T>
T median (std::vector<T> v)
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
    if (!processor.setBusesLayout (layout))
        return 1;
    processor.prepareToPlay (sampleRate, blockSize);

    std::vector<float> signals[4];
    makeSignals (signals, secondsPerPass * (int) sampleRate);
    runEngine (processor, signals); // warm-up: caches, page faults, branch predictors

    std::vector<double> cpu, mean, worst, floor;
    for (int p = 0; p < passes; ++p)
    {
        const auto pass = runEngine (processor, signals);
        cpu.push_back (pass.cpuMsPerSecond);
        mean.push_back (pass.meanBlockUs);
        worst.push_back (pass.worstBlockUs);
        floor.push_back (fftFloorMsPerSecond());
    }

    const double engineMs = median (cpu), floorMs = median (floor);
    std::printf ("FFT back end:                    %s\n", RealFft::backendName());
    std::printf ("audio:                           48 kHz, stereo main + stereo sidechain, %d-sample blocks, "
                 "%d passes of %d s (medians)\n",
                 blockSize, passes, secondsPerPass);
    std::printf ("engine CPU per second of audio:  %.2f ms\n", engineMs);
    std::printf ("real-time factor:                %.0f x\n", 1000.0 / engineMs);
    std::printf ("mean 512-sample block:           %.1f us\n", median (mean));
    std::printf ("worst 512-sample block:          %.1f us (best pass %.1f us), %.2f x the mean\n", median (worst),
                 *std::min_element (worst.begin(), worst.end()), median (worst) / median (mean));
    std::printf ("FFT floor per second of audio:   %.2f ms (187.5 x (3 fwd + 2 inv) 1024-pt, 93.75 x 4096-pt)\n",
                 floorMs);
    std::printf ("engine / floor:                  %.2f\n", engineMs / floorMs);
    return 0;
}
