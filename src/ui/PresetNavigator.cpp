/*
 * Draws the preset row as three zones, a previous arrow, the name with a drop-down chevron and a
 * next arrow, and turns releases into the owner's callbacks. Geometry derives every zone from the
 * current size on each call, so zoneAt, the mouse handlers and paint always agree on where the
 * zones are. Hovering stores the zone under the pointer and repaints only when it changes; paint
 * lights that zone and its chevron in the accent colour.
 */
#include "ui/PresetNavigator.h"

#include "ui/Palette.h"

namespace TVN
{
namespace
{
// Each arrow zone is 32 px wide, and is narrower only when the whole widget is.
constexpr float arrowZoneWidth = 32.0f;
constexpr float dropDownWidth = 16.0f;
constexpr float cornerSize = 4.0f;
constexpr juce::uint8 highlightAlpha = 0x1a;

// Worked for a 200 px widget: arrows at 0..32 and 168..200, nameWidth 136, text 32..152 and the
// drop-down chevron 152..168. Below 64 px nameWidth is 0, and below 32 px each arrow zone spans
// the whole widget.
struct Geometry
{
    float w, h, arrow, nameWidth;

    explicit Geometry (const juce::Component& c)
        : w ((float) c.getWidth()),
          h ((float) c.getHeight()),
          arrow (juce::jmin (w, arrowZoneWidth)),
          // The name zone starts at the fixed arrow width even when the arrows shrink.
          nameWidth (juce::jmax (juce::jmax (w - arrowZoneWidth, 0.0f) - arrowZoneWidth, 0.0f))
    {
    }

    juce::Rectangle<float> previousZone() const { return {0.0f, 0.0f, arrow, h}; }
    juce::Rectangle<float> nextZone() const { return {w - arrow, 0.0f, arrow, h}; }
    float dropDown() const { return juce::jmin (nameWidth, dropDownWidth); }
    juce::Rectangle<float> textArea() const { return {arrowZoneWidth, 0.0f, nameWidth - dropDown(), h}; }
    juce::Rectangle<float> dropDownArea() const
    {
        return {arrowZoneWidth + nameWidth - dropDown(), 0.0f, dropDown(), h};
    }
};
} // namespace

PresetNavigator::PresetNavigator() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

int PresetNavigator::zoneAt (juce::Point<float> p) const
{
    const Geometry geo (*this);

    if (p.x < 0.0f || p.y < 0.0f || p.x >= geo.w || p.y >= geo.h)
        return none;

    // Where the arrow zones overlap on a narrow widget, the previous arrow wins.
    if (p.x < geo.arrow)
        return previousArrow;

    if (p.x >= geo.w - geo.arrow)
        return nextArrow;

    return name;
}

// Each chevron is an open three-point stroke centred in area: left and right are 5.4 px wide and 9
// px tall, down is 9 px wide and 4.5 px tall; any other direction draws nothing.
void PresetNavigator::drawChevron (juce::Graphics& g, juce::Rectangle<float> area, int direction, juce::Colour colour)
{
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();

    juce::Path path;

    switch (direction)
    {
        case left:
            path.startNewSubPath (cx + 2.7f, cy - 4.5f);
            path.lineTo (cx - 2.7f, cy);
            path.lineTo (cx + 2.7f, cy + 4.5f);
            break;
        case right:
            path.startNewSubPath (cx - 2.7f, cy - 4.5f);
            path.lineTo (cx + 2.7f, cy);
            path.lineTo (cx - 2.7f, cy + 4.5f);
            break;
        case down:
            path.startNewSubPath (cx - 4.5f, cy - 2.25f);
            path.lineTo (cx, cy + 2.25f);
            path.lineTo (cx + 4.5f, cy - 2.25f);
            break;
        default:
            return;
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Fills the zone inset by 1 px with the faint accent. With exactly one side rounded, only that
// side's corners are rounded, to match the widget's outer corner; with both sides or neither, the
// fill is a plain rectangle.
void PresetNavigator::fillZoneHighlight (juce::Graphics& g, juce::Rectangle<float> zone, float corner, bool roundLeft,
                                         bool roundRight)
{
    const juce::Rectangle<float> r (zone.getX() + 1.0f, zone.getY() + 1.0f, juce::jmax (zone.getWidth() - 2.0f, 0.0f),
                                    juce::jmax (zone.getHeight() - 2.0f, 0.0f));

    g.setColour (Palette::accent.withAlpha (highlightAlpha));

    if (roundLeft == roundRight)
    {
        g.fillRect (r);
        return;
    }

    juce::Path path;
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, roundLeft, roundRight,
                              roundLeft, roundRight);
    g.fillPath (path);
}

// Repaints only when the zone under the pointer changes.
void PresetNavigator::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.position);

    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

// Clears the hover so that no zone stays lit after the pointer leaves.
void PresetNavigator::mouseExit (const juce::MouseEvent&)
{
    if (hoverZone != none)
    {
        hoverZone = none;
        repaint();
    }
}

void PresetNavigator::mouseUp (const juce::MouseEvent& e)
{
    // The release point decides, so a press dragged out of the widget cancels the click.
    switch (zoneAt (e.position))
    {
        case previousArrow:
            if (onPrevious)
                onPrevious();
            break;
        case name:
            if (onOpenMenu)
                onOpenMenu();
            break;
        case nextArrow:
            if (onNext)
                onNext();
            break;
        default:
            break;
    }
}

void PresetNavigator::paint (juce::Graphics& g)
{
    const Geometry geo (*this);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, geo.w, geo.h, cornerSize);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (geo.w - 1.0f, 0.0f), juce::jmax (geo.h - 1.0f, 0.0f), cornerSize,
                            0.7f);

    switch (hoverZone)
    {
        case previousArrow:
            fillZoneHighlight (g, geo.previousZone(), cornerSize, true, false);
            break;
        // The name zone touches no outer corner, so its highlight is a plain rectangle starting at
        // the fixed 32 px.
        case name:
            g.setColour (Palette::accent.withAlpha (highlightAlpha));
            g.fillRect (juce::Rectangle<float> (arrowZoneWidth + 1.0f, 1.0f, juce::jmax (geo.nameWidth - 2.0f, 0.0f),
                                                juce::jmax (geo.h - 2.0f, 0.0f)));
            break;
        case nextArrow:
            fillZoneHighlight (g, geo.nextZone(), cornerSize, false, true);
            break;
        default:
            break;
    }

    // Dividers sit on the arrow zones' inner borders and stop 6 px short of the top and bottom.
    g.setColour (Palette::outline);
    g.drawLine (geo.arrow, 6.0f, geo.arrow, geo.h - 6.0f, 0.7f);
    g.drawLine (geo.w - geo.arrow, 6.0f, geo.w - geo.arrow, geo.h - 6.0f, 0.7f);

    drawChevron (g, geo.previousZone(), left,
                 hoverZone == previousArrow ? juce::Colour (Palette::accent) : juce::Colour (Palette::textMid));
    drawChevron (g, geo.nextZone(), right,
                 hoverZone == nextArrow ? juce::Colour (Palette::accent) : juce::Colour (Palette::textMid));

    g.setColour (Palette::textBright);
    g.setFont (uiFont (14.0f));
    // The name is fitted to one line and squeezed horizontally to 90% before it is cut short.
    g.drawFittedText (displayedName, geo.textArea().toNearestInt(), juce::Justification::centred, 1, 0.9f);

    drawChevron (g, geo.dropDownArea(), down,
                 hoverZone == name ? juce::Colour (Palette::accent) : juce::Colour (Palette::textMid));
}
} // namespace TVN
