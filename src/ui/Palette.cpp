/*
 * Builds the editor's fonts on the default sans-serif typeface; smallBoldFont is the 11-unit bold
 * face.
 */
#include "ui/Palette.h"

juce::Font uiFont (float height) { return juce::Font (juce::FontOptions (juce::String(), height, juce::Font::plain)); }

juce::Font uiBoldFont (float height)
{
    return juce::Font (juce::FontOptions (juce::String(), height, juce::Font::plain).withStyle ("Bold"));
}

juce::Font smallBoldFont() { return uiBoldFont (11.0f); }
