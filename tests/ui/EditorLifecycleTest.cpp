/*
 * Opens and closes the editor forty times while a second thread feeds noise through processBlock
 * and sets a random parameter to a random normalised value after every block. Messages are pumped
 * between rounds, so queued updates meet editors that are alive or just gone. After the audio
 * thread stops, a factory preset load and a reset of every parameter to its default are delivered
 * with no editor alive.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace uitest;

// Opening and closing the editor while another thread processes audio and automates every
// parameter: each editor's attachments and preset registration must come and go with it.
TEST (EditorLifecycle, OpenAndCloseRepeatedlyWhileAudioAndAutomationRun)
{
    TarnvikOrvaneProcessor processor;
    // Prepared before the audio thread starts calling processBlock.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running{true};
    std::thread audio (
        [&]
        {
            // Sized to the larger channel count so one buffer serves as both input and output.
            juce::AudioBuffer<float> buffer (
                juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 256);
            juce::MidiBuffer midi;
            // The fixed seed makes the sequence of samples and parameter picks the same on every
            // run.
            juce::Random random (1234);
            auto& parameters = processor.getParameters();

            while (running.load())
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

                processor.processBlock (buffer, midi);
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        // Every fourth round keeps the editor for 40 pumped messages, the others for 2, so editors
        // live both long and briefly.
        pumpMessages (round % 4 == 0 ? 40 : 2);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        pumpMessages (1);
    }

    // The audio thread is stopped and joined first, so the editor-free phase does not race with
    // it.
    running = false;
    audio.join();
    pumpMessages (10);

    // With every editor gone, preset notifications and parameter changes reach nobody stale.
    processor.presetManager.loadFactoryPreset (3);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    pumpMessages (40);

    processor.releaseResources();
}
