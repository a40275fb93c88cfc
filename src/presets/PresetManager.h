#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Parameters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Keeps track of which preset the parameters currently represent: the factory table, matching the
// live values against it, the user preset files, and the listeners that show all this.
//
// Threads. Matching runs on whichever thread changes a parameter: the audio thread for host
// automation, a host thread for a state restore, the message thread for the editor. So:
//  - the current preset (factory index, user index, modified flag and where the name comes from)
//    is one packed 64-bit atomic word, changed by compare-and-swap, so every reader sees a
//    consistent state and the audio thread never locks, allocates or calls the system;
//  - the audio thread never touches a string: a factory preset's name is derived from its index,
//    and only the message thread writes the name of a user preset;
//  - listeners are only ever called on the message thread, so they need no hand-over of their
//    own. A notification raised on another thread sets a lock-free flag that this manager's timer
//    on the message thread picks up, folding several into one call. removeListener waits for a
//    call in progress, so once it returns the listener is never called again.
// The user preset list (getUserPresets) and every user preset operation belong to the message
// thread; the index, flag and name accessors may be called from any thread.
class PresetManager : private juce::Timer
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        // The current preset, its name, its modified flag or the user preset list may have
        // changed. Always called on the message thread.
        virtual void presetChanged() = 0;
    };

    struct FactoryPreset
    {
        const char* name;
        int category; // 0: top level of the preset menu; 1-5: "Kick to Bass", "Vocal to Bed",
                      // "Drums to Synth", "Bus / Glue", "Creative"
        const char* description;
        float sensitivity;
        float depth;
        float attack;
        float release;
        bool autoSensitivity;
        bool autoRelease;
        float activeRangeLow;
        float activeRangeHigh;
        float outputGainDb;
        float mix;
        int stereoSidechainMode;
    };

    static constexpr int numFactoryPresets = 14;
    static const std::array<FactoryPreset, numFactoryPresets> factoryPresets;

    struct UserPreset
    {
        juce::String name; // the file name without its extension
        juce::File file;
    };

    static const juce::String presetFileExtension; // ".tarnvikpreset"
    static const juce::String presetFormatVersion; // "1"

    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

    // Applies row `index` of factoryPresets; an index outside 0..13 does nothing.
    void loadFactoryPreset (int index);

    // The user presets folder, created when it is missing.
    static juce::File getPresetFolder();

    // The folder that holds the presets folder. `home` is $HOME (null when unset) and `accountHome`
    // the account's home from the password database (null when unknown). The framework reads an
    // empty or relative $HOME as it stands, which would put the folder at the root of the file
    // system or below whatever the working folder is; such a HOME counts as none, as does an
    // unset one, and the account's home takes its place. With no usable home at all: the temp folder.
    static juce::File applicationDataFolderFor (const char* home, const char* accountHome);

    // Rescans the presets folder; notifies once when the folder exists. Lists the regular files
    // (links followed) whose names end in the extension and are UTF-8; anything else is no preset.
    void refreshUserPresets();

    // True when the file of entry `index` was applied; false changes nothing. An entry that is no
    // longer a regular file, or is larger than the size limit, is refused.
    bool loadUserPreset (int index);

    // Writes the current parameters under the trimmed name, replacing a preset of the same name in
    // any letter case (a link of that name is replaced, not written through; a FIFO, a device or a
    // folder is left alone). Failures are silent and change nothing.
    void saveUserPreset (const juce::String& name);

    // Completion of the editor's "Save Preset" dialog: on result 1 saves under the text of the
    // dialog's text editor "name"; in every case deletes the dialog and empties `saveDialog`.
    void handleSaveDialogResult (int modalResult, std::unique_ptr<juce::AlertWindow>& saveDialog);

    // The display order of user preset files: names without extension, ignoring letter case.
    static bool compareUserPresetFiles (const juce::File& first, const juce::File& second);

    // Message thread only.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getCurrentFactoryIndex() const noexcept;
    int getCurrentUserIndex() const noexcept;
    bool isModified() const noexcept;
    juce::String getCurrentPresetName() const;
    const std::vector<UserPreset>& getUserPresets() const noexcept { return userPresets; }

private:
    class ParamListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        ParamListener (juce::AudioProcessorValueTreeState& tree, const juce::String& id, PresetManager& manager);
        ~ParamListener() override;

        void parameterChanged (const juce::String& parameterID, float newValue) override;

    private:
        juce::AudioProcessorValueTreeState& apvts;
        juce::String paramID;
        PresetManager& owner;
    };

    // The current preset as it is packed into `presetState`.
    struct State
    {
        int factoryIndex = -1;
        int userIndex = -1;
        bool modified = false;
        bool nameFromUser = false; // with no factory index: the name is `userPresetName`

        std::uint64_t pack() const noexcept;
        static State unpack (std::uint64_t word) noexcept;
    };

    State loadState() const noexcept { return State::unpack (presetState.load (std::memory_order_acquire)); }
    void storeState (const State& s) noexcept { presetState.store (s.pack(), std::memory_order_release); }

    void matchFactoryPresets() noexcept;
    int findMatchingRow() const noexcept;
    void setUserPresetName (const juce::String& name);

    void notifyListeners() noexcept;
    void callListeners();
    void timerCallback() override;
    void noteMessageThread() noexcept;
    bool isMessageThread() const noexcept;

    juce::AudioProcessorValueTreeState& apvts;
    std::atomic<std::uint64_t> presetState;
    std::vector<UserPreset> userPresets;
    std::atomic<bool> isApplyingPreset{false};

    juce::CriticalSection nameLock;
    juce::String userPresetName;

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;
    std::atomic<bool> notificationPending{false};
    // Learnt on the message thread itself: the framework's own test for it takes a lock, which the
    // audio thread must not wait on. Until it is known, notifications go through the timer.
    std::atomic<juce::Thread::ThreadID> messageThreadId{nullptr};

    std::array<std::atomic<float>*, numParameters> rawValues{};
    std::vector<std::unique_ptr<ParamListener>> paramListeners;

    JUCE_LEAK_DETECTOR (PresetManager)
};
