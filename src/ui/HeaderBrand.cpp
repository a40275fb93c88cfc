#include "ui/HeaderBrand.h"

#include "ui/Palette.h"

namespace TVN
{
void HeaderBrand::paint (juce::Graphics& g)
{
    const juce::String maker ("Tarnvik");
    const juce::String product ("Orvane");

    const auto font = uiBoldFont (18.0f);
    g.setFont (font);

    // The gap is measured, never drawn, so that it scales with the font like a real word space.
    const auto makerWidth = juce::GlyphArrangement::getStringWidth (font, maker);
    const auto gapWidth = juce::GlyphArrangement::getStringWidth (font, "  ");
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (Palette::textBright);
    g.drawText (maker, juce::Rectangle<float> (0.0f, 0.0f, makerWidth, h), juce::Justification::centredLeft, false);

    const auto productX = makerWidth + gapWidth;
    g.setColour (Palette::accent);
    g.drawText (product, juce::Rectangle<float> (productX, 0.0f, w - productX, h), juce::Justification::centredLeft,
                false);
}
} // namespace TVN
