#include "UiTestHelpers.h"

#include "ui/GRReadout.h"
#include "ui/HeaderBrand.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace
{
// Columns of the image in [x0, x1) that hold any pixel differing from the given colour.
std::vector<int> inkColumns (const juce::Image& image, juce::Colour background, int x0, int x1, int y0, int y1)
{
    std::vector<int> columns;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (! near (image.getPixelAt (x, y), background, 6))
            {
                columns.push_back (x);
                break;
            }
    return columns;
}

// The pixel of greatest brightness inside the area.
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = image.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);
    return best;
}
} // namespace

TEST (GRReadout, BoxCaptionAndValueAreas)
{
    TVN::GRReadout readout;
    EXPECT_EQ (readout.valueText, "0.0 dB");

    readout.setSize (112, 24);
    readout.valueText = "12.3 dB";
    const auto image = render (readout, Palette::background);

    // Box and its border: dark inside, the outline on the edge, nothing of the editor showing.
    EXPECT_EQ (image.getPixelAt (4, 12), juce::Colour (Palette::backgroundDark));
    EXPECT_EQ (image.getPixelAt (108, 12), juce::Colour (Palette::backgroundDark));
    const auto edge = image.getPixelAt (0, 12);
    EXPECT_GT (edge.getPerceivedBrightness(), juce::Colour (Palette::backgroundDark).getPerceivedBrightness());
    EXPECT_LE (edge.getPerceivedBrightness(), juce::Colour (Palette::outline).getPerceivedBrightness() + 0.01f);

    // "GR" in the mid grey inside the caption's 24 px, the value in bright text right-aligned
    // inside the rest of the inner area, which ends 8 px before the right edge.
    const auto dark = juce::Colour (Palette::backgroundDark);
    const auto captionInk = inkColumns (image, dark, 8, 32, 2, 22);
    ASSERT_FALSE (captionInk.empty());
    EXPECT_LT (captionInk.back(), 30);
    EXPECT_TRUE (near (brightest (image, {8, 2, 24, 20}), Palette::textMid, 12))
        << describe (brightest (image, {8, 2, 24, 20}));

    const auto valueInk = inkColumns (image, dark, 32, 110, 2, 22);
    ASSERT_FALSE (valueInk.empty());
    EXPECT_GT (valueInk.front(), 40);
    EXPECT_GE (valueInk.back(), 96);
    EXPECT_LT (valueInk.back(), 104);
    EXPECT_GT (brightest (image, {32, 2, 72, 20}).getPerceivedBrightness(),
               juce::Colour (Palette::textMid).getPerceivedBrightness() + 0.1f);
}

TEST (GRReadout, TooSmallForTextDrawsOnlyTheBox)
{
    for (const auto& [w, h] : {std::pair{16, 24}, std::pair{112, 4}})
    {
        TVN::GRReadout readout;
        readout.setSize (w, h);
        const auto image = render (readout, Palette::background);
        const auto ceiling = juce::Colour (Palette::outline).getPerceivedBrightness() + 0.01f;
        EXPECT_LE (brightest (image, {0, 0, w, h}).getPerceivedBrightness(), ceiling) << w << " x " << h;
    }
}

TEST (HeaderBrand, MakerBrightThenProductInAccentAfterATwoSpaceGap)
{
    TVN::HeaderBrand brand;
    brand.setSize (728, 24);
    const auto image = render (brand, Palette::background);

    const auto font = uiBoldFont (18.0f);
    const auto makerWidth = juce::GlyphArrangement::getStringWidth (font, "Tarnvik");
    const auto productX = makerWidth + juce::GlyphArrangement::getStringWidth (font, "  ");

    int lastMakerInk = -1, firstProductInk = -1, lastInk = -1;
    for (int x = 0; x < 728; ++x)
        for (int y = 0; y < 24; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            if (near (c, Palette::background, 6))
                continue;
            lastInk = x;
            // Only the glyphs' solid cores tell their colour; anti-aliased edges are mixtures.
            if (c.getPerceivedBrightness() < 0.5f)
                continue;
            // Accent has far more blue than red; the bright grey has almost none more.
            if (c.getBlue() - c.getRed() > 40)
            {
                if (firstProductInk < 0)
                    firstProductInk = x;
            }
            else if (firstProductInk < 0)
                lastMakerInk = x;
        }

    ASSERT_GE (lastMakerInk, 0);
    ASSERT_GE (firstProductInk, 0);
    EXPECT_LE ((float) lastMakerInk, makerWidth + 1.0f);
    EXPECT_GE ((float) firstProductInk, productX - 1.0f);
    EXPECT_LT ((float) firstProductInk, productX + 4.0f);
    EXPECT_LT (lastInk, 200);
}
