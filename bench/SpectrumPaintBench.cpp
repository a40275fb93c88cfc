// Message-thread cost of the spectrum display at the editor's size: one timer tick plus one full
// paint into an image, with busy spectra that change every frame so every curve is drawn in full.
// Prints the median and the 99th percentile and their share of the 33 ms frame.

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/SpectrumDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
void publishFrame (TarnvikOrvaneProcessor& p, juce::Random& random)
{
    for (int k = 0; k < displayNumBins; ++k)
    {
        const float level = 2048.0f * std::pow (10.0f, (-20.0f - 40.0f * random.nextFloat()) / 20.0f);
        p.inputAnalyser.magnitudes[k].store (level, std::memory_order_relaxed);
        p.outputAnalyser.magnitudes[k].store (level * 0.5f, std::memory_order_relaxed);
    }

    for (int k = 0; k < numBins; ++k)
        p.duckerState.displayGainReductionDb[k].store (24.0f * random.nextFloat(), std::memory_order_relaxed);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    TarnvikOrvaneProcessor processor;
    SpectrumDisplay display (processor);
    display.setSize (808, 248);
    display.setVisible (true);

    auto* low = processor.apvts.getParameter (ParamIDs::activeRangeLow);
    auto* high = processor.apvts.getParameter (ParamIDs::activeRangeHigh);
    low->setValueNotifyingHost (low->convertTo0to1 (60.0f));
    high->setValueNotifyingHost (high->convertTo0to1 (8000.0f));

    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
    juce::Random random (42);
    constexpr int warmUp = 20;
    constexpr int runs = 300;
    std::vector<double> millis;
    millis.reserve (runs);

    for (int run = 0; run < warmUp + runs; ++run)
    {
        publishFrame (processor, random);

        const auto start = std::chrono::steady_clock::now();
        display.timerCallback();
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, true);
        }
        const auto end = std::chrono::steady_clock::now();

        if (run >= warmUp)
            millis.push_back (std::chrono::duration<double, std::milli> (end - start).count());
    }

    std::sort (millis.begin(), millis.end());
    const double median = millis[millis.size() / 2];
    const double p99 = millis[(millis.size() * 99) / 100];
    constexpr double frameMs = 33.0;

    std::printf ("spectrum tick + full paint (808 x 248, %d runs)\n", runs);
    std::printf ("  median %.3f ms = %.1f %% of the %.0f ms frame\n", median, 100.0 * median / frameMs, frameMs);
    std::printf ("  p99    %.3f ms = %.1f %% of the %.0f ms frame\n", p99, 100.0 * p99 / frameMs, frameMs);
    return 0;
}
