/*
 * Tests the editor as it stands right after opening: its fixed size and the grid position of every
 * child, the texts, fonts and colours, and controls that already show parameter values set before
 * the editor existed. It also samples pixels of a rendered snapshot for the background and the
 * mode button faces. The fixture keeps the processor alive and creates the editor only when open
 * is called, so a test can change parameters first and see what the editor's constructor reads
 * from them.
 */
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/Palette.h"
#include "ui/PresetNavigator.h"
#include "ui/GRReadout.h"

#include <gtest/gtest.h>

#include <memory>

using namespace uitest;

namespace
{
struct EditorFixture : ::testing::Test
{
    TarnvikOrvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    void open() { editor.reset (processor.createEditorIfNeeded()); }

    // Dereferences the lookup without a check, so every ID passed in must exist in the parameter
    // tree.
    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.apvts.getParameter (id); }

    // Runs before any member is destroyed, so the editor is gone before the processor it was made
    // from.
    ~EditorFixture() override { editor.reset(); }
};
} // namespace

TEST_F (EditorFixture, FixedSizeAndEveryChildWhereTheGridPutsIt)
{
    open();
    EXPECT_EQ (editor->getWidth(), 840);
    EXPECT_EQ (editor->getHeight(), 592);
    EXPECT_FALSE (editor->isResizable());
    // ASSERT ends the test on a mismatch, so the index-based lookups below cannot go past the real
    // child count.
    ASSERT_EQ (editor->getNumChildComponents(), (int) numEditorChildren);

    // The 840-wide editor has 16-pixel margins, so full-width rows start at 16 and are 808 wide,
    // ending at 824; the header row splits that width into 728 + 80.
    const std::pair<int, juce::Rectangle<int>> fixed[] = {
        {headerBrand, {16, 16, 728, 24}},          {versionLabel, {744, 16, 80, 24}},
        {presetNavigator, {16, 48, 808, 32}},      {mainLevelLabel, {16, 88, 348, 24}},
        {sidechainLevelLabel, {364, 88, 348, 24}}, {grReadout, {712, 88, 112, 24}},
        {spectrumDisplay, {16, 120, 808, 248}},    {autoSensitivityButton, {133, 508, 69, 24}},
        {autoReleaseButton, {436, 508, 69, 24}},   {sidechainModeLabel, {574, 508, 24, 24}},
        {stereoButton, {598, 508, 75, 24}},        {maxButton, {673, 508, 75, 24}},
        {sideButton, {748, 508, 75, 24}},          {statusLabel, {16, 536, 808, 24}},
    };
    for (const auto& [index, bounds] : fixed)
        EXPECT_EQ (editor->getChildComponent (index)->getBounds(), bounds) << "child " << index;

    // Screen columns from the left, as knob declaration indices.
    const int columnOfKnob[] = {1, 2, 3, 4, 0, 7, 5, 6};
    for (int k = 0; k < 8; ++k)
    {
        // The knob row has 8 columns, each 101 wide, starting at 16. The knob sits 8 pixels in
        // from each side of its column (85 = 101 - 16). For example, knob 4 (RANGE LOW) is in
        // column 0, so its caption is at x 16 and the knob at x 24. Column 7 ends at 16 + 707 +
        // 101 = 824, the right margin.
        const auto column = columnOfKnob[k];
        EXPECT_EQ (caption (*editor, k).getBounds(), juce::Rectangle<int> (16 + 101 * column, 376, 101, 16)) << k;
        EXPECT_EQ (knob (*editor, k).getBounds(), juce::Rectangle<int> (24 + 101 * column, 396, 85, 104)) << k;
    }

    // No two children overlap.
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        for (int j = i + 1; j < editor->getNumChildComponents(); ++j)
            EXPECT_FALSE (
                editor->getChildComponent (i)->getBounds().intersects (editor->getChildComponent (j)->getBounds()))
                << i << " and " << j;
}

TEST_F (EditorFixture, TextsStylesAndStateRightAfterOpening)
{
    // Set before open, so the editor must take these values on construction. Normalized 1.0 is the
    // top of the mode range, which the checks below expect to light the Side button.
    param (ParamIDs::stereoSidechainMode).setValueNotifyingHost (1.0f);
    param (ParamIDs::depth).setValueNotifyingHost (param (ParamIDs::depth).convertTo0to1 (12.0f));
    param (ParamIDs::autoRelease).setValueNotifyingHost (1.0f);
    open();

    EXPECT_EQ (child<juce::Label> (*editor, versionLabel).getText(), "v1.0.1");
    EXPECT_EQ (child<juce::Label> (*editor, sidechainModeLabel).getText(), "SC");
    EXPECT_EQ (child<juce::Label> (*editor, sidechainModeLabel).getFont().getTypefaceStyle(), "Bold");
    const char* captions[] = {"SENSITIVITY", "DEPTH", "ATTACK", "RELEASE", "RANGE LOW", "RANGE HIGH", "MIX", "OUTPUT"};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (caption (*editor, k).getText(), captions[k]);
        EXPECT_EQ (caption (*editor, k).getFont().getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (caption (*editor, k).getFont().getHeight(), 11.0f);
        EXPECT_EQ (caption (*editor, k).findColour (juce::Label::textColourId), juce::Colour (Palette::textMid));
        EXPECT_EQ (knob (*editor, k).getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob (*editor, k).getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob (*editor, k).getTextBoxWidth(), 70);
        EXPECT_EQ (knob (*editor, k).getTextBoxHeight(), 18);
    }

    // Level labels inherit the mid grey; the version label and the status line are dim.
    EXPECT_EQ (child<juce::Label> (*editor, mainLevelLabel).findColour (juce::Label::textColourId),
               juce::Colour (Palette::textMid));
    EXPECT_EQ (child<juce::Label> (*editor, statusLabel).findColour (juce::Label::textColourId),
               juce::Colour (Palette::textDim));

    // Exactly one mode button on, the parameter's; knobs and toggles show the parameters' values
    // with their value texts.
    EXPECT_FALSE (child<juce::TextButton> (*editor, stereoButton).getToggleState());
    EXPECT_FALSE (child<juce::TextButton> (*editor, maxButton).getToggleState());
    EXPECT_TRUE (child<juce::TextButton> (*editor, sideButton).getToggleState());
    EXPECT_DOUBLE_EQ (knob (*editor, depth).getValue(), 12.0);
    // The knob's text for 12 must equal the parameter's own text for its current value, so the
    // editor formats knob values the way the parameter does.
    EXPECT_EQ (knob (*editor, depth).getTextFromValue (12.0),
               param (ParamIDs::depth).getText (param (ParamIDs::depth).getValue(), 0));
    EXPECT_FALSE (child<juce::ToggleButton> (*editor, autoSensitivityButton).getToggleState());
    EXPECT_TRUE (child<juce::ToggleButton> (*editor, autoReleaseButton).getToggleState());
    EXPECT_EQ (child<juce::ToggleButton> (*editor, autoReleaseButton).getButtonText(), "AUTO");

    // Before the first tick: the navigator already shows the preset text, the rest is empty.
    EXPECT_EQ (child<TVN::PresetNavigator> (*editor, presetNavigator).displayedName, "(no preset)");
    EXPECT_EQ (child<TVN::GRReadout> (*editor, grReadout).valueText, "0.0 dB");
    EXPECT_TRUE (child<juce::Label> (*editor, mainLevelLabel).getText().isEmpty());
    EXPECT_TRUE (child<juce::Label> (*editor, statusLabel).getText().isEmpty());
}

TEST_F (EditorFixture, BackgroundAndModeButtonColours)
{
    open();
    // Taken at scale 1, so image pixels line up with the editor's own coordinates.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 840);

    // Each point lies outside every child's bounds listed above: in the outer margin, below the
    // status row (which ends at y 560), or left of the spectrum display (which starts at x 16).
    for (const auto p : {juce::Point<int> (2, 2), juce::Point<int> (838, 590), juce::Point<int> (420, 580),
                         juce::Point<int> (14, 300)})
        EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colour (Palette::background)) << p.toString();

    // The selected mode is an accent face, the others panel faces (sampled away from the text);
    // the framework's button drawing takes a tenth off the saturation.
    const auto face = [] (juce::Colour c) { return c.withMultipliedSaturation (0.9f); };
    // With no mode set, Stereo is the selected button. x 602 lies just inside the Stereo button
    // (598 to 673) and x 677 just inside the Max button. near accepts colours within 2 of the
    // expected face.
    EXPECT_TRUE (near (image.getPixelAt (602, 520), face (Palette::accent), 2))
        << describe (image.getPixelAt (602, 520));
    EXPECT_TRUE (near (image.getPixelAt (677, 520), face (Palette::panel), 2))
        << describe (image.getPixelAt (677, 520));
}
