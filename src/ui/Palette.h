#pragma once

#include <juce_graphics/juce_graphics.h>

// A palette entry is a literal type rather than a juce::Colour so that it is constant-initialised:
// colour constants elsewhere that are built from it during static initialisation can never see a
// palette entry that has not been initialised yet, whatever the order of the translation units.
struct PaletteColour
{
    juce::uint32 argb;

    operator juce::Colour() const noexcept { return juce::Colour (argb); }
    juce::Colour withAlpha (juce::uint8 alpha) const noexcept { return juce::Colour (argb).withAlpha (alpha); }
};

namespace Palette
{
inline constexpr PaletteColour background{0xff15171b};
inline constexpr PaletteColour backgroundDark{0xff0e1014};
inline constexpr PaletteColour panel{0xff1d2026};
inline constexpr PaletteColour outline{0xff2a2e35};
inline constexpr PaletteColour handleIdle{0xff3a3f48};
inline constexpr PaletteColour textDim{0xff5a6068};
inline constexpr PaletteColour textMid{0xff9aa0a8};
inline constexpr PaletteColour textBright{0xffe0e3e8};
inline constexpr PaletteColour accent{0xff4ac0e8};
inline constexpr PaletteColour inputCurve{0xffe8a04a};
// Same value as accent today, but the output spectrum must be recolourable on its own.
inline constexpr PaletteColour outputCurve{0xff4ac0e8};
inline constexpr PaletteColour gainReductionCurve{0xffc8453d};
} // namespace Palette

// The editor's fonts: the default sans-serif typeface at a height in JUCE's font-height units.
// Bold selects the typeface style "Bold" instead of setting the bold flag, so that the real bold
// face is used and never a synthesised emboldening of the regular one.
juce::Font uiFont (float height);
juce::Font uiBoldFont (float height);

juce::Font smallBoldFont();
