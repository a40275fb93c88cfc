/*
 * Tests that the preset manager's factory table holds the expected rows, that parameter changes
 * are matched against those rows to set the current index and the modified flag, and that
 * listeners hear only of real changes. Each case builds a processor, drives parameters with
 * setPlain and reads the manager's state and a counting listener. Changes made on another thread
 * update the state at once but reach listeners later, on the message thread, so those cases pump
 * messages before counting.
 */
#include "support/ProcessorValues.h"
#include "support/MessagePump.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Counts every presetChanged call, and separately those not on the message thread; both counters
// are atomic so the test thread can read and reset them wherever the callback ran.
struct ThreadCountingListener : PresetManager::Listener
{
    void presetChanged() override
    {
        ++calls;
        // This is false both when no MessageManager exists and when another thread calls, so
        // either case counts as off-thread.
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
    // The listener is removed in the destructor body, which runs before the members are destroyed,
    // so the manager never holds it after it is gone.
    ~Fixture() { manager.removeListener (&listener); }

    // Returns the count so far and resets it to zero, so each check sees only what the step just
    // before it caused.
    int takeCalls() { return listener.calls.exchange (0); }

    TarnvikOrvaneProcessor processor;
    // This must follow processor, since it binds to a member of it during construction.
    PresetManager& manager = processor.presetManager;
    ThreadCountingListener listener;
};

// Flattens a row into the 11 values in parameter-table order, flags as 1/0 and the mode as a
// float, so index i lines up with parameterTable[i].
std::vector<float> rowValues (const PresetManager::FactoryPreset& row)
{
    return {row.sensitivity,
            row.depth,
            row.attack,
            row.release,
            row.autoSensitivity ? 1.0f : 0.0f,
            row.autoRelease ? 1.0f : 0.0f,
            row.activeRangeLow,
            row.activeRangeHigh,
            row.outputGainDb,
            row.mix,
            (float) row.stereoSidechainMode};
}
} // namespace

TEST (FactoryTable, RowZeroIsTheDefaultsAndEveryValueIsInRange)
{
    TarnvikOrvaneProcessor p;
    EXPECT_EQ (PresetManager::factoryPresets.size(), 14u);
    // Row 0 must equal the values of a freshly built processor.
    expectValuesNear (rowValues (PresetManager::factoryPresets[0]), currentValues (p), "row 0");

    for (const auto& row : PresetManager::factoryPresets)
    {
        EXPECT_TRUE (row.category >= 0 && row.category <= 5) << row.name;
        const auto values = rowValues (row);
        // A fatal check, because the loop below indexes parameterTable by position.
        ASSERT_EQ (values.size(), numParameters);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& id = parameterTable[i].id;
            const auto range = p.apvts.getParameter (id)->getNormalisableRange();
            EXPECT_TRUE (values[i] >= range.start && values[i] <= range.end) << row.name << " " << id;
        }
    }
}

TEST (FactoryTable, GoldenRows)
{
    // Each row as "name|category|description|" and its 11 values in declaration order, flags as 0/1.
    const char* const golden[] = {
        "Default|0|Parameter defaults. Start from scratch. Full active range.|-50 24 5 100 0 0 20 20000 0 100 0",
        "Kick to Bass - Tight|1|Surgical, just where kick lives. Range: 20-300 Hz.|-55 18 2 60 0 0 20 300 0 100 0",
        "Kick to Bass - Loose|1|Reaches into low-mids for musical pump. Range: 20-700 Hz.|-50 12 5 200 0 0 20 700 0 "
        "100 0",
        "Kick to Bass - Heavy|1|Wide enough for dense-mix clutter. Auto-Release on, Max SC.|-55 30 1 80 0 1 20 1200 0 "
        "100 1",
        "Vocal to Bed - Subtle|2|Vocal core only, conservative. Range: 300 Hz - 4 kHz.|-45 6 8 250 0 0 300 4000 1 100 "
        "0",
        "Vocal to Bed - Pop|2|Catches chest and air. Range: 200 Hz - 6 kHz.|-45 12 5 180 0 0 200 6000 1 100 0",
        "Hats to Synth Top|3|High-frequency carve only. Range: 3 kHz - 20 kHz.|-50 10 3 100 0 0 3000 20000 0 100 0",
        "Snare to Pad|3|Snare body through presence. Range: 150 Hz - 8 kHz.|-45 16 1 80 0 0 150 8000 0 100 0",
        "Mix Glue - Whole Spectrum|4|Light all-frequency ducking. Auto-Sens on, full range.|-55 5 10 300 1 0 20 20000 "
        "0 100 0",
        "Mix Glue - Auto Adapt|4|Set-and-forget. Both Auto modes on, full range.|-50 8 5 100 1 1 20 20000 0 100 0",
        "Pump - EDM Sidechain|5|EDM breathe. Kick zone only, preserves top air. Max SC.|-60 24 1 350 0 0 20 1000 0 100 "
        "1",
        "Pump - Slow Wash|5|Rhythmic pad wash. Affects whole spectrum.|-55 18 5 600 0 0 20 20000 0 100 0",
        "De-Esser|2|Sibilance carve. Range: 5-9 kHz. Fast attack/release.|-45 12 0.5 40 0 0 5000 9000 0 100 0",
        "Lead Synth Carve|3|Vocal carves lead synth. Range: 800 Hz - 5 kHz.|-45 18 3 120 0 0 800 5000 0 100 0",
    };

    // Relies on the table having the 14 rows checked in the previous test, one per golden string.
    for (size_t i = 0; i < PresetManager::factoryPresets.size(); ++i)
    {
        const auto& row = PresetManager::factoryPresets[i];
        juce::StringArray values;
        for (auto v : rowValues (row))
            values.add (juce::String (v));
        const auto actual = juce::String (row.name) + "|" + juce::String (row.category) + "|" + row.description + "|"
                            + values.joinIntoString (" ");
        EXPECT_EQ (actual, golden[i]) << "row " << i;
    }
}

TEST (PresetManager, NewInstanceShowsNoPresetAndStaysQuiet)
{
    Fixture f;
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), -1);
    EXPECT_EQ (f.manager.getCurrentUserIndex(), -1);
    EXPECT_FALSE (f.manager.isModified());
    EXPECT_EQ (f.manager.getCurrentPresetName(), "");
    // Even after pumping messages, a new instance sends nothing.
    pumpMessagesFor (60);
    EXPECT_EQ (f.takeCalls(), 0);
}

TEST (PresetManager, MatchingToleranceAndNotificationCounts)
{
    Fixture f;
    f.manager.loadFactoryPreset (0);
    // A factory load notifies once, whatever the previous state.
    ASSERT_EQ (f.takeCalls(), 1);

    struct Step
    {
        const juce::String& id;
        float value;
        int factoryIndex;
        bool modified;
        int notifications;
    };
    // A notification comes only when the modified flag flips; the index and name stay on row 0
    // throughout. For example, mix 80 then depth 12 and back to 24 stays modified, because mix
    // still differs.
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

// With no preset current, a value matching no row changes nothing, but once every value matches
// row 0 the manager adopts it and notifies once.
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

    // Reloading the same row still notifies, so two loads give two calls.
    f.manager.loadFactoryPreset (3);
    f.manager.loadFactoryPreset (3);
    EXPECT_EQ (f.takeCalls(), 2);

    const auto before = currentValues (f.processor);
    // Indices outside 0..13 are ignored: no call, and both the index and the values stay as they
    // were.
    f.manager.loadFactoryPreset (-1);
    f.manager.loadFactoryPreset (14);
    EXPECT_EQ (f.takeCalls(), 0);
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 3);
    expectValuesNear (currentValues (f.processor), before);
}

// Switching the mode to 1 keeps the row index, but it marks the preset modified except on rows 3
// and 10, whose mode is already 1.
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
    ThreadCountingListener a, never;
    p.presetManager.addListener (&a);
    // Adding the same listener twice registers it once, so one load gives one call.
    p.presetManager.addListener (&a);
    p.presetManager.loadFactoryPreset (1);
    EXPECT_EQ (a.calls.load(), 1);

    // Removing a listener that was never added leaves the registered one in place.
    p.presetManager.removeListener (&never);
    p.presetManager.removeListener (&a);
    p.presetManager.loadFactoryPreset (2);
    EXPECT_EQ (a.calls.load(), 1);
}

TEST (PresetManager, DestructionCallsNoListener)
{
    // Declared outside the block so it outlives the processor.
    ThreadCountingListener listener;
    {
        TarnvikOrvaneProcessor p;
        p.presetManager.addListener (&listener);
        p.presetManager.loadFactoryPreset (1);
        // A change from another thread queues a notification; destroying the processor must drop
        // it, so the count stays at 1 after pumping.
        std::thread ([&p] { setPlain (p, ParamIDs::mix, 10.0f); }).join(); // leaves one pending
    }
    EXPECT_EQ (listener.calls.load(), 1);
    pumpMessagesFor (60);
    EXPECT_EQ (listener.calls.load(), 1);
}

TEST (PresetManager, ChangesOnOtherThreadsReachListenersOnTheMessageThread)
{
    Fixture f;
    // Row 4 has depth 6 and release 250. Setting depth 1 marks it modified, depth 6 returns to the
    // row, and release 17 marks it modified again.
    f.manager.loadFactoryPreset (4);
    f.takeCalls();

    // Modified, back on row 4, modified again.
    std::thread automation (
        [&f]
        {
            setPlain (f.processor, ParamIDs::depth, 1.0f);
            setPlain (f.processor, ParamIDs::depth, 6.0f);
            setPlain (f.processor, ParamIDs::release, 17.0f);
        });
    automation.join();

    // Checked straight after join: delivery is deferred, so nothing has arrived yet.
    EXPECT_EQ (f.listener.calls.load(), 0);
    EXPECT_TRUE (f.manager.isModified());
    EXPECT_EQ (f.manager.getCurrentFactoryIndex(), 4);

    // The three changes are folded into one call on this, the message thread.
    EXPECT_TRUE (pumpMessagesUntil ([&f] { return f.listener.calls.load() > 0; }));
    // Pumping again shows no second call follows the one that folded all three changes.
    pumpMessagesFor (60);
    EXPECT_EQ (f.listener.calls.load(), 1);
    EXPECT_EQ (f.listener.callsOffMessageThread.load(), 0);
}

TEST (PresetManager, ARemovedListenerMissesAPendingNotification)
{
    Fixture f;
    ThreadCountingListener leaving;
    f.manager.addListener (&leaving);
    f.manager.loadFactoryPreset (2);
    f.takeCalls();
    leaving.calls = 0;

    std::thread ([&f] { setPlain (f.processor, ParamIDs::attack, 40.0f); }).join();
    // Removed after the change is queued but before it is delivered. It gets nothing, while the
    // listener still registered does.
    f.manager.removeListener (&leaving);

    EXPECT_TRUE (pumpMessagesUntil ([&f] { return f.listener.calls.load() > 0; }));
    EXPECT_EQ (leaving.calls.load(), 0);
}

TEST (PresetManager, AListenerMayRemoveAnotherFromItsCallback)
{
    TarnvikOrvaneProcessor p;
    ThreadCountingListener second;

    struct Remover : PresetManager::Listener
    {
        // Runs first because it was added first, so second is removed before its turn and never
        // called.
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
    // first is destroyed before p, so it is removed here; second was already removed by the
    // callback.
    p.presetManager.removeListener (&first);
}
