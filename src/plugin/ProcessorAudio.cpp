#include "plugin/TarnvikOrvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TarnvikOrvaneProcessor::syncParameters() noexcept
{
    if (sensitivityParam != nullptr)
        duckerState.sensitivitySmoothed.setTargetValue (sensitivityParam->load());
    if (depthParam != nullptr)
        duckerState.depthSmoothed.setTargetValue (depthParam->load());
    if (attackParam != nullptr)
        duckerState.attackSmoothed.setTargetValue (attackParam->load());
    if (releaseParam != nullptr)
        duckerState.releaseSmoothed.setTargetValue (releaseParam->load());
    if (autoSensitivityParam != nullptr)
        duckerState.autoSensitivity = autoSensitivityParam->load() > 0.5f;
    if (autoReleaseParam != nullptr)
        duckerState.autoRelease = autoReleaseParam->load() > 0.5f;
    if (activeRangeLowParam != nullptr)
        duckerState.rangeLowSmoothed.setTargetValue (activeRangeLowParam->load());
    if (activeRangeHighParam != nullptr)
        duckerState.rangeHighSmoothed.setTargetValue (activeRangeHighParam->load());

    if (outputGainDbParam != nullptr)
    {
        const float db = outputGainDbParam->load();
        outputGainSmoothed.setTargetValue (db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f);
    }

    if (mixParam != nullptr)
        mixSmoothed.setTargetValue (mixParam->load() * 0.01f);
}

void TarnvikOrvaneProcessor::prepareToPlay (double sampleRate, int)
{
    inputRms.store (0.0f);
    sidechainRms.store (0.0f);
    sidechainConnected.store (false);

    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    sidechainAnalyser.prepare (rate);
    duckerState.prepare (rate);

    for (auto& channel : stftChannels)
        channel.prepare();

    inputAnalyser.reset();
    outputAnalyser.reset();

    // The host's own rate: a rate that is not positive leaves these without a ramp.
    for (auto* smoother : {&outputGainSmoothed, &mixSmoothed})
    {
        smoother->reset (sampleRate > 0.0 ? sampleRate : 0.0, 0.03);
        smoother->setCurrentAndTargetValue (1.0f);
    }

    std::memset (dryDelayBuffer, 0, sizeof (dryDelayBuffer));
    dryDelayIndex = 0;

    // After the smoothers took their starting values, so every value glides to the parameters.
    syncParameters();
}

void TarnvikOrvaneProcessor::releaseResources()
{
    sidechainAnalyser.reset();
    duckerState.reset();

    for (auto& channel : stftChannels)
        channel.reset();

    inputAnalyser.reset();
    outputAnalyser.reset();
}

void TarnvikOrvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    syncParameters();

    const bool connected = getBusCount (true) > 1 && getBus (true, 1)->isEnabled();
    sidechainConnected.store (connected);

    auto main = getBusBuffer (buffer, true, 0);
    const int nMain = std::min (main.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    if (nMain == 0 || n == 0)
        return;

    float* mainChannels[2] = {main.getWritePointer (0), nMain > 1 ? main.getWritePointer (1) : nullptr};

    const float* scChannels[2] = {nullptr, nullptr};
    int nSc = 0;

    if (connected)
    {
        auto sc = getBusBuffer (buffer, true, 1);
        nSc = std::min (sc.getNumChannels(), 2);
        for (int c = 0; c < nSc; ++c)
            scChannels[c] = sc.getReadPointer (c);
    }

    const int mode = stereoSidechainModeParam != nullptr ? (int) (stereoSidechainModeParam->load() + 0.5f) : 0;
    const float channelWeight = 1.0f / (float) nMain;

    double inputSumSq = 0.0, sidechainSumSq = 0.0, sideSumSq = 0.0;
    int inputCount = 0, sidechainCount = 0, sideCount = 0;

    // The block is cut at the samples where frames complete. Within such a stretch only its last
    // sample can complete a frame, and the STFT channels read the bin gains only there, so running
    // each stage over the whole stretch in turn gives exactly the per-sample result: the key frame
    // and the new gains are ready before the main channels' frame of the same sample.
    float wet[2][hopSize];

    for (int start = 0; start < n;)
    {
        const int run = std::min (n - start, stftChannels[0].samplesUntilFrame());

        for (int i = start; i < start + run; ++i)
        {
            float key = 0.0f;

            if (nSc >= 1)
            {
                const float l = scChannels[0][i];
                sidechainSumSq += (double) (l * l);
                ++sidechainCount;
                key = l;

                if (nSc == 2)
                {
                    const float r = scChannels[1][i];
                    sidechainSumSq += (double) (r * r);
                    ++sidechainCount;

                    const float s = (l - r) * 0.5f;
                    sideSumSq += (double) (s * s);

                    if (mode == (int) SidechainMode::max)
                        key = std::max (std::abs (r), std::abs (l));
                    else if (mode == (int) SidechainMode::side)
                        key = s;
                    else
                        key = (r + l) * 0.5f;
                }

                ++sideCount;
            }

            sidechainAnalyser.pushAnalysisSample (key);
        }

        if (sidechainAnalyser.frameReady)
        {
            duckerState.processFrame (sidechainAnalyser.magnitudes);
            sidechainAnalyser.frameReady = false;
        }

        for (int c = 0; c < nMain; ++c)
            stftChannels[c].processSamples (mainChannels[c] + start, wet[c], run, duckerState.binGain);

        for (int i = 0; i < run; ++i)
        {
            const float g = outputGainSmoothed.getNextValue();
            const float w = mixSmoothed.getNextValue();
            float inputSum = 0.0f, outputSum = 0.0f;

            for (int c = 0; c < nMain; ++c)
            {
                float& sample = mainChannels[c][start + i];
                const float x = sample;
                inputSumSq += (double) (x * x);
                ++inputCount;
                inputSum += x;

                const float dry = dryDelayBuffer[c][dryDelayIndex];
                dryDelayBuffer[c][dryDelayIndex] = x;

                const float y = (w * wet[c][i] + dry * (1.0f - w)) * g;
                sample = y;
                outputSum += y;
            }

            dryDelayIndex = (dryDelayIndex + 1) & (fftSize - 1);

            inputAnalyser.pushAnalysisSample (channelWeight * inputSum);
            outputAnalyser.pushAnalysisSample (channelWeight * outputSum);
        }

        start += run;
    }

    inputRms.store ((float) std::sqrt (inputSumSq / inputCount));
    sidechainRms.store (sidechainCount > 0 ? (float) std::sqrt (sidechainSumSq / sidechainCount) : 0.0f);
    sidechainSideRms.store (sideCount > 0 ? (float) std::sqrt (sideSumSq / sideCount) : 0.0f);

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, n);
}
