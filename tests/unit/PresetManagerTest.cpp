#include "support/ProcessorValues.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct CountingListener : PresetManager::Listener
{
    void presetChanged() override
    {
        ++calls;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++callsOffMessageThread;
    }
    std::atomic<int> calls{0};
    std::atomic<int> callsOffMessageThread{0};
};

// A processor with a listener attached, so each case can count notifications.
struct Fixture
{
    Fixture() { manager.addListener (&listener); }
    ~Fixture() { manager.removeListener (&listener); }

    int takeCalls() { return listener.calls.exchange (0); }

    TarnvikOrvaneProcessor processor;
    PresetManager& manager = processor.presetManager;
    CountingListener listener;
};

std::vector<float> rowValues (const PresetManager::FactoryPreset& row)
{
    return {row.sensitivity, row.depth, row.attack, row.release, row.autoSensitivity ? 1.0f : 0.0f,
            row.autoRelease ? 1.0f : 0.0f, row.activeRangeLow, row.activeRangeHigh, row.outputGainDb,
            row.mix, (float) row.stereoSidechainMode};
}
} // namespace

TEST (FactoryTable, RowZeroIsTheDefaultsAndEveryValueIsInRange)
{
    TarnvikOrvaneProcessor p;
    EXPECT_EQ (PresetManager::factoryPresets.size(), 14u);
    expectValuesNear (rowValues (PresetManager::factoryPresets[0]), currentValues (p), "row 0");

    const juce::String* ids[] = {&ParamIDs::sensitivity, &ParamIDs::depth, &ParamIDs::attack,
                                 &ParamIDs::release, &ParamIDs::autoSensitivity, &ParamIDs::autoRelease,
                                 &ParamIDs::activeRangeLow, &ParamIDs::activeRangeHigh, &ParamIDs::outputGainDb,
                                 &ParamIDs::mix, &ParamIDs::stereoSidechainMode};
    for (const auto& row : PresetManager::factoryPresets)
    {
        EXPECT_TRUE (row.category >= 0 && row.category <= 5) << row.name;
        const auto values = rowValues (row);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto range = p.apvts.getParameter (*ids[i])->getNormalisableRange();
            EXPECT_TRUE (values[i] >= range.start && values[i] <= range.end) << row.name << " " << *ids[i];
        }
    }
    EXPECT_STREQ (PresetManager::factoryPresets[12].name, "De-Esser");
    EXPECT_EQ (PresetManager::factoryPresets[12].category, 2);
}

TEST (PresetManager, NewInstanceShowsNoPresetAndStaysQuiet)
{
    Fixture f;
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), -1);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), -1);
    EXPECT_FALSE (f.manager.isModified());
    EXPECT_EQ (f.manager.getCurrentPresetName(), "");
    pumpMessagesFor (60);
    EXPECT_EQ (f.takeCalls(), 0);
}

TEST (PresetManager, MatchingToleranceAndNotificationCounts)
{
    Fixture f;
    f.manager.loadFactoryPreset (0);
    ASSERT_EQ (f.takeCalls(), 1);

    struct Step
    {
        const juce::String& id;
        float value;
        int factoryIndex;
        bool modified;
        int notifications;
    };
    const Step steps[] = {
        {ParamIDs::mix, 99.9f, 0, false, 0},               // within the tolerance of 100
        {ParamIDs::mix, 99.8f, 0, true, 1},                // one step further is a change
        {ParamIDs::mix, 80.0f, 0, true, 0},                // still modified: nobody is told again
        {ParamIDs::depth, 12.0f, 0, true, 0},              //
        {ParamIDs::depth, 24.0f, 0, true, 0},              // mix still 80
        {ParamIDs::mix, 100.0f, 0, false, 1},              // back on row 0
        {ParamIDs::stereoSidechainMode, 2.0f, 0, true, 1}, // "Side" is in no row
        {ParamIDs::stereoSidechainMode, 0.0f, 0, false, 1},
    };

    for (const auto& s : steps)
    {
        setPlain (f.processor, s.id, s.value);
        const auto context = s.id + " = " + juce::String (s.value);
        EXPECT_EQ (f.manager.getCurrentFactoryIndex(), s.factoryIndex) << context;
        EXPECT_EQ (f.manager.isModified(), s.modified) << context;
        EXPECT_EQ (f.takeCalls(), s.notifications) << context;
        EXPECT_EQ (f.manager.getCurrentPresetName(), "Default") << context;
    }
}

TEST (PresetManager, AChangeWithNoPresetCurrentIsNotAModification)
{
    Fixture f;
    setPlain (f.processor, ParamIDs::sensitivity, -50.1f);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), -1);
    EXPECT_FALSE (f.manager.isModified());
    EXPECT_EQ (f.takeCalls(), 0);

    setPlain (f.processor, ParamIDs::sensitivity, -50.0f);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 0);
    EXPECT_EQ (f.manager.getCurrentPresetName(), "Default");
    EXPECT_EQ (f.takeCalls(), 1);
}

TEST (PresetManager, FactoryLoadsApplyEveryRow)
{
    Fixture f;
    for (int i = 0; i < PresetManager::numFactoryPresets; ++i)
    {
        f.manager.loadFactoryPreset (i);
        const auto& row = PresetManager::factoryPresets[(size_t) i];
        expectValuesNear (currentValues (f.processor), rowValues (row), row.name);
        EXPECT_EQ (f.manager.getCurrentFactoryIndex(), i);
        EXPECT_EQ (f.manager.getCurrentUserIndex(), -1);
        EXPECT_FALSE (f.manager.isModified());
        EXPECT_EQ (f.manager.getCurrentPresetName(), row.name);
        EXPECT_EQ (f.takeCalls(), 1) << row.name;
    }

    f.manager.loadFactoryPreset (3);
    f.manager.loadFactoryPreset (3);
    EXPECT_EQ (f.takeCalls(), 2);

    const auto before = currentValues (f.processor);
    f.manager.loadFactoryPreset (-1);
    f.manager.loadFactoryPreset (14);
    EXPECT_EQ (f.takeCalls(), 0);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 3);
    expectValuesNear (currentValues (f.processor), before);
}

TEST (PresetManager, MaxModeMatchesOnlyItsRows)
{
    Fixture f;
    for (int i = 0; i < PresetManager::numFactoryPresets; ++i)
    {
        f.manager.loadFactoryPreset (i);
        setPlain (f.processor, ParamIDs::stereoSidechainMode, 1.0f);
        const bool isMaxRow = (i == 3 || i == 10);
        EXPECT_EQ (f.manager.isModified(), ! isMaxRow) << i;
        EXPECT_EQ (f.manager.getCurrentFactoryIndex(), i);
    }
}

TEST (PresetManager, ListenersAreRegisteredOnceAndCanLeave)
{
    TarnvikOrvaneProcessor p;
    CountingListener a, never;
    p.presetManager.addListener (&a);
    p.presetManager.addListener (&a);
    p.presetManager.loadFactoryPreset (1);
    EXPECT_EQ (a.calls.load(), 1);

    p.presetManager.removeListener (&never);
    p.presetManager.removeListener (&a);
    p.presetManager.loadFactoryPreset (2);
    EXPECT_EQ (a.calls.load(), 1);
}

TEST (PresetManager, DestructionCallsNoListener)
{
    CountingListener listener;
    {
        TarnvikOrvaneProcessor p;
        p.presetManager.addListener (&listener);
        p.presetManager.loadFactoryPreset (1);
        std::thread ([&p]
                     { setPlain (p, ParamIDs::mix, 10.0f); })
            .join(); // leaves one pending
    }
    EXPECT_EQ (listener.calls.load(), 1);
    pumpMessagesFor (60);
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (PresetManager, ChangesOnOtherThreadsReachListenersOnTheMessageThread)
{
    Fixture f;
    f.manager.loadFactoryPreset (4);
    f.takeCalls();

    // Modified, back on row 4, modified again.
    std::thread automation ([&f]
                            {
                                setPlain (f.processor, ParamIDs::depth, 1.0f);
                                setPlain (f.processor, ParamIDs::depth, 6.0f);
                                setPlain (f.processor, ParamIDs::release, 17.0f); });
    automation.join();

    EXPECT_EQ (f.listener.calls.load(), 0);
    EXPECT_TRUE (f.manager.isModified());
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 4);

    // The three changes are folded into one call on this, the message thread.
    EXPECT_TRUE (pumpMessagesUntil ([&f]
                                    { return f.listener.calls.load() > 0; }));
    pumpMessagesFor (60);
    EXPECT_EQ (f.listener.calls.load(), 1);
    EXPECT_EQ (f.listener.callsOffMessageThread.load(), 0);
}

TEST (PresetManager, ARemovedListenerMissesAPendingNotification)
{
    Fixture f;
    CountingListener leaving;
    f.manager.addListener (&leaving);
    f.manager.loadFactoryPreset (2);
    f.takeCalls();
    leaving.calls = 0;

    std::thread ([&f]
                 { setPlain (f.processor, ParamIDs::attack, 40.0f); })
        .join();
    f.manager.removeListener (&leaving);

    EXPECT_TRUE (pumpMessagesUntil ([&f]
                                    { return f.listener.calls.load() > 0; }));
    EXPECT_EQ (leaving.calls.load(), 0);
}

TEST (PresetManager, AListenerMayRemoveAnotherFromItsCallback)
{
    TarnvikOrvaneProcessor p;
    CountingListener second;

    struct Remover : PresetManager::Listener
    {
        void presetChanged() override { manager->removeListener (other); }
        PresetManager* manager = nullptr;
        PresetManager::Listener* other = nullptr;
    } first;
    first.manager = &p.presetManager;
    first.other = &second;

    p.presetManager.addListener (&first);
    p.presetManager.addListener (&second);
    p.presetManager.loadFactoryPreset (1);
    EXPECT_EQ (second.calls.load(), 0);
    p.presetManager.removeListener (&first);
}
