#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The Standalone's settings (audio device, window position, the processor's state), in the
// framework's settings format and file, but written all or nothing: the framework's own settings
// file renames a temporary file over the old one even when a write came up short (a quota, a full
// disk), so a cut file would replace good settings and every setting would be lost at the next
// start. Here a failed save leaves the old file as it was and is tried again at the next change.
//
// Changes are saved a few seconds after they are made, as the framework does, and on destruction.
// Message thread only.
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    // Loads `file` when it is a regular file that the reader of outside XML takes; any other file
    // (a FIFO, a device, a damaged or overlarge text) gives no settings, as no file does.
    explicit SettingsFile (juce::File file, int millisecondsBeforeSaving = 3000);
    ~SettingsFile() override;

    // Writes the settings now if they changed since the last successful save. False when the write
    // failed, or when something other than a regular file or a link holds the name; the file on
    // disk is then as it was.
    bool saveIfNeeded();

    // The same text the framework's settings file writes: root "PROPERTIES", one "VALUE" per key.
    juce::String toText();

    const juce::File& getFile() const noexcept { return file; }

private:
    void propertyChanged() override;
    void timerCallback() override;

    juce::File file;
    int delayMs;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
