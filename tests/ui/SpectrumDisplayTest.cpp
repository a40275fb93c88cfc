/*
 * Checks the spectrum display's static helpers and its drawing: the mapping between frequency and
 * x, the resampling of FFT bins onto display points, the binomial smoothing, the Catmull-Rom path
 * and the axis labels. Behavioural tests write values into the processor's published arrays
 * through the fixture, call timerCallback directly to move them into the display, then take a
 * snapshot and compare pixel colours at chosen columns and rows. Curves are found by colour:
 * rowNearestTo gives the row in a column that best matches a palette colour. GoogleTest builds a
 * new fixture for each test, so no test sees the published values or parameters of another.
 */
#include "SpectrumFixture.h"

#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
class SpectrumDisplayTest : public ::testing::Test, protected SpectrumFixture
{
protected:
    // The row in column x, inside the plot, whose colour is nearest to the given one.
    int rowNearestTo (const juce::Image& image, int x, juce::Colour colour) const
    {
        // Only rows from two below the plot's top to two above its bottom are scanned. A strict
        // less-than keeps the topmost of equally close rows. If the plot is too short for any row
        // to be scanned, the result stays -1.
        const auto plot = display->getPlotArea();
        int bestRow = -1;
        int bestDistance = std::numeric_limits<int>::max();

        for (int y = plot.getY() + 2; y < plot.getBottom() - 1; ++y)
        {
            const int d = colourDistance (image.getPixelAt (x, y), colour);

            if (d < bestDistance)
            {
                bestDistance = d;
                bestRow = y;
            }
        }

        return bestRow;
    }

    // The colour seen where `over`, with its own alpha, is painted on `base`; the tests build the
    // expected colours of filled areas with it.
    static juce::Colour blend (juce::Colour base, juce::Colour over) { return base.overlaidWith (over); }
};

// Magnitude that the display draws at the given dB (its 0 dB reference is 2048).
float magnitudeAtDb (float db) { return 2048.0f * std::pow (10.0f, db / 20.0f); }

// Columns clear of the vertical grid lines: about 60 Hz, 600 Hz and 5 kHz on the default layout.
constexpr int columns[] = {131, 396, 640};
} // namespace

TEST_F (SpectrumDisplayTest, FrequencyAxisMapsEdgesAndBeyond)
{
    const auto plot = display->getPlotArea();
    // On the 808 x 248 fixture the plot is inset 4 px on the left and top. Its columns run from 4
    // to 800 and its rows from 4 to 234, which leaves a strip for the labels below it.
    ASSERT_EQ (plot, juce::Rectangle<int> (4, 4, 796, 230));

    const auto left = (float) plot.getX();
    const auto right = (float) plot.getRight();

    // Frequencies below 20 Hz, zero and negatives included, clamp to the left edge; those above 20
    // kHz clamp to the right edge.
    const struct
    {
        float hz, x;
    } toX[] = {{20.0f, left}, {20000.0f, right}, {0.0f, left}, {-5.0f, left}, {10.0f, left}, {40000.0f, right}};

    for (auto c : toX)
        EXPECT_FLOAT_EQ (display->frequencyToX (c.hz), c.x) << c.hz << " Hz";

    // The axis is logarithmic, so the geometric mean of 20 Hz and 20 kHz, sqrt (20 * 20000) ≈
    // 632.5 Hz, lands half-way across.
    EXPECT_NEAR (display->frequencyToX (632.0f), left + 0.5f * (float) plot.getWidth(), 0.5f);

    const struct
    {
        float x, hz;
    } toHz[] = {{left, 20.0f}, {right, 20000.0f}, {left - 50.0f, 20.0f}, {right + 50.0f, 20000.0f}};

    // The tolerance is relative (1e-5 of the frequency), so 20 kHz gets 0.2 Hz of slack and 20 Hz
    // gets 0.0002 Hz.
    for (auto c : toHz)
        EXPECT_NEAR (display->xToFrequency (c.x), c.hz, c.hz * 1.0e-5f) << "x " << c.x;

    for (float hz : {31.0f, 440.0f, 7000.0f})
        EXPECT_NEAR (display->xToFrequency (display->frequencyToX (hz)), hz, hz * 1.0e-4f);

    // A plot with no width maps every position to 20 Hz and every frequency to its left edge.
    display->setSize (12, 40);
    // A width of 12 leaves nothing once both 4 px insets are taken off (12 - 8 - 4 = 0). The test
    // checks that the mapping then has no division by a zero width that shows.
    ASSERT_EQ (display->getPlotArea().getWidth(), 0);

    for (float x : {-10.0f, 4.0f, 5.0f, 300.0f})
        EXPECT_EQ (display->xToFrequency (x), 20.0f);

    // With no width, every frequency sits on the plot's left edge at x 4.
    EXPECT_EQ (display->frequencyToX (1000.0f), 4.0f);
}

TEST_F (SpectrumDisplayTest, TimerRisesAtOnceAndFallsGeometrically)
{
    const float* input = display->getInputSpectrum();
    const float* output = display->getOutputSpectrum();
    const float* reduction = display->getGainReductionDb();

    // Magnitudes below -80 dB on the display scale are silence; just above it they pass.
    publishInput (10, 0.2f);
    // The floor is -80 dB of the 2048 reference, 2048 * 10^-4 = 0.2048. So 0.2 is cut to zero and
    // 0.21 passes.
    publishInput (11, 0.21f);
    // A value exactly on the floor is kept, not cut.
    publishInput (12, SpectrumDisplay::noiseFloorMagnitude);
    // Input bin 7 and output bin 8 are fed apart so that the checks below show that each array
    // reads only its own source.
    publishInput (7, 1000.0f);
    publishOutput (8, 1000.0f);
    publishGainReduction (5, 10.0f);
    publishGainReduction (6, 0.001f);
    // The first tick shows every rise at once, with no attack smoothing.
    display->timerCallback();

    EXPECT_EQ (input[10], 0.0f);
    EXPECT_FLOAT_EQ (input[11], 0.21f);
    EXPECT_FLOAT_EQ (input[12], SpectrumDisplay::noiseFloorMagnitude);
    EXPECT_FLOAT_EQ (input[7], 1000.0f);
    EXPECT_EQ (output[7], 0.0f);
    EXPECT_FLOAT_EQ (output[8], 1000.0f);
    EXPECT_EQ (input[8], 0.0f);
    EXPECT_FLOAT_EQ (reduction[5], 10.0f);
    EXPECT_FLOAT_EQ (reduction[6], 0.001f); // no floor on the gain reduction

    publishAll (0.0f, 0.0f, 0.0f);

    // With silence published, each tick multiplies the spectra by 0.85 (1000, 850, 722.5, 614.125)
    // and halves the gain reduction (10, 5, 2.5, 1.25).
    const float expectedSpectrum[] = {850.0f, 722.5f, 614.125f};
    const float expectedReduction[] = {5.0f, 2.5f, 1.25f};

    for (int tick = 0; tick < 3; ++tick)
    {
        display->timerCallback();
        EXPECT_FLOAT_EQ (input[7], expectedSpectrum[tick]) << "tick " << tick;
        EXPECT_FLOAT_EQ (output[8], expectedSpectrum[tick]) << "tick " << tick;
        EXPECT_FLOAT_EQ (reduction[5], expectedReduction[tick]) << "tick " << tick;
    }

    // A fresh value above the falling one takes over at once.
    publishInput (7, 700.0f);
    display->timerCallback();
    // The decay alone would give 614.125 * 0.85 ≈ 522. The fresh 700 is larger, so it replaces the
    // decayed value.
    EXPECT_FLOAT_EQ (input[7], 700.0f);
}

TEST_F (SpectrumDisplayTest, NonFiniteValuesCountAsSilenceAndDoNotStick)
{
    publishInput (3, 1000.0f);
    publishGainReduction (3, 10.0f);
    display->timerCallback();

    // NaN and infinity are read as zero, so the bins simply decay. Input goes 1000 to 850,
    // reduction goes 10 to 5, and output stays 0 instead of jumping to infinity.
    publishInput (3, std::numeric_limits<float>::quiet_NaN());
    publishOutput (3, std::numeric_limits<float>::infinity());
    publishGainReduction (3, std::numeric_limits<float>::quiet_NaN());
    display->timerCallback();

    EXPECT_FLOAT_EQ (display->getInputSpectrum()[3], 850.0f);
    EXPECT_EQ (display->getOutputSpectrum()[3], 0.0f);
    EXPECT_FLOAT_EQ (display->getGainReductionDb()[3], 5.0f);
}

TEST_F (SpectrumDisplayTest, ResamplingTakesBandMaximaAndInterpolatesInsideOneBin)
{
    constexpr int points = SpectrumDisplay::numDisplayPoints;
    float out[points];

    // The upper edge of point i's band is the geometric midpoint between it and the next point;
    // the last point's band ends at its own frequency.
    auto bandHigh = [] (int i)
    {
        return i == points - 1
                   ? SpectrumDisplay::displayFrequency (i)
                   : std::sqrt (SpectrumDisplay::displayFrequency (i) * SpectrumDisplay::displayFrequency (i + 1));
    };
    // The lower edge works the same way towards the previous point; the first point's band starts
    // at its own frequency.
    auto bandLow = [] (int i)
    {
        return i == 0 ? SpectrumDisplay::displayFrequency (0)
                      : std::sqrt (SpectrumDisplay::displayFrequency (i - 1) * SpectrumDisplay::displayFrequency (i));
    };

    // Gain reduction at 48 kHz: bins are 46.875 Hz wide, so the points up to about 45 Hz all lie
    // inside bin 1 and take its value; bin 0, however large, is never read.
    std::vector<float> reduction ((size_t) numBins);
    // Each bin gets its own value (1.00, 1.01, 1.02, ...) so the output shows which bin it came
    // from. Bin 0 is made huge so that reading it anywhere would show.
    for (int j = 0; j < numBins; ++j)
        reduction[(size_t) j] = 1.0f + 0.01f * (float) j;
    reduction[0] = 1.0e6f;

    SpectrumDisplay::resampleBins (reduction.data(), fftSize, 48000.0f, out);

    int insideFirstBin = 0;
    // Counts the leading points whose band ends below 46.875 Hz, the centre of bin 1; each of
    // these must equal bin 1's value.
    for (int i = 0; i < points && bandHigh (i) < 46.875f; ++i, ++insideFirstBin)
        EXPECT_EQ (out[i], reduction[1]) << "point " << i;

    EXPECT_GT (insideFirstBin, 25);
    // The first point past that boundary already reads bin 2 (1.02).
    EXPECT_EQ (out[insideFirstBin], reduction[2]);

    for (int i = 0; i < points; ++i)
        EXPECT_LT (out[i], 1.0e6f);

    // Spectra at 32 kHz: every point whose band lies above the 16 kHz Nyquist frequency takes the
    // last bin.
    std::vector<float> spectrum ((size_t) displayNumBins);
    // Bin j holds j, so an output value names its bin directly.
    for (int j = 0; j < displayNumBins; ++j)
        spectrum[(size_t) j] = (float) j;

    // An output of 2048 is bin 2048, the top bin of a 4096-point FFT. At 32 kHz that bin sits on
    // the 16 kHz Nyquist frequency.
    SpectrumDisplay::resampleBins (spectrum.data(), displayFftSize, 32000.0f, out);

    int aboveNyquist = 0;
    for (int i = 0; i < points; ++i)
    {
        if (bandLow (i) > 16000.0f)
        {
            EXPECT_EQ (out[i], 2048.0f) << "point " << i;
            ++aboveNyquist;
        }
    }
    EXPECT_GT (aboveNyquist, 5);

    SpectrumDisplay::resampleBins (reduction.data(), fftSize, 32000.0f, out);
    // For the 1024-point gain reduction at 32 kHz the top point reads bin 512, its Nyquist bin,
    // whose value is 1 + 0.01 * 512 = 6.12.
    EXPECT_EQ (out[points - 1], reduction[512]);

    // A single peak is kept whole by the points whose band covers it, and by no far-away point.
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    // Bin 200 of 4096 at 48 kHz is 200 * 48000 / 4096 = 2343.75 Hz.
    spectrum[200] = 5.0f; // 2343.75 Hz at 48 kHz
    SpectrumDisplay::resampleBins (spectrum.data(), displayFftSize, 48000.0f, out);

    for (int i = 0; i < points; ++i)
    {
        const float f = SpectrumDisplay::displayFrequency (i);

        const float octavesAway = std::abs (std::log2 (f / 2343.75f));

        // Points within 0.01 octave of the peak must keep all of it, and points beyond 0.1 octave
        // must see none of it. Points in between are not checked, since interpolation may spread
        // the peak over them.
        if (octavesAway < 0.01f)
        {
            EXPECT_EQ (out[i], 5.0f) << "point " << i;
        }
        else if (octavesAway > 0.1f)
        {
            EXPECT_EQ (out[i], 0.0f) << "point " << i;
        }
    }
}

TEST_F (SpectrumDisplayTest, SmoothingIsABinomialKernelWithClampedEnds)
{
    float values[SpectrumDisplay::numDisplayPoints] = {};
    values[0] = 1.0f;
    values[100] = 16.0f;
    // The expected values below fit a 1-4-6-4-1 kernel over 16 whose neighbours past either end
    // repeat the end value.
    SpectrumDisplay::smoothCurve (values);

    // At index 0 the two missing left neighbours repeat values[0], so its weights add to (1 + 4 +
    // 6) / 16 = 11/16. Index 1 sees it with weights 1 + 4, giving 5/16, and index 2 with weight 1,
    // giving 1/16.
    const float expectedAtStart[] = {11.0f / 16.0f, 5.0f / 16.0f, 1.0f / 16.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (values[i], expectedAtStart[i]) << i;

    // The 16 at index 100 spreads into 1, 4, 6, 4, 1 over indices 98 to 102.
    const float expectedAroundPeak[] = {0.0f, 1.0f, 4.0f, 6.0f, 4.0f, 1.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (values[97 + i], expectedAroundPeak[i]) << 97 + i;

    std::fill (std::begin (values), std::end (values), 3.5f);
    // The weights add to one, so a constant curve comes out unchanged.
    SpectrumDisplay::smoothCurve (values);
    for (float v : values)
        EXPECT_FLOAT_EQ (v, 3.5f);
}

TEST_F (SpectrumDisplayTest, SmoothPathPassesThroughEveryPointWithContinuousTangents)
{
    juce::Path path;
    // After an empty point list and then a single point, the path is still empty.
    SpectrumDisplay::createSmoothPath (path, {}, 1.0f);
    SpectrumDisplay::createSmoothPath (path, {{1.0f, 1.0f}}, 1.0f);
    EXPECT_TRUE (path.isEmpty());

    const std::vector<juce::Point<float>> points{{0.0f, 0.0f}, {10.0f, 5.0f}, {20.0f, -5.0f}, {40.0f, 0.0f}};
    SpectrumDisplay::createSmoothPath (path, points, 1.0f);

    std::vector<juce::Point<float>> ends, before, after;
    juce::Path::Iterator it (path);

    // The path starts at the first point and then has only cubic segments.
    ASSERT_TRUE (it.next());
    ASSERT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
    EXPECT_EQ (juce::Point<float> (it.x1, it.y1), points[0]);

    while (it.next())
    {
        ASSERT_EQ (it.elementType, juce::Path::Iterator::cubicTo);
        after.emplace_back (it.x1, it.y1);
        before.emplace_back (it.x2, it.y2);
        ends.emplace_back (it.x3, it.y3);
    }

    // Four points give three segments, each ending exactly on the next input point.
    ASSERT_EQ (ends.size(), 3u);
    for (size_t i = 0; i < ends.size(); ++i)
        EXPECT_EQ (ends[i], points[i + 1]);

    // Catmull-Rom: at an inner point the tangent is a sixth of the chord between its neighbours on
    // both sides, so the curve has no kink there.
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        // At i = 1 the tangent is ((20, -5) - (0, 0)) / 6 ≈ (3.33, -0.83). The outgoing control
        // point sits that far after the point and the incoming one that far before it.
        const auto tangent = (points[i + 1] - points[i - 1]) / 6.0f;
        EXPECT_NEAR (after[i].x - points[i].x, tangent.x, 1.0e-4f);
        EXPECT_NEAR (after[i].y - points[i].y, tangent.y, 1.0e-4f);
        EXPECT_NEAR (points[i].x - before[i - 1].x, tangent.x, 1.0e-4f);
        EXPECT_NEAR (points[i].y - before[i - 1].y, tangent.y, 1.0e-4f);
    }
}

TEST_F (SpectrumDisplayTest, CurvesSitAtTheirDecibelHeights)
{
    const auto plot = display->getPlotArea();
    // Bottom is row 234 and the height is 230. The heights checked below imply 0 dB at the top,
    // -100 dB at the bottom and 1 % of the height per dB.
    const auto bottom = (float) plot.getBottom();
    const auto h = (float) plot.getHeight();

    // -50 dB in every bin: a flat input line half-way up, filled below; nothing above it.
    publishAll (magnitudeAtDb (-50.0f), 0.0f, 0.0f);
    display->timerCallback();
    auto image = render();

    for (int x : columns)
    {
        // Half-way up is 234 - 115 = 119. Row 110 lies above the line and row 160 lies in the fill
        // with alpha 46.
        EXPECT_NEAR ((float) rowNearestTo (image, x, Palette::inputCurve) + 0.5f, bottom - 0.5f * h, 1.0f) << x;
        EXPECT_LT (colourDistance (image.getPixelAt (x, 110), Palette::backgroundDark), 3) << x;
        EXPECT_LT (colourDistance (image.getPixelAt (x, 160),
                                   blend (Palette::backgroundDark, Palette::inputCurve.withAlpha ((juce::uint8) 46))),
                   6)
            << x;
    }

    // The output line is not filled; -30 dB lies 70 % up the plot.
    publishAll (0.0f, magnitudeAtDb (-30.0f), 0.0f);
    // Two hundred ticks let the earlier -50 dB input decay by a factor of 0.85^200, to nothing
    // visible. The new output is shown at once.
    for (int tick = 0; tick < 200; ++tick)
        display->timerCallback();
    image = render();

    for (int x : columns)
    {
        // -30 dB is 70 % up: 234 - 161 = row 73.
        EXPECT_NEAR ((float) rowNearestTo (image, x, Palette::outputCurve) + 0.5f, bottom - 0.7f * h, 1.0f) << x;
        EXPECT_LT (colourDistance (image.getPixelAt (x, 160), Palette::backgroundDark), 3) << x;
    }

    // 0 dB (2048) in every bin fills the plot up to its top edge.
    publishAll (2048.0f, 0.0f, 0.0f);
    display->timerCallback();
    image = render();
    const auto filled = blend (Palette::backgroundDark, Palette::inputCurve.withAlpha ((juce::uint8) 46));
    // The fill reaches row 8, just below the plot's top edge.
    EXPECT_LT (colourDistance (image.getPixelAt (396, plot.getY() + 4), filled), 6);
    EXPECT_LT (colourDistance (image.getPixelAt (396, 120), filled), 6);
}

TEST_F (SpectrumDisplayTest, GainReductionHangsFromTheTopToAThirdOfTheHeight)
{
    const auto plot = display->getPlotArea();
    const auto top = (float) plot.getY();
    const auto h = (float) plot.getHeight();

    const struct
    {
        float db, depthFraction;
    } cases[] = {{18.0f, 0.165f}, {36.0f, 0.33f}, {60.0f, 0.33f}};

    for (auto c : cases)
    {
        publishAll (0.0f, 0.0f, c.db);
        for (int tick = 0; tick < 40; ++tick)
            display->timerCallback();
        const auto image = render();

        for (int x : columns)
        {
            EXPECT_NEAR ((float) rowNearestTo (image, x, Palette::gainReductionCurve) + 0.5f, top + c.depthFraction * h,
                         1.0f)
                << c.db << " dB at x " << x;

            const auto fill = blend (Palette::backgroundDark, Palette::gainReductionCurve.withAlpha ((juce::uint8) 56));
            // Just under the top the area is filled with the gain-reduction colour at alpha 56;
            // row 160, below the curve, stays background.
            EXPECT_LT (colourDistance (image.getPixelAt (x, plot.getY() + 10), fill), 6);
            EXPECT_LT (colourDistance (image.getPixelAt (x, 160), Palette::backgroundDark), 3);
        }
    }
}

TEST_F (SpectrumDisplayTest, NoCurvesWithoutAPositiveSampleRate)
{
    publishAll (2048.0f, 2048.0f, 36.0f);
    display->timerCallback();
    // The sample rate is cleared after the tick, so the arrays still hold values; the empty plot
    // comes from the paint step alone.
    setSampleRate (0.0);
    const auto image = render();

    for (int x : columns)
        for (int y : {20, 120, 230})
            EXPECT_LT (colourDistance (image.getPixelAt (x, y), Palette::backgroundDark), 3) << x << ", " << y;

    // The handles are still there.
    EXPECT_EQ (image.getPixelAt (3, 120), Palette::handleIdle);
}

TEST_F (SpectrumDisplayTest, ShadingOutsideTheActiveRangeAndHandlesAtItsEdges)
{
    // The expected shade is the background darkened by black at alpha 0x66.
    const auto shaded = juce::Colour (Palette::backgroundDark).overlaidWith (juce::Colour (0x66000000));
    const int at40Hz = xOf (40.0f);
    const int at600Hz = 396;
    const int at15kHz = xOf (15000.0f);
    const int y = midY();

    // Full range: no shading anywhere, the handles centred on the plot's left and right edges.
    auto image = render();
    for (int x : {at40Hz, at600Hz, at15kHz})
        EXPECT_EQ (image.getPixelAt (x, y), Palette::backgroundDark) << x;

    // At full range each handle is two columns wide, around the plot edges at 4 and 800: columns 3
    // and 4, and 799 and 800.
    for (int x : {3, 4, 799, 800})
        EXPECT_EQ (image.getPixelAt (x, y), Palette::handleIdle) << x;
    EXPECT_EQ (image.getPixelAt (5, y), Palette::backgroundDark);
    EXPECT_EQ (image.getPixelAt (798, y), Palette::backgroundDark);

    setRange (100.0f, 5000.0f);
    image = render();
    EXPECT_LT (colourDistance (image.getPixelAt (at40Hz, y), shaded), 3);
    EXPECT_EQ (image.getPixelAt (at600Hz, y), Palette::backgroundDark);
    EXPECT_LT (colourDistance (image.getPixelAt (at15kHz, y), shaded), 3);

    const int lowX = (int) display->frequencyToX (100.0f);
    // The tolerance is wide because the 100 Hz handle sits at a fractional x, so its pixel is an
    // antialiased mix.
    EXPECT_LT (colourDistance (image.getPixelAt (lowX, y), Palette::handleIdle), 40);
}

TEST_F (SpectrumDisplayTest, FrequencyLabelsUnderTheirGridLines)
{
    const struct
    {
        float hz;
        const char* text;
    } labels[] = {{30.0f, "30"},   {100.0f, "100"},   {300.0f, "300"},  {1000.0f, "1k"},
                  {3000.0f, "3k"}, {10000.0f, "10k"}, {20000.0f, "20k"}};

    for (auto l : labels)
        EXPECT_EQ (SpectrumDisplay::frequencyLabel (l.hz), l.text);

    // Each label's ink lies in the strip below the plot, centred on its grid line.
    const auto image = render();
    // The label strip starts one row below the plot and is scanned 12 rows deep.
    const int stripTop = display->getPlotArea().getBottom() + 1;

    for (auto l : labels)
    {
        const int centre = (int) display->frequencyToX (l.hz);
        // The sentinels are chosen so that a search that finds no ink fails the ASSERT_GE below.
        int inkLeft = 1 << 20, inkRight = -1;

        // Only pixels within 20 px of the grid line count, so the ink of neighbouring labels is
        // not picked up.
        for (int x = juce::jmax (0, centre - 20); x < juce::jmin (image.getWidth(), centre + 20); ++x)
            for (int yy = stripTop; yy < stripTop + 12; ++yy)
                if (colourDistance (image.getPixelAt (x, yy), Palette::backgroundDark) > 30)
                {
                    inkLeft = juce::jmin (inkLeft, x);
                    inkRight = juce::jmax (inkRight, x);
                }

        ASSERT_GE (inkRight, inkLeft) << l.text;
        // The midpoint of the inked columns must be within 2 px of the grid line, and the label
        // must reach less than 16 px to its left.
        EXPECT_NEAR ((float) (inkLeft + inkRight + 1) * 0.5f, (float) centre, 2.0f) << l.text;
        EXPECT_GT (inkLeft, centre - 16) << l.text;
    }
}
