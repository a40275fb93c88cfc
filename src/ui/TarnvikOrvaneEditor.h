#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetManager.h"
#include "ui/GRReadout.h"
#include "ui/HeaderBrand.h"
#include "ui/LookAndFeel.h"
#include "ui/PresetNavigator.h"
#include "ui/SpectrumDisplay.h"

#include <memory>

class TarnvikOrvaneProcessor;

// A linear RMS level as the level labels show it: "-6.0 dBFS RMS", or "-inf dB" for silence.
juce::String formatRmsDb (float linearRms);

// The plug-in's window: a fixed 840 x 592 grid of widgets bound to the processor's parameters.
class TarnvikOrvaneEditor : public juce::AudioProcessorEditor, public juce::Timer, public PresetManager::Listener
{
public:
    explicit TarnvikOrvaneEditor (TarnvikOrvaneProcessor& processorToEdit);
    ~TarnvikOrvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int editorWidth = 840;
    static constexpr int editorHeight = 592;
    static constexpr int uiTimerIntervalMs = 33;

    // Ids of the preset menu's items.
    enum MenuItemId
    {
        factoryBase = 1000,
        userBase = 2000,
        savePresetAs = 3001,
        refreshList = 3002,
        resetToDefault = 3003,
        openFolder = 3004
    };

    // Refreshes the level labels, the gain-reduction readout, the AUTO-driven knobs and the status
    // line from the processor's published values; runs every 33 ms on the message thread.
    void timerCallback() override;

    // The preset manager calls this on the message thread only, whichever thread changed the preset.
    void presetChanged() override;

    void updatePresetDisplay();
    void selectPreviousPreset();
    void selectNextPreset();

    // Rescans the user presets and builds the preset menu as it stands now.
    juce::PopupMenu createPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int itemId);

private:
    void openSaveDialog();
    void takeFocusBackFromDialog();
    void showPresetFolder();

    void setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText);
    void setupModeButton (juce::TextButton& button, const juce::String& text);
    void updateModeButtons (float value);
    void selectStereoMode();
    void selectMaxMode();
    void selectSideMode();

    TarnvikOrvaneProcessor& processorRef;

    // Declared before every widget so that it outlives them all.
    TVN::LookAndFeel lookAndFeel;

    TVN::HeaderBrand headerBrand;
    juce::Label versionLabel;
    juce::Label mainLevelLabel;
    juce::Label sidechainLevelLabel;
    juce::Label statusLabel;
    TVN::PresetNavigator presetNavigator;

    SpectrumDisplay spectrumDisplay{processorRef};

    juce::Slider sensitivityKnob;
    juce::Slider depthKnob;
    juce::Slider attackKnob;
    juce::Slider releaseKnob;
    juce::Slider rangeLowKnob;
    juce::Slider rangeHighKnob;
    juce::Slider mixKnob;
    juce::Slider outputKnob;

    juce::Label sensitivityLabel;
    juce::Label depthLabel;
    juce::Label attackLabel;
    juce::Label releaseLabel;
    juce::Label rangeLowLabel;
    juce::Label rangeHighLabel;
    juce::Label mixLabel;
    juce::Label outputLabel;

    juce::ToggleButton autoSensitivityButton;
    juce::ToggleButton autoReleaseButton;
    juce::Label sidechainModeLabel;
    juce::TextButton stereoButton;
    juce::TextButton maxButton;
    juce::TextButton sideButton;

    TVN::GRReadout grReadout;
    float heldGainReductionDb = 0.0f;
    int holdTicksLeft = 0;

    // Attachments are declared after the controls so that each is destroyed before its control.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> sensitivityAttachment;
    std::unique_ptr<SliderAttachment> depthAttachment;
    std::unique_ptr<SliderAttachment> attackAttachment;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    std::unique_ptr<SliderAttachment> rangeLowAttachment;
    std::unique_ptr<SliderAttachment> rangeHighAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<ButtonAttachment> autoSensitivityAttachment;
    std::unique_ptr<ButtonAttachment> autoReleaseAttachment;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;

    std::unique_ptr<juce::AlertWindow> saveDialog;

    // Where the user presets are, when no file manager could be started to show them; closed with
    // the editor, like the save dialog, so no window of the plug-in outlives it.
    std::unique_ptr<juce::AlertWindow> presetFolderMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvikOrvaneEditor)
};
