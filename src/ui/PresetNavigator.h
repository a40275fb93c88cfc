#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace TVN
{
// The preset row: previous arrow, the preset's name with a drop-down chevron, next arrow. It knows
// nothing of presets; its owner supplies the text and what a click does.
class PresetNavigator : public juce::Component
{
public:
    enum NavigatorZone
    {
        none = 0,
        previousArrow = 1,
        name = 2,
        nextArrow = 3
    };

    enum ChevronDirection
    {
        left = 0,
        right = 1,
        down = 2
    };

    PresetNavigator();

    // Assigned by the owner before the widget is shown.
    std::function<void()> onPrevious;
    std::function<void()> onOpenMenu;
    std::function<void()> onNext;

    // Written by the owner on the message thread only, followed by a repaint.
    juce::String displayedName{"Default"};

    int zoneAt (juce::Point<float> p) const;
    int getHoverZone() const noexcept { return hoverZone; }

    static void drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int direction, juce::Colour colour);
    static void fillZoneHighlight (juce::Graphics& g, juce::Rectangle<float> zone, float cornerSize, bool roundLeft,
                                   bool roundRight);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    int hoverZone = none;
};
} // namespace TVN
