#include "plugin/TarnvikOrvaneProcessor.h"
#include "ui/TarnvikOrvaneEditor.h"

void TarnvikOrvaneEditor::presetChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        updatePresetDisplay();
    else
        presetDisplayPending.store (true, std::memory_order_release);
}

void TarnvikOrvaneEditor::updatePresetDisplay()
{
    const auto& presets = processorRef.presetManager;

    auto text = (presets.getCurrentFactoryIndex() < 0 && presets.getCurrentUserIndex() < 0)
                    ? juce::String ("(no preset)")
                    : presets.getCurrentPresetName();

    if (presets.isModified())
        text << " *";

    presetNavigator.displayedName = text;
    presetNavigator.repaint();
}

namespace
{
// One index over the factory presets followed by the user presets; -1 when neither is current.
int currentCombinedIndex (const PresetManager& presets)
{
    if (presets.getCurrentFactoryIndex() >= 0)
        return presets.getCurrentFactoryIndex();

    if (presets.getCurrentUserIndex() >= 0)
        return PresetManager::numFactoryPresets + presets.getCurrentUserIndex();

    return -1;
}

void loadCombinedIndex (PresetManager& presets, int index)
{
    if (index < PresetManager::numFactoryPresets)
        presets.loadFactoryPreset (index);
    else
        presets.loadUserPreset (index - PresetManager::numFactoryPresets);
}
} // namespace

// The loads notify the listeners, which refreshes the navigator; stepping writes no text itself.
void TarnvikOrvaneEditor::selectNextPreset()
{
    auto& presets = processorRef.presetManager;
    const auto count = PresetManager::numFactoryPresets + (int) presets.getUserPresets().size();
    loadCombinedIndex (presets, (currentCombinedIndex (presets) + 1) % count);
}

void TarnvikOrvaneEditor::selectPreviousPreset()
{
    auto& presets = processorRef.presetManager;
    const auto count = PresetManager::numFactoryPresets + (int) presets.getUserPresets().size();
    loadCombinedIndex (presets, (count - 1 + currentCombinedIndex (presets)) % count);
}

void TarnvikOrvaneEditor::showPresetMenu()
{
    // The preset menu is not built yet: a click on the name does nothing for now.
}
