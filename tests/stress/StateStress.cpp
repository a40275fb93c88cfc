// Concurrency stress: host automation on an audio thread, state saves and restores on a host
// thread, and preset loads, saves, list refreshes, listener churn and an editor that opens and
// closes (its timers, display and attachments running) on the message thread, all at once for a
// few seconds. Build it with -DTVN_TSAN=ON to have ThreadSanitizer watch the run.
#include "plugin/TarnvikOrvaneProcessor.h"

#include "support/TestHome.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
// Set only by the message-thread step once time runs out; both worker loops poll it, and it is set
// before the dispatch loop is told to stop.
std::atomic<bool> stop{false};
std::atomic<int> violations{0};

// Counts calls and reports any that arrive off the message thread or after the listener left.
struct CheckingListener : PresetManager::Listener
{
    void presetChanged() override
    {
        // `registered` is set before addListener and cleared only after removeListener returns, so
        // a call seen while it is false arrived after removal.
        if (! juce::MessageManager::existsAndIsCurrentThread() || ! registered.load())
            ++violations;
        ++calls;
    }

    std::atomic<bool> registered{false};
    std::atomic<long> calls{0};
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TestHome home;

    // The optional first argument is the run length in seconds; atof yields 0 for unparsable text,
    // so the first step then ends the run.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 3.0;
    auto processor = std::make_unique<TarnvikOrvaneProcessor>();
    auto& p = *processor;
    auto& presets = p.presetManager;

    // Two user presets are saved before any thread starts, so user preset loads and refreshes find
    // files.
    presets.saveUserPreset ("Stress A");
    p.presetManager.loadFactoryPreset (5);
    presets.saveUserPreset ("Stress B");

    std::vector<juce::MemoryBlock> blocks;
    // Four states saved from different factory rows, plus a seven-byte block that is not a state,
    // for the host thread to restore in turn.
    for (int row : {0, 3, 10, 12})
    {
        presets.loadFactoryPreset (row);
        blocks.emplace_back();
        p.getStateInformation (blocks.back());
    }
    blocks.push_back (juce::MemoryBlock ("garbage", 7));

    p.prepareToPlay (48000.0, 256);
    std::atomic<long> automationSteps{0}, restores{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);
            auto params = p.getParameters();
            while (! stop)
            {
                // A random parameter is automated, then mix is set to a factory row's value, so
                // automation keeps touching the parameter that preset loads also write.
                auto* parameter = params[random.nextInt (params.size())];
                parameter->setValueNotifyingHost (random.nextFloat());
                const auto& row = PresetManager::factoryPresets[(size_t) random.nextInt (14)];
                if (auto* mix = p.apvts.getParameter (ParamIDs::mix))
                    mix->setValueNotifyingHost (mix->convertTo0to1 (row.mix));
                buffer.clear();
                p.processBlock (buffer, midi);
                ++automationSteps;
            }
        });

    std::thread host (
        [&]
        {
            size_t i = 0;
            while (! stop)
            {
                // The index cycles through all five blocks; with five blocks, i = 5 picks block 0
                // again.
                const auto& block = blocks[i++ % blocks.size()];
                p.setStateInformation (block.getData(), (int) block.getSize());
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                (void) presets.getCurrentFactoryIndex();
                (void) presets.getCurrentPresetName();
                ++restores;
            }
        });

    // As a host closes the window; false when none was open.
    const auto closeEditor = [&p]
    {
        auto* editor = p.getActiveEditor();
        if (editor == nullptr)
            return false;
        // The processor is told first, as a host does, and only then is the editor deleted.
        p.editorBeingDeleted (editor);
        delete editor;
        return true;
    };

    CheckingListener listeners[3];
    long messageSteps = 0;
    juce::Random random (2);
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    std::function<void()> step = [&]
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
        {
            stop = true;
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        // Each step flips one of three listeners, so adds and removes interleave with the preset
        // calls that notify them.
        auto& l = listeners[random.nextInt (3)];
        if (l.registered)
        {
            presets.removeListener (&l);
            l.registered = false;
        }
        else
        {
            l.registered = true;
            presets.addListener (&l);
        }

        // In about one step in twenty, an open editor is closed, and otherwise one is created.
        if (random.nextInt (20) == 0 && ! closeEditor())
            p.createEditorIfNeeded();

        switch (random.nextInt (5))
        {
            case 0:
                // The index spans -1 through 14.
                presets.loadFactoryPreset (random.nextInt (16) - 1);
                break;
            case 1:
                presets.loadUserPreset (random.nextInt (3));
                break;
            case 2:
                presets.refreshUserPresets();
                break;
            case 3:
                // The two names differ only in case.
                presets.saveUserPreset (random.nextBool() ? "Stress A" : "stress b");
                break;
            default:
                (void) presets.getCurrentPresetName();
                break;
        }
        ++messageSteps;
        // The step requeues itself, so only one step is pending at a time and editor timers and
        // other messages run between steps.
        juce::MessageManager::callAsync (step);
    };

    juce::MessageManager::callAsync (step);
    juce::MessageManager::getInstance()->runDispatchLoop();

    // The workers end because `stop` was set before the dispatch loop returned.
    audio.join();
    host.join();
    // The editor is closed and the listeners are removed before the processor is destroyed.
    closeEditor();
    for (auto& l : listeners)
        presets.removeListener (&l);
    processor.reset();

    long calls = 0;
    for (auto& l : listeners)
        calls += l.calls;

    std::printf ("stress: %ld automation blocks, %ld state restores, %ld message-thread steps, %ld listener calls, "
                 "%d violations\n",
                 automationSteps.load(), restores.load(), messageSteps, calls, violations.load());
    // The run fails on any violation, and also when no listener was ever called.
    return violations == 0 && calls > 0 ? 0 : 1;
}
