#pragma once

#include <juce_graphics/juce_graphics.h>

// The palette entries the spectrum display draws with, kept here only until the editor's shared
// Palette header exists in this branch. The names and values are those of the shared palette, so
// folding this file into it means deleting it and including the shared header instead. Only
// SpectrumDisplay.cpp and its tests include it, never a header, so it cannot meet the shared
// definitions in one translation unit.
namespace Palette
{
const juce::Colour backgroundDark{0xFF0E1014};
const juce::Colour outline{0xFF2A2E35};
const juce::Colour handleIdle{0xFF3A3F48};
const juce::Colour textDim{0xFF5A6068};
const juce::Colour textBright{0xFFE0E3E8};
const juce::Colour inputCurve{0xFFE8A04A};
const juce::Colour outputCurve{0xFF4AC0E8};
const juce::Colour gainReductionCurve{0xFFC8453D};
} // namespace Palette
