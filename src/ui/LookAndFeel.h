#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TVN
{
// The framework's dark scheme with the palette's colours and a knob of our own. Set on the editor
// so that every child inherits it.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
} // namespace TVN
