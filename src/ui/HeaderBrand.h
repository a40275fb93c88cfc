#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TVN
{
// The maker's and the product's name side by side at the left of the header row.
class HeaderBrand : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
} // namespace TVN
