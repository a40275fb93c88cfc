/*
 * Draws the input and output spectra and per-bin gain reduction on a log-frequency plot, and lets
 * the mouse move the active frequency range. A timer started in the constructor copies the
 * processor's analyser magnitudes and ducker gain reduction into local arrays that rise at once
 * and fall slowly, then repaints. paint resamples those arrays onto fixed log-spaced display
 * points, smooths them twice and strokes them as Catmull-Rom paths, then shades the frequencies
 * outside the active range and draws its two edge handles. The mouse handlers hit-test the edges
 * and the band between them and write the two range parameters, which are read back on every event
 * and paint.
 */
#include "ui/SpectrumDisplay.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/DisplayColours.h"

#include <array>
#include <cmath>

namespace
{
// The displayed span is 20 Hz to 20 kHz; frequencyToX, xToFrequency and the range setters all
// clamp to it.
constexpr float lowestFrequency = 20.0f;
constexpr float highestFrequency = 20000.0f;
// A magnitude equal to this reference maps to 0 dB at the top of the plot and floorDb to the
// bottom, so the vertical scale spans 100 dB.
constexpr float displayReferenceMagnitude = 2048.0f;
constexpr float floorDb = -100.0f;
// Gain reduction of 36 dB or more hangs down to the full gainReductionHeightFraction of the plot
// height.
constexpr float maxGainReductionDb = 36.0f;
constexpr float gainReductionHeightFraction = 0.33f;
// The smallest high-to-low ratio an edge drag leaves, one octave.
constexpr float edgeSpacingFactor = 2.0f;

// These are defined before displayFrequencies in the same translation unit, so they are
// initialised first and the table below sees their values.
const float log10Lowest = std::log10 (lowestFrequency);
const float log10Span = std::log10 (highestFrequency) - std::log10 (lowestFrequency);

// numDisplayPoints frequencies spaced evenly in log frequency, the first exactly 20 Hz and the
// last 20 kHz; the middle of the span is sqrt(20 x 20000), about 632 Hz.
const std::array<float, SpectrumDisplay::numDisplayPoints> displayFrequencies = []
{
    std::array<float, SpectrumDisplay::numDisplayPoints> f{};

    for (int i = 0; i < SpectrumDisplay::numDisplayPoints; ++i)
    {
        const float proportion = (float) i / (float) (SpectrumDisplay::numDisplayPoints - 1);
        f[(size_t) i] = std::pow (10.0f, log10Lowest + proportion * log10Span);
    }

    return f;
}();

constexpr std::array<float, 7> gridFrequencies{30.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f, 20000.0f};
constexpr std::array<float, 4> gridDecibels{-20.0f, -40.0f, -60.0f, -80.0f};

const juce::Colour outsideRangeShade{0x66000000};

// A NaN or infinity that reached the analysis (from a broken input block, say) would otherwise sit
// in the decaying copy for good: neither the rise nor the fall rule ever replaces it.
float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// Resize arrows over an edge, a dragging hand over the band and the normal cursor elsewhere.
juce::MouseCursor cursorFor (int mode)
{
    switch (mode)
    {
        case SpectrumDisplay::lowEdge:
        case SpectrumDisplay::highEdge:
            return juce::MouseCursor::LeftRightResizeCursor;
        case SpectrumDisplay::band:
            return juce::MouseCursor::DraggingHandCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}
} // namespace

// The timer runs from construction and reads the processor on each tick, so the processor must
// outlive the display.
SpectrumDisplay::SpectrumDisplay (TarnvikOrvaneProcessor& processor)
    : processorRef (processor)
{
    startTimer (uiTimerIntervalMs);
}

SpectrumDisplay::~SpectrumDisplay() { stopTimer(); }

// There is no bounds check: i must lie in 0..numDisplayPoints-1.
float SpectrumDisplay::displayFrequency (int i) { return displayFrequencies[(size_t) i]; }

// Rounds to whole Hz or whole kHz: 300 gives "300", 3000 gives "3k", and 1500 would give "2k".
juce::String SpectrumDisplay::frequencyLabel (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (juce::roundToInt (hz / 1000.0f)) + "k";
    return juce::String (juce::roundToInt (hz));
}

float SpectrumDisplay::readSampleRate() const
{
    return (float) processorRef.sidechainAnalyser.sampleRate.load (std::memory_order_relaxed);
}

// Peak hold with decay: a bin that rises is taken at once, while one that falls moves only 1 -
// decay of the way toward the new value per tick, so with decay d a bin at 1 that is then fed
// zeros reads d, then d squared, and so on.
void SpectrumDisplay::timerCallback()
{
    const float spectrumKeep = spectrumDecay;
    const float spectrumTake = 1.0f - spectrumDecay;

    for (int i = 0; i < displayNumBins; ++i)
    {
        float a = finiteOrZero (processorRef.inputAnalyser.magnitudes[i].load (std::memory_order_relaxed));
        float b = finiteOrZero (processorRef.outputAnalyser.magnitudes[i].load (std::memory_order_relaxed));

        // Values under the noise floor count as zero, so the held curve sinks to the floor instead
        // of settling on tiny residue.
        if (a < noiseFloorMagnitude)
            a = 0.0f;
        if (b < noiseFloorMagnitude)
            b = 0.0f;

        inputSpectrum[i] = a > inputSpectrum[i] ? a : inputSpectrum[i] * spectrumKeep + a * spectrumTake;
        outputSpectrum[i] = b > outputSpectrum[i] ? b : outputSpectrum[i] * spectrumKeep + b * spectrumTake;
    }

    const float reductionKeep = gainReductionDecay;
    const float reductionTake = 1.0f - gainReductionDecay;

    // Gain reduction follows the same rise-fast, fall-slow rule with its own decay, over numBins
    // entries.
    for (int i = 0; i < numBins; ++i)
    {
        const float g =
            finiteOrZero (processorRef.duckerState.displayGainReductionDb[i].load (std::memory_order_relaxed));
        gainReductionDb[i] = g > gainReductionDb[i] ? g : gainReductionDb[i] * reductionKeep + g * reductionTake;
    }

    repaint();
}

// Leaves 4 px at the left and top, 8 px at the right and 14 px below the plot for the frequency
// labels; a component smaller than these margins gets an empty plot rather than a negative size.
void SpectrumDisplay::resized()
{
    plotArea = {4, 4, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 18)};
}

// Zero, negative or NaN frequencies map to the left edge; any other value is placed on the log
// scale and clamped to the plot, so 632 Hz lands near the horizontal middle.
float SpectrumDisplay::frequencyToX (float hz) const
{
    if (! (hz > 0.0f))
        return (float) plotArea.getX();

    const float t = juce::jlimit (0.0f, 1.0f, (std::log10 (hz) - log10Lowest) / log10Span);
    return (float) plotArea.getX() + (float) plotArea.getWidth() * t;
}

// Inverse of frequencyToX, clamped to 20 Hz..20 kHz; an empty plot gives 20 Hz instead of dividing
// by a zero width.
float SpectrumDisplay::xToFrequency (float x) const
{
    if (plotArea.getWidth() <= 0)
        return lowestFrequency;

    const float t = juce::jlimit (0.0f, 1.0f, (x - (float) plotArea.getX()) / (float) plotArea.getWidth());
    return std::pow (10.0f, log10Lowest + t * log10Span);
}

// Maps FFT magnitudes onto the display points. Each point covers the span from the geometric
// midpoint with its lower neighbour to the one with its upper neighbour; if that span reaches over
// more than one bin, the loudest bin is taken, otherwise the point is interpolated linearly
// between the two bins around it. bins must hold transformSize / 2 + 1 values, and bin 0 is never
// read.
void SpectrumDisplay::resampleBins (const float* bins, int transformSize, float sampleRate, float* out)
{
    const int highestBin = transformSize / 2;
    const float binWidth = sampleRate / (float) transformSize;
    const auto& f = displayFrequencies;
    constexpr int last = numDisplayPoints - 1;

    // Clamped as floats first: a tiny bin width must not overflow the conversion to int.
    auto toBin = [highestBin] (float position) { return (int) juce::jlimit (1.0f, (float) highestBin, position); };

    for (int i = 0; i < numDisplayPoints; ++i)
    {
        const float lo = i == 0 ? f[0] : std::sqrt (f[(size_t) i - 1] * f[(size_t) i]);
        const float hi = i == last ? f[(size_t) last] : std::sqrt (f[(size_t) i] * f[(size_t) i + 1]);
        const int jLo = toBin (std::floor (lo / binWidth));
        const int jHi = toBin (std::ceil (hi / binWidth));

        if (jHi > jLo)
        {
            float value = 0.0f;

            for (int j = jLo; j <= jHi; ++j)
                value = juce::jmax (value, bins[j]);

            out[i] = value;
        }
        else
        {
            // At 48 kHz and transformSize 2048 a bin is 23.4375 Hz wide; if the 20 Hz point lands
            // here, x is about 0.85, k is raised to 1 and t clamps to 0, so it reads bins[1].
            const float x = f[(size_t) i] / binWidth;
            const int k = (int) juce::jlimit (1.0f, (float) (highestBin - 1), std::floor (x));
            const float t = juce::jlimit (0.0f, 1.0f, x - (float) k);
            out[i] = (1.0f - t) * bins[k] + t * bins[k + 1];
        }
    }
}

// A 1-4-6-4-1 binomial average over five neighbours whose weights sum to 16, hence 0.0625, with
// the end values repeated past either end. The results go to a scratch array first so that each
// output is computed from unsmoothed inputs; a constant curve stays unchanged.
void SpectrumDisplay::smoothCurve (float* values)
{
    constexpr int last = numDisplayPoints - 1;
    float smoothed[numDisplayPoints];

    auto at = [values] (int i) { return values[juce::jlimit (0, last, i)]; };

    for (int i = 0; i < numDisplayPoints; ++i)
        smoothed[i] = (at (i - 2) + 4.0f * at (i - 1) + 6.0f * at (i) + 4.0f * at (i + 1) + at (i + 2)) * 0.0625f;

    std::copy (smoothed, smoothed + numDisplayPoints, values);
}

// With n points this adds n - 1 cubic segments through all of them, and fewer than two points
// leave path untouched. At tension 1 each control point lies a sixth of the neighbour-to-neighbour
// vector away from its end.
void SpectrumDisplay::createSmoothPath (juce::Path& path, const std::vector<juce::Point<float>>& points, float tension)
{
    const auto n = points.size();

    if (n < 2)
        return;

    path.startNewSubPath (points[0]);

    // Catmull-Rom through every point, written as Bezier segments; the ends repeat their point.
    const float c = tension / 6.0f;

    for (size_t i = 0; i + 1 < n; ++i)
    {
        const auto prev = i == 0 ? points[0] : points[i - 1];
        const auto next = i + 2 == n ? points[i + 1] : points[i + 2];
        const auto& from = points[i];
        const auto& to = points[i + 1];

        path.cubicTo (from + (to - prev) * c, to - (next - from) * c, to);
    }
}

void SpectrumDisplay::drawSpectrum (juce::Graphics& g, const float* magnitudes, juce::Colour colour, bool filled)
{
    const float sampleRate = readSampleRate();

    // Nothing is drawn until the analyser reports a positive sample rate; zero or NaN skips the
    // curve.
    if (! (sampleRate > 0.0f))
        return;

    float values[numDisplayPoints];
    resampleBins (magnitudes, displayFftSize, sampleRate, values);
    // Two smoothing passes act as one wider kernel.
    smoothCurve (values);
    smoothCurve (values);

    const auto plotBottom = (float) plotArea.getBottom();
    const auto plotHeight = (float) plotArea.getHeight();

    std::vector<juce::Point<float>> points;
    points.reserve ((size_t) numDisplayPoints);

    for (int i = 0; i < numDisplayPoints; ++i)
    {
        // Magnitude to dB against displayReferenceMagnitude, then onto 0..1 from -100 dB at the
        // bottom to 0 dB at the top: a magnitude of 20.48 is -40 dB and sits 60% of the way up,
        // while zero or tiny values sit on the floor.
        const float m = values[i] / displayReferenceMagnitude;
        const float db = m > 0.0f ? juce::jmax (20.0f * std::log10 (m), floorDb) : floorDb;
        const float t = juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
        points.emplace_back (frequencyToX (displayFrequencies[(size_t) i]), plotBottom - plotHeight * t);
    }

    juce::Path curve;
    createSmoothPath (curve, points, 1.0f);

    if (filled)
    {
        // The fill closes the curve down to the plot bottom under its first and last points, at
        // alpha 46 of 255.
        juce::Path area (curve);
        area.lineTo (points.back().x, plotBottom);
        area.lineTo (points.front().x, plotBottom);
        area.closeSubPath();
        g.setColour (colour.withAlpha ((juce::uint8) 46));
        g.fillPath (area);
    }

    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto plotX = (float) plotArea.getX();
    const auto plotY = (float) plotArea.getY();
    const auto plotH = (float) plotArea.getHeight();
    const auto plotRight = (float) plotArea.getRight();
    const auto plotBottom = (float) plotArea.getBottom();

    g.fillAll (displayColours::background);

    g.setColour (Palette::outline);
    g.drawRect (plotArea.toFloat(), 1.0f);

    g.setColour (displayColours::gridLines);

    // Grid lines are skipped for a plot collapsed to zero height or width.
    if (plotArea.getHeight() > 0)
        for (auto f : gridFrequencies)
            g.drawVerticalLine ((int) frequencyToX (f), plotY, plotBottom);

    if (plotArea.getWidth() > 0)
        for (auto d : gridDecibels)
            g.drawHorizontalLine ((int) (plotBottom - (d - floorDb) / -floorDb * plotH), plotX, plotRight);

    g.setColour (displayColours::axisLabels);
    g.setFont (juce::Font (juce::FontOptions (juce::String(), 10.0f, juce::Font::plain)));

    // Each label is 32 px wide, centred on its truncated grid x, and placed in the margin below
    // the plot; a label too long for that width is ellipsised.
    for (auto f : gridFrequencies)
    {
        const auto x = (float) (int) frequencyToX (f);
        g.drawText (frequencyLabel (f), juce::Rectangle<float> (x - 16.0f, plotBottom + 1.0f, 32.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    // The input is drawn first, filled, so that the output line lies over it.
    drawSpectrum (g, inputSpectrum, displayColours::inputSpectrum, true);
    drawSpectrum (g, outputSpectrum, displayColours::outputSpectrum, false);

    // Gain reduction hangs down from the top edge: depth is the dB value over 36, clamped to 0..1
    // and scaled to a third of the plot height, so 18 dB reaches 16.5% of the height below the
    // top.
    if (const float sampleRate = readSampleRate(); sampleRate > 0.0f)
    {
        float values[numDisplayPoints];
        resampleBins (gainReductionDb, fftSize, sampleRate, values);
        smoothCurve (values);
        smoothCurve (values);

        std::vector<juce::Point<float>> points;
        points.reserve ((size_t) numDisplayPoints);

        for (int i = 0; i < numDisplayPoints; ++i)
        {
            const float depth = juce::jlimit (0.0f, 1.0f, values[i] / maxGainReductionDb);
            points.emplace_back (frequencyToX (displayFrequencies[(size_t) i]),
                                 plotY + plotH * gainReductionHeightFraction * depth);
        }

        juce::Path line;
        createSmoothPath (line, points, 1.0f);

        // The fill closes the line back up to the top edge.
        juce::Path hanging (line);
        hanging.lineTo (points.back().x, plotY);
        hanging.lineTo (points.front().x, plotY);
        hanging.closeSubPath();

        g.setColour (displayColours::gainReductionFill);
        g.fillPath (hanging);
        g.setColour (displayColours::gainReductionLine);
        g.strokePath (line, juce::PathStrokeType (1.2f));
    }

    // Drawn after the curves, so the shade darkens everything outside the active range, the curves
    // included.
    const float lowX = frequencyToX (getActiveRangeLow());
    const float highX = frequencyToX (getActiveRangeHigh());

    g.setColour (outsideRangeShade);

    if (lowX > plotX)
        g.fillRect (juce::Rectangle<float> (plotX, plotY, lowX - plotX, plotH));
    if (highX < plotRight)
        g.fillRect (juce::Rectangle<float> (highX, plotY, plotRight - highX, plotH));

    // During a drag only the dragged edge is lit, whatever the pointer is over; otherwise the
    // hovered edge is lit.
    auto isLit = [this] (int edge) { return dragMode == edge || (dragMode == none && hoverMode == edge); };

    g.setColour (isLit (lowEdge) ? displayColours::activeHandle : displayColours::idleHandle);
    g.fillRect (juce::Rectangle<float> (lowX - 1.0f, plotY, 2.0f, plotH));
    g.setColour (isLit (highEdge) ? displayColours::activeHandle : displayColours::idleHandle);
    g.fillRect (juce::Rectangle<float> (highX - 1.0f, plotY, 2.0f, plotH));
}

// Reads the plain, denormalised parameter value in Hz; if the parameter does not exist, the
// full-span edge is returned.
float SpectrumDisplay::getActiveRangeLow() const
{
    if (auto* value = processorRef.apvts.getRawParameterValue (ParamIDs::activeRangeLow))
        return value->load();
    return lowestFrequency;
}

float SpectrumDisplay::getActiveRangeHigh() const
{
    if (auto* value = processorRef.apvts.getRawParameterValue (ParamIDs::activeRangeHigh))
        return value->load();
    return highestFrequency;
}

// Each drag step is a plain parameter change with no gesture around it.
void SpectrumDisplay::setActiveRangeLow (float hz)
{
    // The value is clamped to 20 Hz..20 kHz and then normalised with the parameter's own range,
    // because setValueNotifyingHost takes a value in 0..1.
    if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::activeRangeLow))
        parameter->setValueNotifyingHost (
            parameter->getNormalisableRange().convertTo0to1 (juce::jlimit (lowestFrequency, highestFrequency, hz)));
}

void SpectrumDisplay::setActiveRangeHigh (float hz)
{
    if (auto* parameter = processorRef.apvts.getParameter (ParamIDs::activeRangeHigh))
        parameter->setValueNotifyingHost (
            parameter->getNormalisableRange().convertTo0to1 (juce::jlimit (lowestFrequency, highestFrequency, hz)));
}

// Points outside the plot hit nothing. Each edge catches handleTolerancePx on either side of it,
// and the band needs the pointer clear of both tolerances, so a narrow band may have no band zone
// at all.
int SpectrumDisplay::hitTestHandle (juce::Point<int> p) const
{
    if (! plotArea.contains (p))
        return none;

    const float lowX = frequencyToX (getActiveRangeLow());
    const float highX = frequencyToX (getActiveRangeHigh());
    const auto px = (float) p.x;
    const auto tolerance = (float) handleTolerancePx;

    // The low edge is tested first, so it wins where the two zones overlap.
    if (std::abs (px - lowX) <= tolerance)
        return lowEdge;
    if (std::abs (px - highX) <= tolerance)
        return highEdge;
    if (px > lowX + tolerance && px < highX - tolerance)
        return band;
    return none;
}

// Hover is ignored during a drag so the drag's cursor and highlight stay; the cursor is set and
// the display repainted only when the hovered zone changes.
void SpectrumDisplay::updateHover (juce::Point<int> p)
{
    if (dragMode != none)
        return;

    const int code = hitTestHandle (p);

    if (code == hoverMode)
        return;

    hoverMode = code;
    setMouseCursor (cursorFor (code));
    repaint();
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& e) { updateHover (e.getPosition()); }

// A drag keeps its state when the pointer leaves, since drag events keep coming to this component.
void SpectrumDisplay::mouseExit (const juce::MouseEvent&)
{
    if (dragMode != none)
        return;

    hoverMode = none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

// A press that misses every zone starts no drag; otherwise the press position and both edges are
// recorded for the band drag to measure from.
void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    const int code = hitTestHandle (e.getPosition());

    if (code == none)
        return;

    dragMode = code;
    dragStartX = (float) e.x;
    dragStartLow = getActiveRangeLow();
    dragStartHigh = getActiveRangeHigh();
    setMouseCursor (cursorFor (code));
    repaint();
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == none)
        return;

    const float f = xToFrequency ((float) e.x);

    // The low edge stays at least an octave below the high one: with high at 8 kHz and the pointer
    // at 6 kHz, low goes to 4 kHz.
    if (dragMode == lowEdge)
    {
        // The other edge is read afresh on every event, so the octave limit follows it.
        setActiveRangeLow (juce::jmin (getActiveRangeHigh() / edgeSpacingFactor, f));
    }
    else if (dragMode == highEdge)
    {
        // Likewise, the high edge stays at least twice the current low edge.
        setActiveRangeHigh (juce::jmax (getActiveRangeLow() * edgeSpacingFactor, f));
    }
    else if (dragMode == band)
    {
        // Always measured from the values at mouse-down, so returning to the start restores them.
        const float f0 = xToFrequency (dragStartX);

        if (! (f0 > 0.0f))
            return;

        // The band keeps its high/low ratio and moves by the pointer's frequency ratio from the
        // press point. Reaching 20 Hz pins low there and rebuilds high from the ratio, so
        // 100..1000 Hz dragged by r = 0.1 becomes 20..200 Hz. The 20 kHz check runs second, so a
        // band too wide for both limits ends pinned to the top.
        const float r = f / f0;
        const float ratio = dragStartHigh / dragStartLow;
        float newLow = dragStartLow * r;
        float newHigh;

        if (newLow < lowestFrequency)
        {
            newLow = lowestFrequency;
            newHigh = lowestFrequency * ratio;
        }
        else
        {
            newHigh = dragStartHigh * r;
        }

        if (newHigh > highestFrequency)
        {
            newLow = highestFrequency / ratio;
            newHigh = highestFrequency;
        }

        setActiveRangeLow (newLow);
        setActiveRangeHigh (newHigh);
    }
}

// Ends any drag, then re-runs the hover test at the release point so the cursor and highlight
// match what is now under the pointer.
void SpectrumDisplay::mouseUp (const juce::MouseEvent& e)
{
    dragMode = none;
    updateHover (e.getPosition());
    repaint();
}
