/*
 * Checks the palette's ARGB values, the display colours derived from it, the fonts, the
 * LookAndFeel's colour table and its rotary knob drawing. The knob tests render drawRotarySlider
 * into an 85 x 86 image filled with the background colour and sample pixels at polar positions
 * around the knob's centre, using the slider's own start and end angles. Enabled, disabled and
 * parent-disabled states are compared through the colours found at those points.
 */
#include "UiTestHelpers.h"

#include "ui/DisplayColours.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace uitest;

TEST (Palette, ValuesAndIndependentOutputCurve)
{
    // Accent and outputCurve share the value 0xff4ac0e8, which is why their independence is
    // checked by address, not by value.
    const std::pair<PaletteColour, juce::uint32> table[] = {
        {Palette::background, 0xff15171b},  {Palette::backgroundDark, 0xff0e1014},
        {Palette::panel, 0xff1d2026},       {Palette::outline, 0xff2a2e35},
        {Palette::handleIdle, 0xff3a3f48},  {Palette::textDim, 0xff5a6068},
        {Palette::textMid, 0xff9aa0a8},     {Palette::textBright, 0xffe0e3e8},
        {Palette::accent, 0xff4ac0e8},      {Palette::inputCurve, 0xffe8a04a},
        {Palette::outputCurve, 0xff4ac0e8}, {Palette::gainReductionCurve, 0xffc8453d},
    };
    for (const auto& [colour, argb] : table)
        EXPECT_EQ (juce::Colour (colour).getARGB(), argb);

    // Two constants of their own, so that recolouring one cannot recolour the other's uses.
    EXPECT_NE (&Palette::accent, &Palette::outputCurve);

    EXPECT_EQ (displayColours::background, juce::Colour (Palette::backgroundDark));
    EXPECT_EQ (displayColours::outputSpectrum, juce::Colour (Palette::outputCurve));
    // The curve's RGB c8453d at alpha 0x38, about 22 % opacity.
    EXPECT_EQ (displayColours::gainReductionFill.getARGB(), 0x38c8453du);
    EXPECT_EQ (displayColours::activeHandle, juce::Colour (Palette::textBright));
}

TEST (Fonts, BoldIsTheBoldStyleNotTheFlagAndHeightsAreFontUnits)
{
    // Height is checked in font units; the style must read "Bold", and the family is either left
    // unnamed or the default sans-serif one.
    const auto bold = smallBoldFont();
    EXPECT_FLOAT_EQ (bold.getHeight(), 11.0f);
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_TRUE (bold.getTypefaceName().isEmpty()
                 || bold.getTypefaceName() == juce::Font::getDefaultSansSerifFontName());

    const auto plain = uiFont (14.0f);
    EXPECT_FLOAT_EQ (plain.getHeight(), 14.0f);
    EXPECT_FALSE (plain.isBold());

    // The style must resolve to a real bold face of the system's sans-serif family.
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
    // The same string at the same height must come out wider in bold, which a plain face merely
    // flagged bold would not guarantee.
    EXPECT_GT (juce::GlyphArrangement::getStringWidth (uiBoldFont (18.0f), "Tarnvik"),
               juce::GlyphArrangement::getStringWidth (uiFont (18.0f), "Tarnvik"));
}

TEST (LookAndFeel, TwentyColoursFromThePalette)
{
    TVN::LookAndFeel laf;
    const auto clear = juce::Colours::transparentBlack;
    // Accent's RGB 4ac0e8 at alpha 0x4c, about 30 % opacity.
    const auto selection = juce::Colour (0x4c4ac0e8);

    const std::pair<int, juce::Colour> table[] = {
        {juce::Slider::textBoxTextColourId, Palette::textBright},
        {juce::Slider::textBoxBackgroundColourId, clear},
        {juce::Slider::textBoxOutlineColourId, clear},
        {juce::Slider::textBoxHighlightColourId, selection},
        {juce::TextEditor::backgroundColourId, clear},
        {juce::TextEditor::outlineColourId, clear},
        {juce::TextEditor::focusedOutlineColourId, clear},
        {juce::TextEditor::highlightColourId, selection},
        {juce::TextEditor::highlightedTextColourId, Palette::textBright},
        {juce::TextEditor::textColourId, Palette::textBright},
        {juce::CaretComponent::caretColourId, Palette::accent},
        {juce::Label::textColourId, Palette::textMid},
        {juce::Label::backgroundColourId, clear},
        {juce::Label::outlineColourId, clear},
        {juce::Label::backgroundWhenEditingColourId, clear},
        {juce::Label::outlineWhenEditingColourId, clear},
        {juce::Label::textWhenEditingColourId, Palette::textBright},
        {juce::ToggleButton::textColourId, Palette::textMid},
        {juce::ToggleButton::tickColourId, Palette::accent},
        {juce::ToggleButton::tickDisabledColourId, Palette::textDim},
    };
    // std::hex prints a failing colour ID in hexadecimal, the form juce uses to define them.
    for (const auto& [id, colour] : table)
        EXPECT_EQ (laf.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;

    // Everything else keeps the framework's dark scheme.
    juce::LookAndFeel_V4 base;
    // Colours outside the table must equal a default LookAndFeel_V4's, whose default scheme is the
    // dark one.
    EXPECT_EQ (laf.findColour (juce::TextButton::buttonColourId), base.findColour (juce::TextButton::buttonColourId));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId),
               base.findColour (juce::PopupMenu::backgroundColourId));
}

namespace
{
// An editor-sized knob: 85 x 104 with an 18 px text box leaves an 85 x 86 rotary area, s = 79.
struct KnobFixture : ::testing::Test
{
    TVN::LookAndFeel laf;
    juce::Slider slider;
    juce::Component parent;
    const juce::Colour under = Palette::background;

    // The centre is half the image: 85 / 2 = 42.5 and 86 / 2 = 43. arcRadius = 0.46 x 79 ≈ 36.3
    // px, bodyRadius = 0.35 x 79 ≈ 27.7 px.
    static constexpr float cx = 42.5f, cy = 43.0f, s = 79.0f;
    static constexpr float arcRadius = 0.46f * s, bodyRadius = 0.35f * s;

    // Making the slider a child lets the last disabled test reach it through its parent's enabled
    // state.
    KnobFixture() { parent.addChildComponent (slider); }

    juce::Image draw (float position)
    {
        // The image starts cleared and is then filled with under, so every pixel the knob does not
        // paint equals the background exactly.
        juce::Image image (juce::Image::ARGB, 85, 86, true);
        juce::Graphics g (image);
        g.fillAll (under);
        const auto rotary = slider.getRotaryParameters();
        // Passes the slider's own start and end angles, the same ones the tests use to place their
        // sample points.
        laf.drawRotarySlider (g, 0, 0, 85, 86, position, rotary.startAngleRadians, rotary.endAngleRadians, slider);
        return image;
    }

    // A pixel at the given angle and radius, on the framework's clockwise-from-up angle.
    static juce::Point<int> at (float angle, float radius)
    {
        // Angle 0 points up and grows clockwise: x = cx + sin·r, y = cy − cos·r. For 2π and
        // arcRadius this gives (42, floor(43 − 36.3)) = (42, 6).
        return {(int) std::floor (cx + std::sin (angle) * radius), (int) std::floor (cy - std::cos (angle) * radius)};
    }

    juce::Colour pixel (const juce::Image& image, juce::Point<int> p) { return image.getPixelAt (p.x, p.y); }
};
} // namespace

TEST_F (KnobFixture, TrackValueArcAndPointerAtBothEnds)
{
    const auto rotary = slider.getRotaryParameters();
    const auto top = at (juce::MathConstants<float>::twoPi, arcRadius);
    // Pointer samples lie at 0.7 x bodyRadius ≈ 19.4 px from the centre, along the start and end
    // angles.
    const auto pointerAtStart = at (rotary.startAngleRadians, 0.7f * bodyRadius);
    const auto pointerAtEnd = at (rotary.endAngleRadians, 0.7f * bodyRadius);

    const auto empty = draw (0.0f);
    EXPECT_TRUE (near (pixel (empty, top), Palette::outline)) << describe (pixel (empty, top));
    EXPECT_TRUE (near (pixel (empty, pointerAtStart), Palette::textBright));
    // At position 0 the pointer sits at the start, so the end position must not show the pointer
    // colour even within a tolerance of 40.
    EXPECT_FALSE (near (pixel (empty, pointerAtEnd), Palette::textBright, 40));

    const auto full = draw (1.0f);
    EXPECT_TRUE (near (pixel (full, top), Palette::accent)) << describe (pixel (full, top));
    EXPECT_TRUE (near (pixel (full, pointerAtEnd), Palette::textBright));
    // The value arc covers the whole track, up to its end.
    EXPECT_TRUE (near (pixel (full, at (rotary.endAngleRadians - 0.05f, arcRadius)), Palette::accent));

    // Nothing is drawn beyond the arc: no shadow, no ticks.
    EXPECT_EQ (pixel (full, {42, 1}), juce::Colour (under));
    // The points (42, 1) and (1, 43) lie about 42 px from the centre, beyond the arc's 36.3 px
    // radius.
    EXPECT_EQ (pixel (full, {1, 43}), juce::Colour (under));
}

TEST_F (KnobFixture, DisabledKnobUsesTheDimColours)
{
    // Disabled before drawing, so draw() sees the disabled state.
    slider.setEnabled (false);
    const auto rotary = slider.getRotaryParameters();
    const auto top = at (juce::MathConstants<float>::twoPi, arcRadius);

    const auto empty = draw (0.0f);
    // The expected disabled track is outline at alpha 0x80 composited over the background.
    const auto halfTrack = juce::Colour (under).overlaidWith (Palette::outline.withAlpha ((juce::uint8) 0x80));
    EXPECT_TRUE (near (pixel (empty, top), halfTrack)) << describe (pixel (empty, top));

    const auto full = draw (1.0f);
    EXPECT_TRUE (near (pixel (full, top), Palette::textDim)) << describe (pixel (full, top));
    EXPECT_TRUE (near (pixel (full, at (rotary.endAngleRadians, 0.7f * bodyRadius)), Palette::textDim));

    // The translucent body lets the background through: darker than the enabled body everywhere
    // on its lit side.
    slider.setEnabled (true);
    const auto enabled = draw (1.0f);
    // Angle −0.8 rad at 0.6 x bodyRadius ≈ 16.6 px gives the point (30, 31), up and to the left of
    // the centre.
    const auto litSide = at (-0.8f, 0.6f * bodyRadius);
    EXPECT_LT (pixel (full, litSide).getBrightness(), pixel (enabled, litSide).getBrightness());

    // A disabled parent disables the knob too.
    parent.setEnabled (false);
    // The slider itself is enabled again here, so the dim colour can only come from the disabled
    // parent.
    EXPECT_TRUE (near (pixel (draw (1.0f), top), Palette::textDim));
}
