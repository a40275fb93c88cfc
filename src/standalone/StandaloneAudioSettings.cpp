/*
 * Builds the Standalone's settings panel: the framework's device selector, the mute switch and a
 * note on the inputs, stacked in `resized`. The panel's height follows the selector. When the
 * selector resizes itself, `childBoundsChanged` calls `fitToSelector`, which sets the panel's
 * height to the selector's plus three item heights. `laidOut` keeps the panel's own layout pass
 * from starting that refit again. `showDialog` puts a new panel into a dialog that owns it.
 */
#include "standalone/StandaloneAudioSettings.h"

#include <memory>

// The selector offers 0 to `numInputs` inputs and 0 to 2 outputs, shown in stereo pairs, with no
// MIDI options.
StandaloneAudioSettings::StandaloneAudioSettings (SidechainPluginHolder& holder)
    : deviceSelector (holder.deviceManager, 0, SidechainAudioPlayer::numInputs, 0, 2, false, false, true, false)
{
    setOpaque (true);

    muteButton.setClickingTogglesState (true);
    // The toggle and the holder refer to the same Value, so a change on either side shows on the
    // other.
    muteButton.getToggleStateValue().referTo (holder.getMuteInputValue());
    muteLabel.attachToComponent (&muteButton, true);

    keyNote.setText ("Inputs 1 + 2: main signal.  Inputs 3 + 4: sidechain key.", juce::dontSendNotification);
    keyNote.setJustificationType (juce::Justification::centred);

    addAndMakeVisible (muteButton);
    addAndMakeVisible (keyNote);
    addAndMakeVisible (deviceSelector);
    setSize (500, 550);
    // Sets the width to 500 and then the height from the selector's own height.
    fitToSelector();
}

void StandaloneAudioSettings::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void StandaloneAudioSettings::resized()
{
    // Holds `laidOut` true until this returns. Without it, setting the selector's bounds below
    // would call `fitToSelector`, whose `setSize` would lay out again.
    const juce::ScopedValueSetter<bool> scope (laidOut, true);
    auto r = getLocalBounds();
    const int item = deviceSelector.getItemHeight();

    // The mute switch where the framework's dialog has it, then the note on the inputs.
    r.removeFromTop (item / 2);
    auto muteRow = r.removeFromTop (item);
    // For a width of 500, the switch starts at x 175 and is 300 wide.
    muteButton.setBounds (muteRow.getX() + muteRow.proportionOfWidth (0.35f), muteRow.getY(),
                          muteRow.proportionOfWidth (0.60f), item);
    keyNote.setBounds (r.removeFromTop (item));
    r.removeFromTop (item / 2);
    deviceSelector.setBounds (r);
}

void StandaloneAudioSettings::childBoundsChanged (juce::Component* child)
{
    // Only the selector resizing itself, outside a layout pass, refits the panel.
    if (! laidOut && child == &deviceSelector)
        fitToSelector();
}

void StandaloneAudioSettings::fitToSelector()
{
    const int itemHeight = deviceSelector.getItemHeight();
    // The three items are the half-item gaps above and below, plus the mute row and the note row.
    // With an item of 24: 12 + 24 + 24 + 12 = 72.
    setSize (getWidth(), deviceSelector.getHeight() + 3 * itemHeight);
}

void StandaloneAudioSettings::showDialog (SidechainPluginHolder& holder)
{
    juce::DialogWindow::LaunchOptions options;
    auto content = std::make_unique<StandaloneAudioSettings> (holder);
    options.dialogBackgroundColour = content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The dialog takes ownership and deletes the panel when it closes.
    options.content.setOwned (content.release());
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
