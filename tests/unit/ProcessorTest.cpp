/*
 * Checks the answers the processor gives a host without running audio: which bus layouts it
 * accepts, the buses it declares, its constant metadata, its single program, its latency, the
 * meter values it publishes before any audio, and construction on several threads at once. Each
 * test builds its own processor.
 */
#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A nullopt sidechain leaves only one input bus in the layout, which is a different case from a
// second bus set to disabled.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out,
                                            std::optional<juce::AudioChannelSet> sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    if (sidechain)
        layout.inputBuses.add (*sidechain);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (Processor, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    // accepted is the answer isBusesLayoutSupported must give for that combination.
    struct Case
    {
        Set in, out;
        std::optional<Set> sidechain;
        bool accepted;
    };
    // Stereo main input and output are both required; the sidechain may be absent, disabled or
    // stereo, and a mono sidechain is refused.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), std::nullopt, true},  {Set::stereo(), Set::stereo(), Set::disabled(), true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true}, {Set::stereo(), Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::stereo(), std::nullopt, false},   {Set::stereo(), Set::mono(), Set::stereo(), false},
        {Set::mono(), Set::mono(), Set::disabled(), false},
    };

    TarnvikOrvaneProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layoutOf (c.in, c.out, c.sidechain)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (Processor, BusesAsDeclared)
{
    TarnvikOrvaneProcessor p;
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    // The sidechain bus exists from the start but stays disabled until a host enables it, with
    // stereo as its default layout.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (true));
}

TEST (Processor, ConstantAnswersAndPrograms)
{
    TarnvikOrvaneProcessor p;
    EXPECT_EQ (p.getName(), "Tarnvik Orvane");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Init");
    // A program index out of range still gets the one name.
    EXPECT_EQ (p.getProgramName (7), "Init");
    // Selecting another program has no effect: the current program stays 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Processor, LatencyIsFixedBeforeAndAfterPrepare)
{
    TarnvikOrvaneProcessor p;
    // The latency is already 1024 at construction. It then stays at 1024 after preparing at each
    // rate, with releaseResources in between as a host would call it.
    EXPECT_EQ (p.getLatencySamples(), 1024);
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), 1024) << rate;
        p.releaseResources();
    }
}

TEST (Processor, PublishedValuesStartAtZero)
{
    TarnvikOrvaneProcessor p;
    // These are read before any block has been processed.
    EXPECT_EQ (p.inputRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainRms.load(), 0.0f);
    EXPECT_EQ (p.sidechainSideRms.load(), 0.0f);
    EXPECT_FALSE (p.sidechainConnected.load());
}

TEST (Processor, InstancesBuiltOnSeveralThreadsAtOnce)
{
    // Hosts build instances on whatever threads they like, several at a time when a project opens.
    // Each construction installs the crash handler and prepares the crash diagnostics; a build with
    // -DTVN_TSAN=ON reports any race between them.
    std::vector<std::unique_ptr<TarnvikOrvaneProcessor>> built (4);
    std::vector<std::thread> threads;
    // Every thread spins on this flag until all threads exist, so the four constructions overlap
    // as closely as possible.
    std::atomic<bool> go{false};

    for (auto& slot : built)
        threads.emplace_back (
            [&slot, &go]
            {
                while (! go.load())
                    std::this_thread::yield();
                // Each thread writes only its own slot. The vector was sized to four before the
                // threads started, so it never reallocates under them.
                slot = std::make_unique<TarnvikOrvaneProcessor>();
            });

    go = true;
    for (auto& thread : threads)
        thread.join();

    for (auto& processor : built)
    {
        // After the joins, every slot must hold a built processor.
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->getLatencySamples(), 1024);
    }
}
