/*
 * Runs the editor's meter tick. It reads the processor's atomic levels once each and writes the
 * main and sidechain RMS texts. It holds the gain-reduction readout at its peak and dims knobs
 * whose auto mode is on. It then picks one status line, in order: no sidechain, no FFT frame yet,
 * auto sensitivity with its threshold, or the frame count with the side level in side mode.
 */
#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/Palette.h"
#include "ui/TarnvikOrvaneEditor.h"

namespace
{
// A new peak holds the readout for 30 ticks before it starts to fall.
constexpr int holdTicks = 30;
// The float nearest 2/3 dB: about 20 dB/s at 33 ms a tick.
constexpr float grFallPerTick = 0.6666667f;
// A side RMS at or below 1e-6 reads "-inf". Between 1e-6 and 1e-5 it reads the -100 dB floor, e.g.
// 5e-6 (about -106 dB) shows "-100.0".
constexpr float sideSilenceRms = 1.0e-6f;
constexpr float rmsFloorDb = -120.0f;
constexpr float sideFloorDb = -100.0f;

juce::String sidePart (const TarnvikOrvaneProcessor& processor)
{
    const auto* mode = processor.stereoSidechainModeParam;

    // The mode parameter is a float, rounded to the nearest integer: 1.6 becomes 2.
    if (mode == nullptr || (int) (mode->load() + 0.5f) != (int) SidechainMode::side)
        return {};

    const float side = processor.sidechainSideRms.load();
    const auto level = side <= sideSilenceRms ? juce::String ("-inf")
                                              : juce::String (juce::Decibels::gainToDecibels (side, sideFloorDb), 1);
    return "    SC L-R: " + level + " dB";
}
} // namespace

juce::String formatRmsDb (float linearRms)
{
    // Zero and negative levels read "-inf dB" without a logarithm.
    if (linearRms <= 0.0f)
        return "-inf dB";

    // gainToDecibels also maps a NaN to the floor, since it only takes the logarithm of gains > 0.
    return juce::String (juce::Decibels::gainToDecibels (linearRms, rmsFloorDb), 1) + " dBFS RMS";
}

void TarnvikOrvaneEditor::timerCallback()
{
    // One read each, so that this tick's texts agree with each other while the audio thread runs on.
    const float inputRms = processorRef.inputRms.load();
    const float sidechainRms = processorRef.sidechainRms.load();
    // The connection flag is read once, so the level text and the status below agree for this
    // tick.
    const bool connected = processorRef.sidechainConnected.load();

    mainLevelLabel.setText ("Main In:  " + formatRmsDb (inputRms), juce::dontSendNotification);
    sidechainLevelLabel.setText ("Sidechain:  " + formatRmsDb (sidechainRms)
                                     + (connected ? "   [active]" : "   [not connected]"),
                                 juce::dontSendNotification);

    // Starting at 0 means values at or below 0 dB never lower the readout.
    float peak = 0.0f;
    for (const auto& value : processorRef.duckerState.displayGainReductionDb)
        peak = juce::jmax (peak, value.load (std::memory_order_relaxed)); // a NaN never wins here

    // `>=` means a steady peak keeps re-arming the hold.
    if (peak >= heldGainReductionDb)
    {
        heldGainReductionDb = peak;
        holdTicksLeft = holdTicks;
    }
    else if (holdTicksLeft > 0)
    {
        --holdTicksLeft;
    }
    else
    {
        // Once the hold has run out, the readout falls toward the current peak but never below it.
        // With 6.0 held and a peak of 2.0: 5.3, 4.7, and so on, down to 2.0.
        heldGainReductionDb = juce::jmax (heldGainReductionDb - grFallPerTick, peak);
    }

    const auto readoutText = juce::String (heldGainReductionDb, 1) + " dB";

    // A steady reduction re-arms the hold every tick with the same text: no repaint then.
    if (readoutText != grReadout.valueText)
    {
        grReadout.valueText = readoutText;
        grReadout.repaint();
    }

    const bool autoSensitivity = autoSensitivityButton.getToggleState();
    const bool autoRelease = autoReleaseButton.getToggleState();

    // Reapplied every tick, so the knobs follow the toggles however they were changed.
    sensitivityKnob.setEnabled (! autoSensitivity);
    sensitivityLabel.setColour (juce::Label::textColourId, autoSensitivity ? Palette::textDim : Palette::textMid);
    releaseKnob.setEnabled (! autoRelease);
    releaseLabel.setColour (juce::Label::textColourId, autoRelease ? Palette::textDim : Palette::textMid);

    // A count of 0 means the analyser has produced no frame yet.
    const int frames = processorRef.sidechainAnalyser.frameCount.load();
    juce::String status;

    if (! connected)
        status = "Activate sidechain in your DAW and route a second track to it.";
    else if (frames == 0)
        status = "Sidechain bus active, waiting for first FFT frame...";
    else if (autoSensitivity)
        status = "Auto-Sensitivity tracking. Effective threshold: "
                 + juce::String (processorRef.duckerState.currentThresholdDb.load(), 1) + " dBFS";
    else
        status = "Spectral ducker live. Frames: " + juce::String (frames) + sidePart (processorRef)
                 + "    (1024 sample latency)";

    statusLabel.setText (status, juce::dontSendNotification);
}
