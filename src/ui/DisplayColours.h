#pragma once

#include "ui/Palette.h"

// The spectrum display's colours, derived from the palette when the module is loaded.
namespace displayColours
{
inline const juce::Colour background = Palette::backgroundDark;
inline const juce::Colour gridLines = Palette::outline;
inline const juce::Colour axisLabels = Palette::textDim;
inline const juce::Colour inputSpectrum = Palette::inputCurve;
inline const juce::Colour outputSpectrum = Palette::outputCurve;
inline const juce::Colour gainReductionLine = Palette::gainReductionCurve;
inline const juce::Colour gainReductionFill = Palette::gainReductionCurve.withAlpha ((juce::uint8) 0x38);
inline const juce::Colour idleHandle = Palette::handleIdle;
inline const juce::Colour activeHandle = Palette::textBright;
} // namespace displayColours
