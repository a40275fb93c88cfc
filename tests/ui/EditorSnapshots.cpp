// Writes PNG snapshots of the editor in a few states, for a reviewer to look at:
//     editor_snapshots <folder>
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/GRReadout.h"
#include "ui/Palette.h"
#include "ui/PresetNavigator.h"
#include "ui/SpectrumDisplay.h"
#include "ui/TarnvikOrvaneEditor.h"

#include "support/TestHome.h"

#include <cmath>
#include <iostream>

using namespace uitest;

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool snapshot (juce::Component& c, const juce::File& folder, const juce::String& name, float scale = 1.0f)
{
    const auto file = folder.getChildFile (name + ".png");
    const auto ok = writePng (c.createComponentSnapshot (c.getLocalBounds(), true, scale), file);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
    return ok;
}
// A bass-and-pad bed under a four-on-the-floor kick with off-beat hats in the sidechain, run
// through the processor block by block while the editor's and the display's timers tick every
// 33 ms of audio, as they would in a host. Stops 60 ms after a kick, when the ducking is deepest.
void runLiveSignal (TarnvikOrvaneProcessor& processor, TarnvikOrvaneEditor& editor, bool wideSidechain)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    constexpr int beat = 24000; // 120 bpm
    const int total = 4 * beat + 2880;
    const int samplesPerTick = (int) (rate * 0.033);

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    processor.prepareToPlay (rate, blockSize);

    auto& display = child<SpectrumDisplay> (editor, spectrumDisplay);
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    int nextTick = samplesPerTick;
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const int n = start + i;
            const double t = n / rate;
            const int inBeat = n % beat;
            const double beatTime = inBeat / rate;

            float bed = 0.0f;
            for (double hz : {55.0, 110.0, 220.0, 277.2, 329.6, 440.0, 659.3, 1318.5})
                bed += (float) (0.06 * std::sin (twoPi * hz * t + hz));
            bed += 0.02f * (random.nextFloat() * 2.0f - 1.0f);

            const double kickHz = 50.0 + 120.0 * std::exp (-beatTime * 30.0);
            const float kick = (float) (0.8 * std::exp (-beatTime * 9.0) * std::sin (twoPi * kickHz * beatTime));
            const int offBeat = (n + beat / 2) % beat;
            const float hat = (float) (0.25 * std::exp (-offBeat / rate * 8.0)) * (random.nextFloat() * 2.0f - 1.0f);

            buffer.setSample (0, i, bed);
            buffer.setSample (1, i, bed * 0.9f);
            buffer.setSample (2, i, kick + hat);
            buffer.setSample (3, i, wideSidechain ? kick - hat : kick + hat);
        }

        processor.processBlock (buffer, midi);

        if (start + blockSize >= nextTick)
        {
            nextTick += samplesPerTick;
            editor.timerCallback();
            display.timerCallback();
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: editor_snapshots <folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // Every processor lists (and creates) the user presets folder: keep it out of the real home.
    TestHome home;

    const auto font = smallBoldFont();
    std::cout << "bold font resolves to \"" << font.getTypefacePtr()->getName() << "\" style \""
              << font.getTypefacePtr()->getStyle() << "\"; plain to \"" << uiFont (14.0f).getTypefacePtr()->getName()
              << "\" style \"" << uiFont (14.0f).getTypefacePtr()->getStyle() << "\"\n";

    bool ok = true;
    {
        TarnvikOrvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ok &= snapshot (*editor, folder, "editor-default");
        ok &= snapshot (*editor, folder, "editor-default-2x", 2.0f);
    }
    {
        // Parameters moved, Side mode, AUTO on, a readout value, the navigator's name hovered.
        TarnvikOrvaneProcessor processor;
        auto set = [&processor] (const juce::String& id, float plain)
        {
            auto* p = processor.apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        };
        set (ParamIDs::sensitivity, -30.0f);
        set (ParamIDs::depth, 36.0f);
        set (ParamIDs::attack, 0.5f);
        set (ParamIDs::activeRangeLow, 120.0f);
        set (ParamIDs::activeRangeHigh, 6000.0f);
        set (ParamIDs::mix, 60.0f);
        set (ParamIDs::outputGainDb, -6.0f);
        set (ParamIDs::stereoSidechainMode, 2.0f);
        set (ParamIDs::autoRelease, 1.0f);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto& nav = child<TVN::PresetNavigator> (*editor, presetNavigator);
        nav.displayedName = "Kick to Bass - Tight *";
        nav.mouseMove (mouseEvent (nav, {400.0f, 16.0f}, {}));
        child<TVN::GRReadout> (*editor, grReadout).valueText = "12.3 dB";
        // What the meter tick does while AUTO release is on.
        knob (*editor, release).setEnabled (false);
        caption (*editor, release).setColour (juce::Label::textColourId, Palette::textDim);
        ok &= snapshot (*editor, folder, "editor-edited");

        nav.mouseMove (mouseEvent (nav, {10.0f, 16.0f}, {}));
        ok &= snapshot (nav, folder, "navigator-previous-hovered", 2.0f);
        nav.mouseMove (mouseEvent (nav, {800.0f, 16.0f}, {}));
        ok &= snapshot (nav, folder, "navigator-next-hovered", 2.0f);
        ok &= snapshot (knob (*editor, depth), folder, "knob-depth-4x", 4.0f);
        ok &= snapshot (knob (*editor, release), folder, "knob-release-disabled-4x", 4.0f);
    }

    {
        // The live editor with a signal running: spectra, gain reduction, levels and status.
        TarnvikOrvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        processor.presetManager.loadFactoryPreset (2);
        runLiveSignal (processor, dynamic_cast<TarnvikOrvaneEditor&> (*editor), false);
        ok &= snapshot (*editor, folder, "editor-live");
    }
    {
        // Side mode with a wide sidechain, the full range and deeper ducking.
        TarnvikOrvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        processor.presetManager.loadFactoryPreset (11);
        auto* mode = processor.apvts.getParameter (ParamIDs::stereoSidechainMode);
        mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
        runLiveSignal (processor, dynamic_cast<TarnvikOrvaneEditor&> (*editor), true);
        ok &= snapshot (*editor, folder, "editor-live-side");
    }

    return ok ? 0 : 1;
}
