/*
 * Supplies the editor's look: the constructor maps the framework's slider, text editor, label,
 * caret and toggle colour IDs onto the palette, and drawRotarySlider paints each rotary knob as a
 * shaded disc with a rim, a thin inner ring, a track arc over the whole rotary range, a value arc
 * up to the current angle and a pointer line. The knob's colours come from knobColours, which
 * gives a separate, darker set when the slider is disabled.
 */
#include "ui/LookAndFeel.h"

#include "ui/Palette.h"

#include <cmath>

namespace TVN
{
namespace
{
const juce::Colour transparent = juce::Colours::transparentBlack;

struct KnobColours
{
    juce::Colour bodyInner, bodyMiddle, bodyOuter, rim, innerRing, track, value, pointer;
};

// The disabled body is a darker translucent set of its own, not the enabled one faded, so that a
// knob taken over by its AUTO toggle reads as recessed rather than merely dimmed.
KnobColours knobColours (bool enabled)
{
    if (enabled)
        return {juce::Colour (0xff4a5058), juce::Colour (0xff2a2e36), juce::Colour (0xff15171b),
                juce::Colour (0xff0a0c10), juce::Colour (0x8c3a4048), Palette::outline,
                Palette::accent,           Palette::textBright};

    return {juce::Colour (0xb23a4048), juce::Colour (0xb21f2228), juce::Colour (0xb20e1014),
            juce::Colour (0xff0a0c10), juce::Colour (0x403a4048), Palette::outline.withAlpha ((juce::uint8) 0x80),
            Palette::textDim,          Palette::textDim};
}
} // namespace

LookAndFeel::LookAndFeel()
{
    // Text selection is the accent at alpha 0x4c of 0xff, about 30%, and is shared by slider text
    // boxes and text editors.
    const auto selection = Palette::accent.withAlpha ((juce::uint8) 0x4c);

    setColour (juce::Slider::textBoxTextColourId, Palette::textBright);
    // Text boxes, editors and labels get transparent fills and outlines so that whatever lies
    // behind them shows through, also while a label is being edited.
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::TextEditor::backgroundColourId, transparent);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::TextEditor::highlightedTextColourId, Palette::textBright);
    setColour (juce::TextEditor::textColourId, Palette::textBright);
    setColour (juce::CaretComponent::caretColourId, Palette::accent);
    setColour (juce::Label::textColourId, Palette::textMid);
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::outlineColourId, transparent);
    setColour (juce::Label::backgroundWhenEditingColourId, transparent);
    setColour (juce::Label::outlineWhenEditingColourId, transparent);
    setColour (juce::Label::textWhenEditingColourId, Palette::textBright);
    setColour (juce::ToggleButton::textColourId, Palette::textMid);
    setColour (juce::ToggleButton::tickColourId, Palette::accent);
    setColour (juce::ToggleButton::tickDisabledColourId, Palette::textDim);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // All sizes follow s, the shorter side less a 6 px margin: an 80 x 100 slider gives s = 74, a
    // body radius r of 25.9 and arcs at radius 34.04, so the arcs sit outside the body.
    const auto s = juce::jmin (w, h) - 6.0f;

    // A knob squeezed below the margin has no body to draw, and a zero-radius gradient is undefined.
    if (s <= 0.0f)
        return;

    const auto cx = (float) x + 0.5f * w;
    const auto cy = (float) y + 0.5f * h;
    const auto r = s * 0.5f * 0.7f;
    const auto arcRadius = s * 0.5f * 0.92f;

    // Stroke widths grow with s but never drop below their minimums; at s = 74 they are about 3.3,
    // 5.6 and 4.1 px.
    const auto trackThickness = juce::jmax (0.045f * s, 2.5f);
    const auto valueThickness = juce::jmax (0.075f * s, 4.0f);
    const auto pointerThickness = juce::jmax (0.055f * s, 2.5f);

    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto knob = knobColours (slider.isEnabled());

    // Radial gradient from a point above and left of centre out to the outer colour just below the
    // body's bottom edge, with the middle colour at 0.55 of the way.
    juce::ColourGradient body (knob.bodyInner, cx - 0.25f * r, cy - 0.3f * r, knob.bodyOuter, cx, cy + 1.05f * r, true);
    body.addColour (0.55, knob.bodyMiddle);
    g.setGradientFill (body);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (knob.rim);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);

    g.setColour (knob.innerRing);
    g.drawEllipse (cx - 0.8f * r, cy - 0.8f * r, 1.6f * r, 1.6f * r, 0.7f);

    const juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle caps = juce::PathStrokeType::rounded;

    // The track covers the whole rotary range; the value arc is stroked thicker over it from the
    // start angle to the current angle.
    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (knob.track);
    g.strokePath (track, juce::PathStrokeType (trackThickness, joints, caps));

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (knob.value);
    g.strokePath (value, juce::PathStrokeType (valueThickness, joints, caps));

    // Angle 0 points straight up and grows clockwise; the pointer stays inside the body radius.
    const auto dx = std::sin (angle);
    const auto dy = -std::cos (angle);
    g.setColour (knob.pointer);
    // The pointer runs from 0.42 r to 0.92 r along the current angle.
    g.drawLine (cx + dx * 0.42f * r, cy + dy * 0.42f * r, cx + dx * 0.92f * r, cy + dy * 0.92f * r, pointerThickness);
}
} // namespace TVN
