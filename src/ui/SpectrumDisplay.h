#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/EngineConstants.h"

#include <vector>

class TarnvikOrvaneProcessor;

// The editor's live analysis panel: input and output spectra, the per-bin gain reduction and the
// active frequency range on a log axis from 20 Hz to 20 kHz. The two range edges are handles that
// the mouse drags, alone or together as a band, straight into the parameters.
class SpectrumDisplay : public juce::Component, public juce::Timer
{
public:
    // Plain int codes: the same values serve the hit test, the hover zone and the drag in progress.
    enum DragMode
    {
        none = 0,
        lowEdge = 1,
        highEdge = 2,
        band = 3
    };

    static constexpr int uiTimerIntervalMs = 33;
    static constexpr float noiseFloorMagnitude = 0.2048f;
    static constexpr int handleTolerancePx = 8;
    static constexpr int numDisplayPoints = 256;

    explicit SpectrumDisplay (TarnvikOrvaneProcessor& processor);
    ~SpectrumDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

    float frequencyToX (float hz) const;
    float xToFrequency (float x) const;

    float getActiveRangeLow() const;
    float getActiveRangeHigh() const;
    void setActiveRangeLow (float hz);
    void setActiveRangeHigh (float hz);

    int hitTestHandle (juce::Point<int> p) const;
    void updateHover (juce::Point<int> p);

    // The log-spaced frequency of display point i (0..255), 20 Hz to 20 kHz.
    static float displayFrequency (int i);
    // The axis label of a grid frequency: "30", "100", "1k", "20k".
    static juce::String frequencyLabel (float hz);

    // Reduces a half spectrum of a transformSize-point transform to the 256 display points: the
    // largest bin between neighbouring points, or an interpolation where no whole bin lies between
    // them. Bin 0 is never read.
    static void resampleBins (const float* bins, int transformSize, float sampleRate, float* out);
    static void smoothCurve (float* values);
    static void createSmoothPath (juce::Path& path, const std::vector<juce::Point<float>>& points, float tension);

    const float* getInputSpectrum() const noexcept { return inputSpectrum; }
    const float* getOutputSpectrum() const noexcept { return outputSpectrum; }
    const float* getGainReductionDb() const noexcept { return gainReductionDb; }
    juce::Rectangle<int> getPlotArea() const noexcept { return plotArea; }
    int getDragMode() const noexcept { return dragMode; }
    int getHoverMode() const noexcept { return hoverMode; }

private:
    float readSampleRate() const;
    void drawSpectrum (juce::Graphics& g, const float* magnitudes, juce::Colour colour, bool filled);

    TarnvikOrvaneProcessor& processorRef;

    float inputSpectrum[displayNumBins]{};
    float outputSpectrum[displayNumBins]{};
    float gainReductionDb[numBins]{};
    float spectrumDecay = 0.85f;
    float gainReductionDecay = 0.5f;

    juce::Rectangle<int> plotArea;

    int dragMode = none;
    int hoverMode = none;
    float dragStartX = 0.0f;
    float dragStartLow = 0.0f;
    float dragStartHigh = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};
