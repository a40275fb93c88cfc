/*
 * Paints the gain-reduction readout as a dark rounded box with a thin outline, a small dim bold
 * "GR" caption at the left and the owner-set valueText in larger bright bold at the right.
 */
#include "ui/GRReadout.h"

#include "ui/Palette.h"

namespace TVN
{
void GRReadout::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::backgroundDark);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    // Inset by half a pixel so the whole line falls inside the component.
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 0.7f);

    // Content sits 8 px in from each side and 2 px from top and bottom, and the caption takes at
    // most 24 px: a 100 px box gives a 24 px caption and 60 px for the value.
    const auto innerW = juce::jmax (w - 16.0f, 0.0f);
    const auto innerH = juce::jmax (h - 4.0f, 0.0f);
    const auto captionW = juce::jmin (innerW, 24.0f);

    g.setColour (Palette::textMid);
    g.setFont (uiBoldFont (11.0f));
    g.drawText ("GR", juce::Rectangle<float> (8.0f, 2.0f, captionW, innerH).toNearestInt(),
                juce::Justification::centredLeft, false);

    g.setColour (Palette::textBright);
    g.setFont (uiBoldFont (16.0f));
    g.drawText (valueText, juce::Rectangle<float> (8.0f + captionW, 2.0f, innerW - captionW, innerH).toNearestInt(),
                juce::Justification::centredRight, false);
}
} // namespace TVN
