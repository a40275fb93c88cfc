/*
 * Owns one processor and is the only path a test uses to reach it. Call prepare before run. run
 * copies each slice of the input signals into one reused buffer, lets an optional callback act at
 * that sample position, processes the buffer in place and gathers channels 0 and 1 into the
 * returned pair.
 */
#pragma once

#include "plugin/TarnvikOrvaneProcessor.h"

#include <functional>
#include <memory>
#include <vector>

// Drives a processor the way a host does: parameters through the parameter objects, buses through
// the layout, and audio in blocks whose sizes a test chooses.
struct ProcessorRig
{
    struct Signals
    {
        // When sideL is given, every vector needs at least mainL.size() samples, because run
        // indexes them all by the same start positions; sideR is read only when the sidechain bus
        // has two channels.
        std::vector<float> mainL, mainR, sideL, sideR; // sideL/sideR empty: no sidechain data
    };

    // The processor passed in is used when given, otherwise a default one is built. The bool
    // result of setSidechain is ignored here.
    explicit ProcessorRig (bool sidechainEnabled, std::unique_ptr<TarnvikOrvaneProcessor> custom = nullptr)
        : processor (custom != nullptr ? std::move (custom) : std::make_unique<TarnvikOrvaneProcessor>())
    {
        if (sidechainEnabled)
            setSidechain (juce::AudioChannelSet::stereo());
    }

    // Edits a copy of the current layout, replacing input bus 1 (the sidechain) with the given
    // set, and returns false when the processor refuses the whole layout.
    bool setSidechain (const juce::AudioChannelSet& set)
    {
        auto layout = processor->getBusesLayout();
        layout.inputBuses.getReference (1) = set;
        return processor->setBusesLayout (layout);
    }

    // The id must name a parameter in apvts. The plain value is mapped into 0..1 through that
    // parameter's own range and sent with host notification, as automation would be.
    void set (const juce::String& id, float plainValue)
    {
        auto* param = processor->apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void prepare (double rate = 48000.0, int maxBlock = 512) { processor->prepareToPlay (rate, maxBlock); }

    // Processes the signals in blocks of nextBlockSize() samples and returns the two output channels.
    std::pair<std::vector<float>, std::vector<float>> run (const Signals& in, const std::function<int()>& nextBlockSize,
                                                           const std::function<void (int)>& beforeBlock = {})
    {
        const int total = (int) in.mainL.size();
        // Allocating the larger of input and output channel counts makes room for the main pair in
        // channels 0–1 and the sidechain in channels 2–3.
        const int channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        const int scChannels = processor->getChannelCountOfBus (true, 1);
        std::pair<std::vector<float>, std::vector<float>> out{std::vector<float> ((size_t) total),
                                                              std::vector<float> ((size_t) total)};
        // Blocks of up to 8192 samples fit in this allocation, and setSize below keeps it instead
        // of reallocating.
        juce::AudioBuffer<float> buffer (channels, 8192);
        juce::MidiBuffer midi;

        for (int start = 0; start < total;)
        {
            // The last block is cut to what remains: 1000 samples in 512-sample blocks run as 512
            // then 488.
            const int n = juce::jmin (nextBlockSize(), total - start);
            buffer.setSize (channels, n, false, false, true);
            // Clearing zeroes the sidechain channels when no sidechain data is copied, and removes
            // the previous block's output.
            buffer.clear();
            buffer.copyFrom (0, 0, in.mainL.data() + start, n);
            buffer.copyFrom (1, 0, in.mainR.data() + start, n);
            if (scChannels > 0 && ! in.sideL.empty())
            {
                buffer.copyFrom (2, 0, in.sideL.data() + start, n);
                if (scChannels > 1)
                    buffer.copyFrom (3, 0, in.sideR.data() + start, n);
            }

            // Receives the block's first sample index, so a test can change parameters at a chosen
            // point in the signal.
            if (beforeBlock)
                beforeBlock (start);

            processor->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.first.begin() + start);
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.second.begin() + start);
            start += n;
        }
        return out;
    }

    std::pair<std::vector<float>, std::vector<float>> run (const Signals& in, int blockSize)
    {
        return run (in, [blockSize] { return blockSize; });
    }

    std::unique_ptr<TarnvikOrvaneProcessor> processor;
};
