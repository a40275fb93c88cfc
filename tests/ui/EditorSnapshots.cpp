// Writes PNG snapshots of the editor in a few states, for a reviewer to look at:
//     editor_snapshots <folder>
#include "UiTestHelpers.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/GRReadout.h"
#include "ui/Palette.h"
#include "ui/PresetNavigator.h"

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

    const auto font = smallBoldFont();
    std::cout << "bold font resolves to \"" << font.getTypefacePtr()->getName() << "\" style \""
              << font.getTypefacePtr()->getStyle() << "\"; plain to \""
              << uiFont (14.0f).getTypefacePtr()->getName() << "\" style \""
              << uiFont (14.0f).getTypefacePtr()->getStyle() << "\"\n";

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

    return ok ? 0 : 1;
}
