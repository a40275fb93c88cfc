#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

// The framework's Standalone window, held at the size of the plug-in's editor, which has one fixed
// size. The framework's window sets no size limits the window manager sees (on X11 every move or
// resize of a fixed window even rewrites its size hints without any), and it lays the editor out
// again at whatever size the window is dragged to. This one keeps the editor at its size, tells
// the window manager that the window's smallest and largest size are its own, and puts the window
// back to that size when something resizes it regardless.
class FixedSizeStandaloneWindow : public juce::StandaloneFilterWindow, private juce::AsyncUpdater
{
public:
    FixedSizeStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                               std::unique_ptr<juce::StandalonePluginHolder> holder);

    // The window's bounds with its content at the editor's size, at the window's current position.
    juce::Rectangle<int> getFixedBounds();

    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

private:
    void lockEditorSize();
    void publishSizeHints();
    void handleAsyncUpdate() override;

    // The editor whose size is locked; "Reset to default state" replaces the editor.
    juce::Component::SafePointer<juce::AudioProcessorEditor> lockedEditor;

    // The base class created the first desktop window before this class could see it.
    bool firstPaintPending = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedSizeStandaloneWindow)
};
