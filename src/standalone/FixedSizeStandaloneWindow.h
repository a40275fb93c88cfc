#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "standalone/SidechainPluginHolder.h"

#include <memory>
#include <optional>

// The framework's Standalone window, held at the size of the plug-in's editor, which has one fixed
// size. The framework's window sets no size limits the window manager sees (on X11 every move or
// resize of a fixed window even rewrites its size hints without any), and it lays the editor out
// again at whatever size the window is dragged to. This one keeps the editor at its size, tells
// the window manager that the window's smallest and largest size are its own, and puts the window
// back to that size when something resizes it regardless.
//
// It also starts where it was closed under a window manager that frames it: the framework saves and
// restores the window's own position, which the hints ask the window manager to keep as the
// window's own (static gravity); where the framework's own requests moved it by the frame's title
// bar before its first paint, it is put back once.
//
// It also plays the processor with its sidechain (SidechainPluginHolder), and its audio settings,
// from the Options menu and from the bar that says the input is muted, offer both input pairs.
class FixedSizeStandaloneWindow : public juce::StandaloneFilterWindow,
                                  private juce::AsyncUpdater,
                                  private juce::ComponentListener
{
public:
    FixedSizeStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                               std::unique_ptr<SidechainPluginHolder> holder);
    ~FixedSizeStandaloneWindow() override;

    // The framework's reset, after which the sidechain player takes the new processor back from
    // the framework's own player. Hides the framework's function, which is not virtual.
    void resetToDefaultState();

    // The window's bounds with its content at the editor's size, at the window's current position.
    juce::Rectangle<int> getFixedBounds();

    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

private:
    // The Options menu, as the framework's, with the settings of StandaloneAudioSettings.
    void buttonClicked (juce::Button* button) override;
    void handleOptionsMenuResult (int result);

    // The bar's "Settings..." opens the framework's own settings, which would let one input pair
    // be active at a time; a button of ours takes its place and follows its bounds.
    void replaceNotificationSettingsButton();
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    void lockEditorSize();
    // Returns whether the hints are now ours (not while the window has a size forced on it).
    bool publishSizeHints();
    void moveWithStaticGravity (juce::Point<int> position);
    void handleAsyncUpdate() override;

    // The editor whose size is locked; "Reset to default state" replaces the editor.
    juce::Component::SafePointer<juce::AudioProcessorEditor> lockedEditor;

    // The base class created the first desktop window before this class could see it.
    bool firstPaintPending = true;
    std::optional<juce::Point<int>> positionToKeep;

    SidechainPluginHolder& sidechainHolder;
    juce::Component::SafePointer<juce::Component> frameworkSettingsButton;
    juce::TextButton settingsButton{"Settings..."};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixedSizeStandaloneWindow)
};
