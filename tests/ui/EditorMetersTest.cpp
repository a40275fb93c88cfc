/*
 * Checks the editor's meter and status displays by writing values straight into the processor's
 * shared atomics and calling the editor's timerCallback by hand, then reading labels, the
 * gain-reduction readout and knob states. Each tick reads only what was stored before it, so a
 * test controls the exact number of ticks, which matters for the readout's thirty-tick hold and
 * its fall. formatRmsDb is tested alone, and the status-line cases are applied in turn on one
 * fixture, each overwriting every input the line depends on.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/GRReadout.h"
#include "ui/Palette.h"
#include "ui/TarnvikOrvaneEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace uitest;

namespace
{
// The editor's timer is driven by hand: no message is pumped here, so the framework's own ticks
// never interleave with the ones a test counts.
struct MetersFixture : ::testing::Test
{
    // Members initialise in declaration order: the editor is created from the processor, and the
    // reference is then cast from it, where a failed reference cast throws std::bad_cast.
    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder{processor.createEditorIfNeeded()};
    TarnvikOrvaneEditor& editor = dynamic_cast<TarnvikOrvaneEditor&> (*editorHolder);

    juce::String text (int index) { return child<juce::Label> (editor, index).getText(); }
    juce::String readout() { return child<TVN::GRReadout> (editor, grReadout).valueText; }
    juce::ToggleButton& toggle (int index) { return child<juce::ToggleButton> (editor, index); }

    // Every display bin is zeroed and only bin 100 holds the value, so one call replaces whatever
    // an earlier call published.
    void publishGainReduction (float db)
    {
        for (auto& value : processor.duckerState.displayGainReductionDb)
            value.store (0.0f);
        processor.duckerState.displayGainReductionDb[100].store (db);
    }

    // Stores the plain mode value, which the cases give from 0 to 2, straight into the processor's
    // atomic without going through the parameter.
    void setMode (float value) { processor.stereoSidechainModeParam->store (value); }

    // Sets the two inputs that decide the status line's first two cases.
    void connect (int frames)
    {
        processor.sidechainConnected.store (true);
        processor.sidechainAnalyser.frameCount.store (frames);
    }
};
} // namespace

// 0.5 gives 20·log10(0.5) ≈ -6.02, shown as "-6.0"; 1e-7 would be -140 and is floored to -120.
// Zero and negative values give "-inf dB" without the RMS suffix, while NaN shows the floor
// instead.
TEST (FormatRmsDb, OneDecimalFlooredAtMinus120AndInfForSilence)
{
    const struct
    {
        float rms;
        const char* text;
    } cases[] = {
        {1.0f, "0.0 dBFS RMS"},
        {0.5f, "-6.0 dBFS RMS"},
        {2.0f, "6.0 dBFS RMS"},
        {1.0e-7f, "-120.0 dBFS RMS"},
        {0.0f, "-inf dB"},
        {-0.25f, "-inf dB"},
        {std::numeric_limits<float>::quiet_NaN(), "-120.0 dBFS RMS"},
    };

    for (auto c : cases)
        EXPECT_EQ (formatRmsDb (c.rms), c.text) << c.rms;
}

TEST_F (MetersFixture, LevelLabelsAndSidechainSuffix)
{
    // Nothing is shown until the first tick.
    EXPECT_EQ (text (mainLevelLabel), "");
    EXPECT_EQ (text (sidechainLevelLabel), "");
    EXPECT_EQ (text (statusLabel), "");
    EXPECT_EQ (readout(), "0.0 dB");

    processor.inputRms.store (0.5f);
    editor.timerCallback();
    EXPECT_EQ (text (mainLevelLabel), "Main In:  -6.0 dBFS RMS");
    // Without a connected sidechain the suffix is "[not connected]" even though the level is still
    // shown.
    EXPECT_EQ (text (sidechainLevelLabel), "Sidechain:  -inf dB   [not connected]");

    processor.sidechainRms.store (1.0f);
    processor.sidechainConnected.store (true);
    editor.timerCallback();
    EXPECT_EQ (text (sidechainLevelLabel), "Sidechain:  0.0 dBFS RMS   [active]");
}

// The status line is chosen in priority order: not connected, then no frame yet, then auto
// sensitivity, then the live text. The live text adds the side level only from mode 1.5 upward:
// 1.49 omits it and 1.5 shows it.
TEST_F (MetersFixture, StatusLineTakesTheFirstCaseThatHolds)
{
    // The linear RMS whose level formats back to exactly -23.4 dB.
    const float sideAt23_4 = std::pow (10.0f, -23.4f / 20.0f);

    const struct
    {
        bool connected;
        int frames;
        bool autoSensitivity;
        float mode;
        float sideRms;
        const char* status;
    } cases[] = {
        // No sidechain wins over everything, whatever the toggles, the mode and the frames.
        {false, 1520, true, 2.0f, 0.1f, "Activate sidechain in your DAW and route a second track to it."},
        {false, 0, false, 0.0f, 0.0f, "Activate sidechain in your DAW and route a second track to it."},
        // Connected but no frame yet, even with AUTO sensitivity on.
        {true, 0, true, 2.0f, 0.1f, "Sidechain bus active, waiting for first FFT frame..."},
        // AUTO sensitivity beats the live text and its Side part.
        {true, 1520, true, 2.0f, 0.1f, "Auto-Sensitivity tracking. Effective threshold: -31.5 dBFS"},
        {true, 1520, false, 0.0f, 0.1f, "Spectral ducker live. Frames: 1520    (1024 sample latency)"},
        {true, 1520, false, 1.0f, 0.1f, "Spectral ducker live. Frames: 1520    (1024 sample latency)"},
        {true, 1520, false, 1.49f, 0.1f, "Spectral ducker live. Frames: 1520    (1024 sample latency)"},
        {true, 1520, false, 2.0f, sideAt23_4,
         "Spectral ducker live. Frames: 1520    SC L-R: -23.4 dB    (1024 sample latency)"},
        {true, 1520, false, 1.5f, sideAt23_4,
         "Spectral ducker live. Frames: 1520    SC L-R: -23.4 dB    (1024 sample latency)"},
        {true, 1520, false, 2.0f, 0.0f,
         "Spectral ducker live. Frames: 1520    SC L-R: -inf dB    (1024 sample latency)"},
        {true, 1520, false, 2.0f, 1.0e-6f,
         "Spectral ducker live. Frames: 1520    SC L-R: -inf dB    (1024 sample latency)"},
        // Just above the silence limit the level is floored at -100 dB.
        {true, 7, false, 2.0f, 2.0e-6f,
         "Spectral ducker live. Frames: 7    SC L-R: -100.0 dB    (1024 sample latency)"},
    };

    // The threshold the auto-sensitivity case must show.
    processor.duckerState.currentThresholdDb.store (-31.5f);

    for (const auto& c : cases)
    {
        processor.sidechainConnected.store (c.connected);
        processor.sidechainAnalyser.frameCount.store (c.frames);
        processor.sidechainSideRms.store (c.sideRms);
        // Set without notification so no parameter changes; the tick reads the button's own state.
        toggle (autoSensitivityButton).setToggleState (c.autoSensitivity, juce::dontSendNotification);
        setMode (c.mode);
        editor.timerCallback();
        EXPECT_EQ (text (statusLabel), c.status) << c.connected << " " << c.frames << " " << c.mode;
    }
}

// After a peak the readout holds for 30 ticks, then falls about 2/3 dB per tick: 12.34 gives 11.7,
// 11.0, 10.3 and 9.7.
TEST_F (MetersFixture, ReadoutHoldsAPeakForThirtyTicksThenFalls)
{
    publishGainReduction (12.34f);
    editor.timerCallback();
    EXPECT_EQ (readout(), "12.3 dB");

    // With zero published the value is below the held peak, so the hold counts down.
    publishGainReduction (0.0f);
    for (int tick = 1; tick <= 30; ++tick)
    {
        editor.timerCallback();
        ASSERT_EQ (readout(), "12.3 dB") << "hold tick " << tick;
    }

    for (const char* expected : {"11.7 dB", "11.0 dB", "10.3 dB", "9.7 dB"})
    {
        editor.timerCallback();
        EXPECT_EQ (readout(), expected);
    }

    // The fall stops at the current value and never goes below it.
    publishGainReduction (9.5f);
    editor.timerCallback();
    EXPECT_EQ (readout(), "9.5 dB");
    publishGainReduction (9.0f);
    editor.timerCallback();
    EXPECT_EQ (readout(), "9.0 dB");

    // A new peak, even an equal one, re-arms the hold from the falling state.
    publishGainReduction (9.0f);
    editor.timerCallback();
    publishGainReduction (0.0f);
    // After the re-armed hold of 30 ticks, the 31st tick falls from 9.0 to about 8.3.
    for (int tick = 0; tick < 30; ++tick)
        editor.timerCallback();
    EXPECT_EQ (readout(), "9.0 dB");
    editor.timerCallback();
    EXPECT_EQ (readout(), "8.3 dB");

    publishGainReduction (0.0f);
    // Sixty ticks are far more than the roughly 13 steps that 8.3 dB needs to reach zero.
    for (int tick = 0; tick < 60; ++tick)
        editor.timerCallback();
    EXPECT_EQ (readout(), "0.0 dB");
}

TEST_F (MetersFixture, ReadoutIgnoresNaNAndRepaintsOnlyOnAChange)
{
    auto& readoutComponent = child<TVN::GRReadout> (editor, grReadout);
    // The readout takes ownership of the counter through setCachedComponentImage, and counting
    // starts at zero once it is installed.
    auto* counter = new RepaintCounter();
    readoutComponent.setCachedComponentImage (counter);
    counter->count = 0;

    publishGainReduction (6.0f);
    // A NaN in another bin must neither replace the 6 dB value nor appear in the text.
    processor.duckerState.displayGainReductionDb[5].store (std::numeric_limits<float>::quiet_NaN());
    editor.timerCallback();
    EXPECT_EQ (readout(), "6.0 dB");
    EXPECT_EQ (counter->count, 1);

    // A steady reduction keeps re-arming the hold with the same text.
    for (int tick = 0; tick < 50; ++tick)
        editor.timerCallback();
    EXPECT_EQ (readout(), "6.0 dB");
    EXPECT_EQ (counter->count, 1);

    publishGainReduction (7.0f);
    editor.timerCallback();
    // Only a change of text triggers a repaint.
    EXPECT_EQ (counter->count, 2);
}

TEST_F (MetersFixture, AutoTogglesDisableTheirKnobsAndDimTheirCaptions)
{
    // Reads a caption's text colour so the dimmed and normal palette entries can be compared.
    auto captionColour = [this] (int k) { return caption (editor, k).findColour (juce::Label::textColourId); };

    // The tick follows the buttons' own states.
    toggle (autoSensitivityButton).setToggleState (true, juce::dontSendNotification);
    editor.timerCallback();
    EXPECT_FALSE (knob (editor, sensitivity).isEnabled());
    EXPECT_EQ (captionColour (sensitivity), juce::Colour (Palette::textDim));
    EXPECT_TRUE (knob (editor, release).isEnabled());
    EXPECT_EQ (captionColour (release), juce::Colour (Palette::textMid));

    toggle (autoSensitivityButton).setToggleState (false, juce::dontSendNotification);
    toggle (autoReleaseButton).setToggleState (true, juce::dontSendNotification);
    editor.timerCallback();
    EXPECT_TRUE (knob (editor, sensitivity).isEnabled());
    EXPECT_EQ (captionColour (sensitivity), juce::Colour (Palette::textMid));
    EXPECT_FALSE (knob (editor, release).isEnabled());
    EXPECT_EQ (captionColour (release), juce::Colour (Palette::textDim));

    // Through the parameter, as a host or a preset would switch it.
    auto& autoSensitivity = *processor.apvts.getParameter (ParamIDs::autoSensitivity);
    // The parameter change has to reach the toggle before the tick, which reads the button's
    // state, can disable the knob.
    autoSensitivity.setValueNotifyingHost (1.0f);
    pumpMessages();
    editor.timerCallback();
    EXPECT_FALSE (knob (editor, sensitivity).isEnabled());

    // The other knobs are never touched.
    EXPECT_TRUE (knob (editor, depth).isEnabled());
    EXPECT_TRUE (knob (editor, attack).isEnabled());
}
