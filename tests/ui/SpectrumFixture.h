/*
 * Builds, for each test, a processor and a spectrum display at the editor's 808 x 248 size. Its
 * helpers write straight into the processor's atomic analyser and gain-reduction arrays, set range
 * parameters through the value tree, and build mouse events whose event and originating component
 * are both the display. Tests publish values, call the display's timer or mouse handlers, then
 * read a snapshot or the parameters back. colourDistance is the shared pixel comparison.
 */
#pragma once

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/SpectrumDisplay.h"

#include <cmath>
#include <memory>

// A processor and a display at the editor's size, with helpers to feed the published arrays and to
// drive the display headlessly: the timer and the mouse handlers are called directly.
struct SpectrumFixture
{
    static constexpr int width = 808;
    static constexpr int height = 248;

    std::unique_ptr<TarnvikOrvaneProcessor> processor = std::make_unique<TarnvikOrvaneProcessor>();
    // Members start in declaration order, so the processor exists before makeDisplay receives it.
    // In reverse order the display is destroyed first.
    std::unique_ptr<SpectrumDisplay> display = makeDisplay (*processor);

    static std::unique_ptr<SpectrumDisplay> makeDisplay (TarnvikOrvaneProcessor& p)
    {
        auto d = std::make_unique<SpectrumDisplay> (p);
        d->setSize (width, height);
        d->setVisible (true);
        return d;
    }

    // The display reads the sample rate from the sidechain analyser; zero lets the test check that
    // nothing is drawn.
    void setSampleRate (double rate) { processor->sidechainAnalyser.sampleRate = rate; }

    void publishInput (int bin, float value) { processor->inputAnalyser.magnitudes[bin].store (value); }
    void publishOutput (int bin, float value) { processor->outputAnalyser.magnitudes[bin].store (value); }
    void publishGainReduction (int bin, float value)
    {
        processor->duckerState.displayGainReductionDb[bin].store (value);
    }

    // The spectra fill displayNumBins entries, but the gain reduction fills only numBins, the
    // smaller FFT's count.
    void publishAll (float input, float output, float gainReduction)
    {
        for (int i = 0; i < displayNumBins; ++i)
        {
            publishInput (i, input);
            publishOutput (i, output);
        }

        for (int i = 0; i < numBins; ++i)
            publishGainReduction (i, gainReduction);
    }

    void setParameterHz (const juce::String& id, float hz)
    {
        auto* parameter = processor->apvts.getParameter (id);
        // setValueNotifyingHost takes a normalised value, so hz is converted through the
        // parameter's own range. Listeners then see the change.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    }

    void setRange (float low, float high)
    {
        setParameterHz (ParamIDs::activeRangeLow, low);
        setParameterHz (ParamIDs::activeRangeHigh, high);
    }

    float rangeLow() const { return processor->apvts.getRawParameterValue (ParamIDs::activeRangeLow)->load(); }
    float rangeHigh() const { return processor->apvts.getRawParameterValue (ParamIDs::activeRangeHigh)->load(); }

    juce::MouseEvent event (juce::Point<int> p,
                            juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)) const
    {
        const auto now = juce::Time::getCurrentTime();
        const auto pos = p.toFloat();
        // Both positions are the given point and the click count is 1, so each event looks like a
        // fresh single press or move at that spot.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, display.get(),
                                 display.get(), now, pos, now, 1, false);
    }

    void press (juce::Point<int> p) { display->mouseDown (event (p)); }
    void drag (juce::Point<int> p) { display->mouseDrag (event (p)); }
    void release (juce::Point<int> p) { display->mouseUp (event (p)); }
    void move (juce::Point<int> p) { display->mouseMove (event (p, {})); }

    // The snapshot paints the display into an image, so the tests read pixels without any window.
    juce::Image render() const { return display->createComponentSnapshot (display->getLocalBounds()); }

    int midY() const { return display->getPlotArea().getCentreY(); }

    // Nearest whole pixel column of a frequency, for presses on the axis.
    int xOf (float hz) const { return (int) std::lround (display->frequencyToX (hz)); }
};

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    // The sum of the absolute red, green and blue differences, from 0 to 765; alpha is ignored.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}
