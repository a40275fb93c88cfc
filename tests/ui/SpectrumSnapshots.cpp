// Renders the spectrum display with synthetic spectra into PNG files, for a look by eye:
//     spectrum_snapshots <output folder>

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/SpectrumDisplay.h"

#include <cmath>
#include <iostream>

namespace
{
// A falling music-like spectrum with a few peaks, in display magnitudes (2048 is 0 dB).
float musicMagnitude (float hz)
{
    // The tilt falls 3 dB per octave above 100 Hz and rises 3 dB per octave below it. Frequencies
    // under 20 Hz are clamped so that bin 0 gets a finite log; for example, 25 Hz gives log2(0.25)
    // = -2, so the tilt is +6 dB.
    const float tilt = -3.0f * std::log2 (juce::jmax (hz, 20.0f) / 100.0f);
    // Capping the tilt at +6 dB keeps the lowest bins at or below -18 dB before the peaks are
    // added.
    float db = -24.0f + juce::jmin (tilt, 6.0f);

    // Each peak adds a bump that is Gaussian in octaves: 18 dB at the peak, falling to 18/e ≈ 6.6
    // dB a sixth of an octave away. At 0 Hz, log2 gives -inf, so every bump adds 0.
    for (float peak : {60.0f, 220.0f, 1200.0f, 5000.0f})
        db += 18.0f * std::exp (-std::pow (std::log2 (hz / peak) * 6.0f, 2.0f));

    // Converts dB to amplitude with 0 dB mapped to 2048; for example, -24 dB gives about 129.
    return 2048.0f * std::pow (10.0f, db / 20.0f);
}

// Gain reduction of a kick-like key: deep around 50 to 120 Hz, a little around 3 kHz.
float kickReductionDb (float hz)
{
    // The first bump is 14 dB at 80 Hz and drops to 14/e ≈ 5.2 dB two thirds of an octave away.
    // The second is 4 dB at 3 kHz, reaching 1/e of that half an octave away.
    return 14.0f * std::exp (-std::pow (std::log2 (hz / 80.0f) * 1.5f, 2.0f))
           + 4.0f * std::exp (-std::pow (std::log2 (hz / 3000.0f) * 2.0f, 2.0f));
}

// Stores the values the display reads straight into the processor's atomics: both analysers'
// magnitudes per display bin, and the engine's reduction per engine bin. A reductionScale of 0
// makes output equal input; 1 applies the whole kick curve.
void publish (TarnvikOrvaneProcessor& p, double sampleRate, float reductionScale)
{
    p.sidechainAnalyser.sampleRate = sampleRate;

    for (int k = 0; k < displayNumBins; ++k)
    {
        // Display bin k sits at k × rate / displayFftSize hertz; the product is formed in double
        // before the cast.
        const float hz = (float) (k * sampleRate / displayFftSize);
        const float in = musicMagnitude (hz);
        // Output is the input lowered by the scaled reduction; at 80 Hz with scale 1, the factor
        // is 10^(-0.7) ≈ 0.2.
        const float out = in * std::pow (10.0f, -reductionScale * kickReductionDb (hz) / 20.0f);
        p.inputAnalyser.magnitudes[k].store (in);
        p.outputAnalyser.magnitudes[k].store (out);
    }

    // The engine reduction uses its own bin count and fftSize, so the same curve is sampled at the
    // engine's bin spacing.
    for (int k = 0; k < numBins; ++k)
        p.duckerState.displayGainReductionDb[k].store (reductionScale
                                                       * kickReductionDb ((float) (k * sampleRate / fftSize)));
}

// Goes through the parameter's normalised range, so hz must be in that parameter's plain units;
// the change is sent as a host-visible change.
void setHz (TarnvikOrvaneProcessor& p, const juce::String& id, float hz)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
}

// FileOutputStream writes at the end of an existing file, so the old PNG is deleted first. That
// way each run replaces the snapshot instead of appending to it.
bool write (SpectrumDisplay& display, const juce::File& folder, const juce::String& name)
{
    const auto image = display.createComponentSnapshot (display.getLocalBounds());
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    // An open or encode failure is reported and returned, not thrown, so the remaining snapshots
    // are still written.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // Wrong usage exits with 2, which keeps it apart from the 1 returned when a snapshot could not
    // be written.
    if (argc != 2)
    {
        std::cerr << "usage: spectrum_snapshots <output folder>\n";
        return 2;
    }

    // The GUI initialiser must exist before any component is created or image drawn, and must
    // outlive them.
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A relative argument resolves against the current working directory.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // Each write result is folded in with &=, so a single failure turns the exit code to 1 without
    // stopping later snapshots.
    bool ok = true;
    {
        // The inner scope destroys the display and processor before the JUCE initialiser shuts
        // down.
        TarnvikOrvaneProcessor processor;
        SpectrumDisplay display (processor);
        display.setSize (808, 248);

        publish (processor, 48000.0, 0.0f);
        // The timer callback is called by hand to pull the published values into the display,
        // since no message loop runs.
        display.timerCallback();
        ok &= write (display, folder, "01-no-reduction-full-range");

        setHz (processor, ParamIDs::activeRangeLow, 40.0f);
        setHz (processor, ParamIDs::activeRangeHigh, 6000.0f);
        publish (processor, 48000.0, 1.0f);
        display.timerCallback();
        ok &= write (display, folder, "02-ducking-40Hz-6kHz");

        // The reduction is removed but only three ticks run, so the snapshot shows how far the
        // display has followed after three updates.
        publish (processor, 48000.0, 0.0f);
        for (int tick = 0; tick < 3; ++tick)
            display.timerCallback();
        ok &= write (display, folder, "03-three-ticks-after-release");

        const auto now = juce::Time::getCurrentTime();
        // The point sits 3 pixels left of the 6 kHz handle at y = 100. The event is built by hand
        // and passed straight to mouseMove to show the hover state.
        const juce::Point<float> at (display.frequencyToX (6000.0f) - 3.0f, 100.0f);
        display.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0,
                                             0, &display, &display, now, at, now, 1, false));
        ok &= write (display, folder, "04-high-handle-hovered");

        // The rate changes to 32 kHz, which moves every bin's frequency; 40 ticks give the display
        // many updates to follow the new values.
        publish (processor, 32000.0, 1.0f);
        for (int tick = 0; tick < 40; ++tick)
            display.timerCallback();
        ok &= write (display, folder, "05-ducking-at-32kHz");

        // Every published value is zeroed and 200 ticks run, giving the display's picture of
        // silence.
        for (int k = 0; k < displayNumBins; ++k)
        {
            processor.inputAnalyser.magnitudes[k].store (0.0f);
            processor.outputAnalyser.magnitudes[k].store (0.0f);
        }
        for (int k = 0; k < numBins; ++k)
            processor.duckerState.displayGainReductionDb[k].store (0.0f);
        for (int tick = 0; tick < 200; ++tick)
            display.timerCallback();
        ok &= write (display, folder, "06-silence");
    }

    return ok ? 0 : 1;
}
