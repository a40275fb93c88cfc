#include "UiTestHelpers.h"

#include "ui/Palette.h"
#include "ui/PresetNavigator.h"

#include <gtest/gtest.h>

using namespace uitest;
using Nav = TVN::PresetNavigator;

TEST (PresetNavigator, ZonesAtEditorWidthAndWhenNarrow)
{
    struct Case
    {
        int width;
        float x, y;
        int zone;
    };
    const Case cases[] = {
        {808, 0.0f, 0.0f, Nav::previousArrow},
        {808, 31.9f, 16.0f, Nav::previousArrow},
        {808, 32.0f, 16.0f, Nav::name},
        {808, 775.9f, 31.9f, Nav::name},
        {808, 776.0f, 16.0f, Nav::nextArrow},
        {808, 807.9f, 16.0f, Nav::nextArrow},
        {808, 808.0f, 16.0f, Nav::none},
        {808, 400.0f, 32.0f, Nav::none},
        {808, -0.1f, 16.0f, Nav::none},
        {808, 400.0f, -0.1f, Nav::none},
        // Overlapping arrows below 64 px: the previous arrow wins the overlap, no name zone.
        {50, 20.0f, 16.0f, Nav::previousArrow},
        {50, 31.9f, 16.0f, Nav::previousArrow},
        {50, 32.0f, 16.0f, Nav::nextArrow},
        {64, 32.0f, 16.0f, Nav::nextArrow},
        {65, 32.5f, 16.0f, Nav::name},
        // Below 32 px the whole widget is the previous arrow.
        {20, 19.9f, 16.0f, Nav::previousArrow},
        {20, 20.0f, 16.0f, Nav::none},
    };

    for (const auto& c : cases)
    {
        Nav nav;
        nav.setSize (c.width, 32);
        EXPECT_EQ (nav.zoneAt ({c.x, c.y}), c.zone) << "width " << c.width << " at " << c.x << ", " << c.y;
    }
}

TEST (PresetNavigator, CallbacksOnReleaseOnly)
{
    Nav nav;
    nav.setSize (808, 32);
    int previous = 0, menu = 0, next = 0;

    // Empty callbacks are simply skipped.
    click (nav, {10.0f, 16.0f});
    click (nav, {400.0f, 16.0f});

    nav.onPrevious = [&] { ++previous; };
    nav.onOpenMenu = [&] { ++menu; };
    nav.onNext = [&] { ++next; };

    nav.mouseDown (mouseEvent (nav, {10.0f, 16.0f}));
    EXPECT_EQ (previous, 0);
    nav.mouseUp (mouseEvent (nav, {10.0f, 16.0f}));
    EXPECT_EQ (previous, 1);

    click (nav, {400.0f, 16.0f});
    click (nav, {800.0f, 16.0f}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menu, 1);
    EXPECT_EQ (next, 1);

    // The release point decides, not the press: pressed on the name, released on an arrow or
    // outside the widget.
    nav.mouseDown (mouseEvent (nav, {400.0f, 16.0f}));
    nav.mouseUp (mouseEvent (nav, {10.0f, 16.0f}, juce::ModifierKeys::leftButtonModifier, 1, {400.0f, 16.0f}));
    nav.mouseDown (mouseEvent (nav, {400.0f, 16.0f}));
    nav.mouseUp (mouseEvent (nav, {400.0f, 40.0f}, juce::ModifierKeys::leftButtonModifier, 1, {400.0f, 16.0f}));
    EXPECT_EQ (previous, 2);
    EXPECT_EQ (menu, 1);
    EXPECT_EQ (next, 1);
}

TEST (PresetNavigator, RepaintsOnlyWhenTheHoveredZoneChanges)
{
    Nav nav;
    nav.setSize (808, 32);
    nav.setVisible (true);
    auto* counter = new RepaintCounter();
    nav.setCachedComponentImage (counter);
    counter->count = 0;

    const auto move = [&] (float x) { nav.mouseMove (mouseEvent (nav, {x, 16.0f}, {})); };

    move (400.0f);
    EXPECT_EQ (nav.getHoverZone(), Nav::name);
    EXPECT_EQ (counter->count, 1);
    move (420.0f);
    move (700.0f);
    EXPECT_EQ (counter->count, 1);
    move (790.0f);
    EXPECT_EQ (nav.getHoverZone(), Nav::nextArrow);
    EXPECT_EQ (counter->count, 2);

    // A click leaves the hover as it was.
    click (nav, {790.0f, 16.0f});
    EXPECT_EQ (nav.getHoverZone(), Nav::nextArrow);
    EXPECT_EQ (counter->count, 2);

    nav.mouseExit (mouseEvent (nav, {900.0f, 16.0f}, {}));
    EXPECT_EQ (nav.getHoverZone(), Nav::none);
    EXPECT_EQ (counter->count, 3);
    nav.mouseExit (mouseEvent (nav, {900.0f, 16.0f}, {}));
    EXPECT_EQ (counter->count, 3);
}

TEST (PresetNavigator, PanelSeparatorsHighlightsAndChevrons)
{
    Nav nav;
    nav.setSize (808, 32);
    nav.displayedName = "";
    const juce::Colour panel = Palette::panel;
    const auto highlight = panel.overlaidWith (Palette::accent.withAlpha ((juce::uint8) 0x1a));

    const auto idle = render (nav, Palette::background);
    EXPECT_EQ (idle.getPixelAt (100, 4), panel);
    EXPECT_EQ (idle.getPixelAt (5, 5), panel);
    // Rounded corners let the editor's background through.
    EXPECT_TRUE (near (idle.getPixelAt (0, 0), Palette::background, 8));

    // Separators at x 32 and 776 span y 6 to 26 only.
    for (const int x : {32, 776})
    {
        const auto left = idle.getPixelAt (x - 1, 16), right = idle.getPixelAt (x, 16);
        EXPECT_GT (left.getPerceivedBrightness() + right.getPerceivedBrightness(),
                   2.0f * panel.getPerceivedBrightness())
            << x;
        EXPECT_EQ (idle.getPixelAt (x, 3), panel) << x;
        EXPECT_EQ (idle.getPixelAt (x, 28), panel) << x;
    }

    // Idle chevrons are mid grey: the left one runs through (13.3, 16).
    const auto idleChevron = idle.getPixelAt (13, 16);
    EXPECT_LT (std::abs (idleChevron.getBlue() - idleChevron.getRed()), 20) << describe (idleChevron);

    // Hovering the previous arrow lights its zone (1, 1, 30, 30) and its chevron only.
    nav.mouseMove (mouseEvent (nav, {10.0f, 16.0f}, {}));
    const auto previous = render (nav, Palette::background);
    EXPECT_TRUE (near (previous.getPixelAt (5, 16), highlight, 1)) << describe (previous.getPixelAt (5, 16));
    EXPECT_TRUE (near (previous.getPixelAt (30, 30), highlight, 1));
    EXPECT_EQ (previous.getPixelAt (100, 16), panel);
    EXPECT_GT (previous.getPixelAt (13, 16).getBlue() - previous.getPixelAt (13, 16).getRed(), 30);
    // The outer corners of the highlight are rounded, the inner ones square.
    EXPECT_EQ (previous.getPixelAt (1, 1), idle.getPixelAt (1, 1));
    EXPECT_TRUE (near (previous.getPixelAt (30, 1), highlight, 1));

    // Hovering the name lights (33, 1, 742, 30) and the drop-down chevron centred on (768, 16).
    nav.mouseMove (mouseEvent (nav, {400.0f, 16.0f}, {}));
    const auto name = render (nav, Palette::background);
    EXPECT_TRUE (near (name.getPixelAt (33, 1), highlight, 1));
    EXPECT_TRUE (near (name.getPixelAt (774, 30), highlight, 1));
    EXPECT_EQ (name.getPixelAt (775, 16), idle.getPixelAt (775, 16));
    EXPECT_TRUE (near (name.getPixelAt (5, 16), panel, 0));
    const auto dropDown = name.getPixelAt (768, 17);
    EXPECT_GT (dropDown.getBlue() - dropDown.getRed(), 30) << describe (dropDown);
}
