/*
 * Builds and lays out the plug-in window. The constructor installs the member look-and-feel,
 * styles every child widget and binds knobs and AUTO toggles to parameters through attachments. It
 * connects the three sidechain-mode buttons through one ParameterAttachment, registers with the
 * preset manager and starts the refresh timer. resized takes each row off the top of the inner
 * area in screen order, so changing one height moves every row below it. The mode buttons and
 * their parameter talk both ways: updateModeButtons mirrors the parameter without notifying, and
 * the select handlers write only from the button that ends up on.
 */
#include "ui/TarnvikOrvaneEditor.h"

#include "plugin/Parameters.h"
#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/Palette.h"

#include <array>
#include <utility>

namespace
{
// Pixel sizes for resized. With the 840 x 592 editor the inner area is 808 x 560, and the rows and
// gaps below add up to 544, leaving 16 pixels unused under the status line.
constexpr int layoutMargin = 16;
constexpr int headerHeight = 24;
constexpr int versionLabelWidth = 80;
constexpr int sectionGap = 8;
constexpr int navigatorHeight = 32;
constexpr int levelRowHeight = 24;
constexpr int grReadoutWidth = 112;
constexpr int spectrumHeight = 248;
constexpr int knobRowHeight = 128;
constexpr int knobCaptionHeight = 16;
constexpr int controlRowGap = 4;
constexpr int buttonRowHeight = 24;
constexpr int modeAreaWidth = 250;
constexpr int scLabelWidth = 24;
constexpr int modeButtonWidth = 75;
constexpr int statusHeight = 24;

// Column width is 808 / 8 = 101 pixels; the integer division leaves no remainder here, but any
// remainder would become an unused strip at the right of the knob row.
constexpr int numKnobColumns = 8;
constexpr int knobInsetX = 8;
constexpr int knobInsetY = 4;
// Each AUTO toggle is 101 - 2 * 16 = 69 pixels wide and starts 16 pixels into its column, so it is
// centred under its knob.
constexpr int autoButtonInset = 16;

constexpr int knobTextBoxWidth = 70;
constexpr int knobTextBoxHeight = 18;
// Shared by the three mode buttons so that turning one on turns the other two off; no other button
// in this editor uses it.
constexpr int modeRadioGroupId = 1001;
} // namespace

TarnvikOrvaneEditor::TarnvikOrvaneEditor (TarnvikOrvaneProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit)
{
    // Every child without a look-and-feel of its own draws with this one, until the destructor
    // clears it.
    setLookAndFeel (&lookAndFeel);

    // The only size the editor ever has; it sets no resize limits, so neither the host nor the
    // user can change it. This places the children, which all exist already.
    setSize (editorWidth, editorHeight);

    addAndMakeVisible (headerBrand);

    // JucePlugin_VersionString is a string literal macro, so the "v" is joined to it at compile
    // time.
    versionLabel.setText ("v" JucePlugin_VersionString, juce::dontSendNotification);
    versionLabel.setFont (uiFont (11.0f));
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (versionLabel);

    // The navigator only reports the clicks; what previous, next and the menu do is decided by the
    // editor.
    presetNavigator.onPrevious = [this] { selectPreviousPreset(); };
    presetNavigator.onNext = [this] { selectNextPreset(); };
    presetNavigator.onOpenMenu = [this] { showPresetMenu(); };
    addAndMakeVisible (presetNavigator);

    // Only font and alignment are set here; the text comes from the timer.
    for (auto* levelLabel : {&mainLevelLabel, &sidechainLevelLabel})
    {
        levelLabel->setFont (uiFont (13.0f));
        levelLabel->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*levelLabel);
    }

    statusLabel.setFont (uiFont (12.0f));
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (statusLabel);

    addAndMakeVisible (grReadout);
    addAndMakeVisible (spectrumDisplay);

    // Captions are fixed text; each knob's range and value come from its attachment below.
    setupKnob (sensitivityKnob, sensitivityLabel, "SENSITIVITY");
    setupKnob (depthKnob, depthLabel, "DEPTH");
    setupKnob (attackKnob, attackLabel, "ATTACK");
    setupKnob (releaseKnob, releaseLabel, "RELEASE");
    setupKnob (rangeLowKnob, rangeLowLabel, "RANGE LOW");
    setupKnob (rangeHighKnob, rangeHighLabel, "RANGE HIGH");
    setupKnob (mixKnob, mixLabel, "MIX");
    setupKnob (outputKnob, outputLabel, "OUTPUT");

    // Both toggles carry the same text; which parameter each one drives is set by its attachment
    // below.
    for (auto* autoButton : {&autoSensitivityButton, &autoReleaseButton})
    {
        autoButton->setButtonText ("AUTO");
        autoButton->setColour (juce::ToggleButton::textColourId, Palette::textMid);
        addAndMakeVisible (*autoButton);
    }

    sidechainModeLabel.setText ("SC", juce::dontSendNotification);
    sidechainModeLabel.setFont (smallBoldFont());
    sidechainModeLabel.setJustificationType (juce::Justification::centredRight);
    sidechainModeLabel.setColour (juce::Label::textColourId, Palette::textMid);
    addAndMakeVisible (sidechainModeLabel);

    setupModeButton (stereoButton, "STEREO");
    setupModeButton (maxButton, "MAX");
    setupModeButton (sideButton, "SIDE");

    // Without the mode parameter the buttons still switch among themselves but drive nothing; the
    // click handlers are installed only together with the attachment they write through.
    if (auto* modeParameter = processorRef.apvts.getParameter (ParamIDs::stereoSidechainMode))
    {
        // The callback receives the parameter's value on every change; no undo manager is passed.
        modeAttachment = std::make_unique<juce::ParameterAttachment> (
            *modeParameter, [this] (float value) { updateModeButtons (value); }, nullptr);
        // Runs the callback once now, so the buttons show the stored mode before any click or
        // change.
        modeAttachment->sendInitialUpdate();

        stereoButton.onClick = [this] { selectStereoMode(); };
        maxButton.onClick = [this] { selectMaxMode(); };
        sideButton.onClick = [this] { selectSideMode(); };
    }

    // Each attachment copies its parameter's range and current value into the control and then
    // keeps the two in step both ways.
    auto& apvts = processorRef.apvts;
    sensitivityAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::sensitivity, sensitivityKnob);
    depthAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::depth, depthKnob);
    attackAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::attack, attackKnob);
    releaseAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::release, releaseKnob);
    rangeLowAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::activeRangeLow, rangeLowKnob);
    rangeHighAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::activeRangeHigh, rangeHighKnob);
    mixAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::mix, mixKnob);
    outputAttachment = std::make_unique<SliderAttachment> (apvts, ParamIDs::outputGainDb, outputKnob);

    autoSensitivityAttachment =
        std::make_unique<ButtonAttachment> (apvts, ParamIDs::autoSensitivity, autoSensitivityButton);
    autoReleaseAttachment = std::make_unique<ButtonAttachment> (apvts, ParamIDs::autoRelease, autoReleaseButton);

    // Paired with removeListener, which runs first in the destructor.
    processorRef.presetManager.addListener (this);
    // Shows the current preset at once instead of waiting for the next change notification.
    updatePresetDisplay();

    // 33 ms gives about 30 refreshes a second.
    startTimer (uiTimerIntervalMs);
}

TarnvikOrvaneEditor::~TarnvikOrvaneEditor()
{
    // First, so that no preset notification can reach an editor that is being taken apart.
    processorRef.presetManager.removeListener (this);
    // No timerCallback runs on this editor once destruction has started.
    stopTimer();
    // The children must stop using the look-and-feel before any of them, or it, is destroyed.
    setLookAndFeel (nullptr);
}

// The children cover most of the window; this fills the margins and the gaps between them.
void TarnvikOrvaneEditor::paint (juce::Graphics& g) { g.fillAll (Palette::background); }

void TarnvikOrvaneEditor::resized()
{
    // Every row below is removed from the top of this rectangle in turn, so each row's y position
    // depends on all the heights above it.
    auto area = getLocalBounds().reduced (layoutMargin);

    auto header = area.removeFromTop (headerHeight);
    // The version takes the right 80 pixels, and the brand gets the remaining 728.
    versionLabel.setBounds (header.removeFromRight (versionLabelWidth));
    headerBrand.setBounds (header);

    area.removeFromTop (sectionGap);
    presetNavigator.setBounds (area.removeFromTop (navigatorHeight));

    area.removeFromTop (sectionGap);
    auto levelRow = area.removeFromTop (levelRowHeight);
    // The readout takes 112 pixels on the right; the remaining 696 are split into 348 for the main
    // level and 348 for the sidechain level.
    grReadout.setBounds (levelRow.removeFromRight (grReadoutWidth));
    mainLevelLabel.setBounds (levelRow.removeFromLeft (levelRow.getWidth() / 2));
    sidechainLevelLabel.setBounds (levelRow);

    area.removeFromTop (sectionGap);
    spectrumDisplay.setBounds (area.removeFromTop (spectrumHeight));

    area.removeFromTop (sectionGap);
    const auto knobRow = area.removeFromTop (knobRowHeight);
    const int columnWidth = knobRow.getWidth() / numKnobColumns;

    // Screen order, which differs from the order in which the knobs are declared and bound.
    const std::array<std::pair<juce::Slider*, juce::Label*>, numKnobColumns> columns{{
        {&rangeLowKnob, &rangeLowLabel},
        {&sensitivityKnob, &sensitivityLabel},
        {&depthKnob, &depthLabel},
        {&attackKnob, &attackLabel},
        {&releaseKnob, &releaseLabel},
        {&mixKnob, &mixLabel},
        {&outputKnob, &outputLabel},
        {&rangeHighKnob, &rangeHighLabel},
    }};

    for (size_t i = 0; i < columns.size(); ++i)
    {
        // Columns are placed by index from knobRow's x instead of being removed from the row, so
        // each one is exactly columnWidth wide; column 7 starts at 16 + 7 * 101 = 723 and ends at
        // 824.
        juce::Rectangle<int> column (knobRow.getX() + (int) i * columnWidth, knobRow.getY(), columnWidth,
                                     knobRow.getHeight());
        // The caption takes the top 16 pixels, and the knob gets the remaining 101 x 112 less the
        // insets: 85 x 104.
        columns[i].second->setBounds (column.removeFromTop (knobCaptionHeight));
        columns[i].first->setBounds (column.reduced (knobInsetX, knobInsetY));
    }

    area.removeFromTop (controlRowGap);
    auto buttonRow = area.removeFromTop (buttonRowHeight);

    // Each AUTO toggle sits under the knob it takes over.
    const auto autoButtonBounds = [&] (int columnIndex)
    {
        // jmax keeps the width from going negative when a column is narrower than two insets.
        return juce::Rectangle<int> (buttonRow.getX() + columnIndex * columnWidth + autoButtonInset, buttonRow.getY(),
                                     juce::jmax (0, columnWidth - 2 * autoButtonInset), buttonRow.getHeight());
    };
    // Indices 1 and 4 are the sensitivity and release columns in the array above.
    autoSensitivityButton.setBounds (autoButtonBounds (1));
    autoReleaseButton.setBounds (autoButtonBounds (4));

    // The AUTO toggles were placed by absolute x and not removed from buttonRow, so this area runs
    // from x 574 to 824. That lies right of the release toggle, which ends at x 505.
    auto modeArea = buttonRow.removeFromRight (modeAreaWidth);
    // 24 + 3 x 75 = 249 of the 250 pixels, so one pixel stays empty at the right.
    sidechainModeLabel.setBounds (modeArea.removeFromLeft (scLabelWidth));
    stereoButton.setBounds (modeArea.removeFromLeft (modeButtonWidth));
    maxButton.setBounds (modeArea.removeFromLeft (modeButtonWidth));
    sideButton.setBounds (modeArea.removeFromLeft (modeButtonWidth));

    area.removeFromTop (controlRowGap);
    statusLabel.setBounds (area.removeFromTop (statusHeight));
}

void TarnvikOrvaneEditor::setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // false leaves the text box editable, so a value can be typed in under the knob.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxTextColourId, Palette::textBright);
    addAndMakeVisible (knob);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (smallBoldFont());
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::textMid);
    addAndMakeVisible (caption);
}

void TarnvikOrvaneEditor::setupModeButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    // With a radio group id set, clicking a button that is already on leaves it on instead of
    // toggling it off.
    button.setClickingTogglesState (true);
    button.setRadioGroupId (modeRadioGroupId);
    button.setColour (juce::TextButton::buttonColourId, Palette::panel);
    button.setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    button.setColour (juce::TextButton::textColourOffId, Palette::textMid);
    button.setColour (juce::TextButton::textColourOnId, Palette::backgroundDark);
    addAndMakeVisible (button);
}

// Reflects the parameter without notifying, so no click handler runs and nothing is sent back.
void TarnvikOrvaneEditor::updateModeButtons (float value)
{
    // roundToInt maps a value like 1.9999 to 2; a value that matches none of the three modes
    // leaves every button off.
    const auto mode = juce::roundToInt (value);
    stereoButton.setToggleState (mode == (int) SidechainMode::stereo, juce::dontSendNotification);
    maxButton.setToggleState (mode == (int) SidechainMode::max, juce::dontSendNotification);
    sideButton.setToggleState (mode == (int) SidechainMode::side, juce::dontSendNotification);
}

// The radio group also notifies the button it switches off; only the button that ends up on may
// write the mode, and the attachment sends nothing when the mode is already the clicked one.
void TarnvikOrvaneEditor::selectStereoMode()
{
    // modeAttachment is never null here, because this handler is installed only when the
    // attachment was created.
    if (stereoButton.getToggleState())
        modeAttachment->setValueAsCompleteGesture ((float) SidechainMode::stereo);
}

void TarnvikOrvaneEditor::selectMaxMode()
{
    if (maxButton.getToggleState())
        modeAttachment->setValueAsCompleteGesture ((float) SidechainMode::max);
}

void TarnvikOrvaneEditor::selectSideMode()
{
    if (sideButton.getToggleState())
        modeAttachment->setValueAsCompleteGesture ((float) SidechainMode::side);
}
