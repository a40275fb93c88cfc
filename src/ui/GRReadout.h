#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TVN
{
// The gain-reduction readout: a small box with the caption "GR" and the current value.
class GRReadout : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    // Written by the editor's timer only when it changes, followed by a repaint.
    juce::String valueText{"0.0 dB"};
};
} // namespace TVN
