#include "presets/PresetManager.h"

#include "plugin/Parameters.h"
#include "plugin/TarnvikOrvaneProcessor.h"
#include "io/TreeXml.h"
#include "io/UntrustedFiles.h"
#include "io/UntrustedXml.h"

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <pwd.h>
#include <unistd.h>
#endif

namespace
{
const juce::Identifier presetNameAttribute{"tarnvikPresetName"};
const juce::Identifier presetFormatAttribute{"tarnvikPresetFormat"};

// A deferred notification reaches the listeners within this time.
constexpr int notificationPollMs = 20;

using ParameterValues = std::array<float, numParameters>;

template <typename... Fields> constexpr ParameterValues inTableOrder (Fields... fields) noexcept
{
    static_assert (sizeof...(Fields) == numParameters, "a factory row holds one value per parameter");
    return {static_cast<float> (fields)...};
}

// A row's values in the order of the parameter table: flags as 0 or 1, the mode as its index.
ParameterValues presetValues (const PresetManager::FactoryPreset& row) noexcept
{
    return inTableOrder (row.sensitivity, row.depth, row.attack, row.release, row.autoSensitivity, row.autoRelease,
                         row.activeRangeLow, row.activeRangeHigh, row.outputGainDb, row.mix, row.stereoSidechainMode);
}

bool matches (const ParameterDescriptor& parameter, float current, float preset) noexcept
{
    switch (parameter.kind)
    {
        case ParameterKind::toggle:
            return (current >= 0.5f) == (preset >= 0.5f);
        case ParameterKind::choice:
            return (int) (current + 0.5f) == (int) preset;
        case ParameterKind::continuous:
            break;
    }

    return std::abs (current - preset) <= parameter.presetTolerance;
}

// The framework's legal-name function cuts names at 128 characters, but a file system holds 255
// bytes per name, extension included, and 128 characters of a script such as Chinese take 384.
// Cut a whole character at a time, so no UTF-8 sequence is left half.
juce::String fileNameThatFits (juce::String name)
{
    constexpr size_t maxFileNameBytes = 255;
    const auto maxBytes = maxFileNameBytes - PresetManager::presetFileExtension.getNumBytesAsUTF8();

    while (name.getNumBytesAsUTF8() > maxBytes)
        name = name.dropLastCharacters (1);

    return name;
}

// A tree from a preset file goes out again both as a preset file and in the host's state. Neither
// form is always the larger: the file indents every element, the state wraps the tree in its root.
bool fitsWhenWrittenAgain (juce::ValueTree& parameterTree)
{
    return fitsWithWidestValues (parameterTree,
                                 [] (const juce::ValueTree& widest)
                                 {
                                     return TreeXml::writtenSize (widest, {}) <= UntrustedXml::maxFileBytes
                                            && TarnvikOrvaneProcessor::stateTextSize (widest)
                                                   <= UntrustedXml::maxTextBytes;
                                 });
}
} // namespace

// clang-format off
const std::array<PresetManager::FactoryPreset, PresetManager::numFactoryPresets> PresetManager::factoryPresets{{
    //  name, category, description,
    //  sensitivity, depth, attack, release, autoSens, autoRel, rangeLow, rangeHigh, outputGain, mix, mode
    {"Default", 0, "Parameter defaults. Start from scratch. Full active range.",
     -50.0f, 24.0f, 5.0f, 100.0f, false, false, 20.0f, 20000.0f, 0.0f, 100.0f, 0},
    {"Kick to Bass - Tight", 1, "Surgical, just where kick lives. Range: 20-300 Hz.",
     -55.0f, 18.0f, 2.0f, 60.0f, false, false, 20.0f, 300.0f, 0.0f, 100.0f, 0},
    {"Kick to Bass - Loose", 1, "Reaches into low-mids for musical pump. Range: 20-700 Hz.",
     -50.0f, 12.0f, 5.0f, 200.0f, false, false, 20.0f, 700.0f, 0.0f, 100.0f, 0},
    {"Kick to Bass - Heavy", 1, "Wide enough for dense-mix clutter. Auto-Release on, Max SC.",
     -55.0f, 30.0f, 1.0f, 80.0f, false, true, 20.0f, 1200.0f, 0.0f, 100.0f, 1},
    {"Vocal to Bed - Subtle", 2, "Vocal core only, conservative. Range: 300 Hz - 4 kHz.",
     -45.0f, 6.0f, 8.0f, 250.0f, false, false, 300.0f, 4000.0f, 1.0f, 100.0f, 0},
    {"Vocal to Bed - Pop", 2, "Catches chest and air. Range: 200 Hz - 6 kHz.",
     -45.0f, 12.0f, 5.0f, 180.0f, false, false, 200.0f, 6000.0f, 1.0f, 100.0f, 0},
    {"Hats to Synth Top", 3, "High-frequency carve only. Range: 3 kHz - 20 kHz.",
     -50.0f, 10.0f, 3.0f, 100.0f, false, false, 3000.0f, 20000.0f, 0.0f, 100.0f, 0},
    {"Snare to Pad", 3, "Snare body through presence. Range: 150 Hz - 8 kHz.",
     -45.0f, 16.0f, 1.0f, 80.0f, false, false, 150.0f, 8000.0f, 0.0f, 100.0f, 0},
    {"Mix Glue - Whole Spectrum", 4, "Light all-frequency ducking. Auto-Sens on, full range.",
     -55.0f, 5.0f, 10.0f, 300.0f, true, false, 20.0f, 20000.0f, 0.0f, 100.0f, 0},
    {"Mix Glue - Auto Adapt", 4, "Set-and-forget. Both Auto modes on, full range.",
     -50.0f, 8.0f, 5.0f, 100.0f, true, true, 20.0f, 20000.0f, 0.0f, 100.0f, 0},
    {"Pump - EDM Sidechain", 5, "EDM breathe. Kick zone only, preserves top air. Max SC.",
     -60.0f, 24.0f, 1.0f, 350.0f, false, false, 20.0f, 1000.0f, 0.0f, 100.0f, 1},
    {"Pump - Slow Wash", 5, "Rhythmic pad wash. Affects whole spectrum.",
     -55.0f, 18.0f, 5.0f, 600.0f, false, false, 20.0f, 20000.0f, 0.0f, 100.0f, 0},
    {"De-Esser", 2, "Sibilance carve. Range: 5-9 kHz. Fast attack/release.",
     -45.0f, 12.0f, 0.5f, 40.0f, false, false, 5000.0f, 9000.0f, 0.0f, 100.0f, 0},
    {"Lead Synth Carve", 3, "Vocal carves lead synth. Range: 800 Hz - 5 kHz.",
     -45.0f, 18.0f, 3.0f, 120.0f, false, false, 800.0f, 5000.0f, 0.0f, 100.0f, 0},
}};
// clang-format on

const juce::String PresetManager::presetFileExtension{".tarnvikpreset"};
const juce::String PresetManager::presetFormatVersion{"1"};

//==============================================================================
std::uint64_t PresetManager::State::pack() const noexcept
{
    return (std::uint64_t) (std::uint32_t) userIndex | ((std::uint64_t) (std::uint8_t) (factoryIndex + 1) << 32)
           | ((std::uint64_t) (modified ? 1 : 0) << 40) | ((std::uint64_t) (nameFromUser ? 1 : 0) << 41);
}

PresetManager::State PresetManager::State::unpack (std::uint64_t word) noexcept
{
    State s;
    s.userIndex = (int) (std::uint32_t) (word & 0xffffffffu);
    s.factoryIndex = (int) ((word >> 32) & 0xffu) - 1;
    s.modified = ((word >> 40) & 1u) != 0;
    s.nameFromUser = ((word >> 41) & 1u) != 0;
    return s;
}

//==============================================================================
PresetManager::ParamListener::ParamListener (juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                                             PresetManager& manager)
    : apvts (tree),
      paramID (id),
      owner (manager)
{
    apvts.addParameterListener (paramID, this);
}

PresetManager::ParamListener::~ParamListener() { apvts.removeParameterListener (paramID, this); }

void PresetManager::ParamListener::parameterChanged (const juce::String&, float) { owner.matchFactoryPresets(); }

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : apvts (state),
      presetState (State{}.pack())
{
    // The raw values are looked up once so that matching on the audio thread searches nothing.
    for (size_t i = 0; i < numParameters; ++i)
        rawValues[i] = apvts.getRawParameterValue (parameterTable[i].id);

    for (const auto& parameter : parameterTable)
        paramListeners.push_back (std::make_unique<ParamListener> (apvts, parameter.id, *this));

    if (juce::MessageManager::existsAndIsCurrentThread())
        noteMessageThread();

    refreshUserPresets();

    startTimer (notificationPollMs);
}

PresetManager::~PresetManager()
{
    stopTimer();
    paramListeners.clear();

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

//==============================================================================
int PresetManager::findMatchingRow() const noexcept
{
    ParameterValues current;
    for (size_t i = 0; i < numParameters; ++i)
        current[i] = rawValues[i] != nullptr ? rawValues[i]->load (std::memory_order_relaxed) : 0.0f;

    for (int row = 0; row < numFactoryPresets; ++row)
    {
        const auto preset = presetValues (factoryPresets[(size_t) row]);
        size_t i = 0;

        while (i < numParameters && matches (parameterTable[i], current[i], preset[i]))
            ++i;

        if (i == numParameters)
            return row;
    }

    return -1;
}

void PresetManager::matchFactoryPresets() noexcept
{
    if (isApplyingPreset.load())
        return;

    const int row = findMatchingRow();
    auto word = presetState.load (std::memory_order_acquire);

    for (;;)
    {
        const auto current = State::unpack (word);
        auto next = current;

        if (row >= 0)
        {
            if (current.factoryIndex == row && current.userIndex < 0 && ! current.modified)
                return;

            next.factoryIndex = row;
            next.userIndex = -1;
            next.modified = false;
        }
        else
        {
            if ((current.factoryIndex < 0 && current.userIndex < 0) || current.modified)
                return;

            next.modified = true;
        }

        if (presetState.compare_exchange_weak (word, next.pack(), std::memory_order_acq_rel))
            break;
    }

    notifyListeners();
}

//==============================================================================
void PresetManager::loadFactoryPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto values = presetValues (factoryPresets[(size_t) index]);
    isApplyingPreset = true;

    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = apvts.getParameter (parameterTable[i].id);

        if (parameter == nullptr)
            continue;

        const bool isFlag = parameterTable[i].kind == ParameterKind::toggle;
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (isFlag ? values[i] : range.convertTo0to1 (values[i]));
    }

    // The new state is in place before matching is let through again, so a change that slips in
    // right after the load is compared against it.
    storeState ({index, -1, false, loadState().nameFromUser});
    isApplyingPreset = false;

    notifyListeners();
}

//==============================================================================
juce::File PresetManager::getPresetFolder()
{
    const char* home = std::getenv ("HOME");
    const char* accountHome = nullptr;
#if JUCE_LINUX || JUCE_BSD
    passwd entry = {};
    passwd* found = nullptr;
    char buffer[4096];

    // The password database only when HOME names no folder: it may be a network lookup.
    if (! UntrustedFiles::absolutePath (home).has_value()
        && ::getpwuid_r (::getuid(), &entry, buffer, sizeof (buffer), &found) == 0 && found != nullptr)
        accountHome = found->pw_dir;
#endif

    auto folder = applicationDataFolderFor (home, accountHome)
                      .getChildFile ("Tarnvik")
                      .getChildFile ("Orvane")
                      .getChildFile ("Presets");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File PresetManager::applicationDataFolderFor (const char* home, const char* accountHome)
{
#if JUCE_LINUX || JUCE_BSD
    if (const auto homeFolder = UntrustedFiles::absolutePath (home))
        return UntrustedFiles::applicationDataFolder (*homeFolder);

    if (const auto accountFolder = UntrustedFiles::absolutePath (accountHome))
        return accountFolder->getChildFile (".config");

    return UntrustedFiles::temporaryFolder();
#else
    juce::ignoreUnused (home, accountHome);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}

bool PresetManager::compareUserPresetFiles (const juce::File& first, const juce::File& second)
{
    return first.getFileNameWithoutExtension().compareIgnoreCase (second.getFileNameWithoutExtension()) < 0;
}

void PresetManager::refreshUserPresets()
{
    userPresets.clear();

    const auto folder = getPresetFolder();

    if (! folder.isDirectory())
        return;

    auto files = UntrustedFiles::listRegularFiles (folder, presetFileExtension.toRawUTF8());
    std::sort (files.begin(), files.end(), compareUserPresetFiles);

    userPresets.reserve ((size_t) files.size());
    for (const auto& file : files)
        userPresets.push_back ({file.getFileNameWithoutExtension(), file});

    notifyListeners();
}

bool PresetManager::loadUserPreset (int index)
{
    if (index < 0 || index >= (int) userPresets.size())
        return false;

    const auto entry = userPresets[(size_t) index];
    const auto contents = UntrustedFiles::readRegularFile (entry.file, (size_t) UntrustedXml::maxFileBytes);

    if (! contents.has_value())
        return false;

    auto tree = UntrustedXml::parseFileContents (contents->getData(), contents->getSize());

    if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (parameterTreeType))
        return false;

    readParameterValues (tree);

    // Refused rather than taken and then saved in a form that the next load or restore refuses
    // (references for every character outside printable ASCII, one indented line per element).
    if (! fitsWhenWrittenAgain (tree))
        return false;

    isApplyingPreset = true;
    apvts.replaceState (tree);
    setUserPresetName (entry.name);
    storeState ({-1, index, false, true});
    isApplyingPreset = false;

    notifyListeners();
    return true;
}

void PresetManager::saveUserPreset (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return;

    const auto legal = fileNameThatFits (juce::File::createLegalFileName (trimmed));

    if (legal.isEmpty())
        return;

    const auto folder = getPresetFolder();
    // Not getChildFile: on Linux it takes a name that begins with '~' for a path of its own (a
    // user's home folder, or else relative to the host's working folder), and the preset would be
    // written somewhere else.
    const juce::File file (juce::File::addTrailingSeparator (folder.getFullPathName()) + legal + presetFileExtension);

    // The file is written beside and renamed into place, so a link of this name is replaced, never
    // written through. Anything else that is not a file (a FIFO, a device, a folder) is left alone.
    if (! UntrustedFiles::mayBeReplaced (file))
        return;

    auto tree = apvts.copyState();

    if (! tree.isValid())
        return;

    tree.setProperty (presetNameAttribute, trimmed, nullptr);
    tree.setProperty (presetFormatAttribute, presetFormatVersion, nullptr);

    // A file that its own load would refuse is not written, and the old one stays: a state taken from
    // a host may be too wide as a file, and a typed name adds to it.
    if (! fitsWhenWrittenAgain (tree))
        return;

    juce::MemoryOutputStream text;
    TreeXml::write (text, tree, {});

    if (! UntrustedFiles::replaceFileContents (file, text.getData(), text.getDataSize()))
        return;

    // A preset name is one preset in any letter case, as on the case-insensitive file systems the
    // presets are usually kept on; other spellings of the name are replaced by the new file.
    for (const auto& other : UntrustedFiles::listRegularFiles (folder, presetFileExtension.toRawUTF8()))
        if (other != file && other.getFileName().equalsIgnoreCase (file.getFileName()))
            other.deleteFile();

    refreshUserPresets();
    setUserPresetName (trimmed);

    int found = -1;
    for (size_t i = 0; i < userPresets.size(); ++i)
    {
        if (userPresets[i].file.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
        {
            found = (int) i;
            break;
        }
    }

    auto word = presetState.load (std::memory_order_acquire);
    for (;;)
    {
        auto next = State::unpack (word);
        next.factoryIndex = -1;
        next.modified = false;
        next.nameFromUser = true;
        if (found >= 0)
            next.userIndex = found;

        if (presetState.compare_exchange_weak (word, next.pack(), std::memory_order_acq_rel))
            break;
    }

    notifyListeners();
}

void PresetManager::handleSaveDialogResult (int modalResult, std::unique_ptr<juce::AlertWindow>& saveDialog)
{
    if (saveDialog == nullptr)
        return;

    if (modalResult == 1)
        saveUserPreset (saveDialog->getTextEditorContents ("name"));

    saveDialog.reset();
}

//==============================================================================
int PresetManager::getCurrentFactoryIndex() const noexcept { return loadState().factoryIndex; }
int PresetManager::getCurrentUserIndex() const noexcept { return loadState().userIndex; }
bool PresetManager::isModified() const noexcept { return loadState().modified; }

juce::String PresetManager::getCurrentPresetName() const
{
    const auto s = loadState();

    if (s.factoryIndex >= 0)
        return factoryPresets[(size_t) s.factoryIndex].name;

    if (s.nameFromUser)
    {
        const juce::ScopedLock sl (nameLock);
        return userPresetName;
    }

    return {};
}

void PresetManager::setUserPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (nameLock);
    userPresetName = name;
}

//==============================================================================
void PresetManager::addListener (Listener* listener)
{
    noteMessageThread();
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    // Waits for a call in progress on the message thread, so none can follow once this returns.
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
}

void PresetManager::notifyListeners() noexcept
{
    // Off the message thread only a flag is set: the audio thread may be here, and listeners
    // show things on screen.
    if (isMessageThread())
        callListeners();
    else
        notificationPending.store (true, std::memory_order_release);
}

void PresetManager::noteMessageThread() noexcept
{
    messageThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
}

bool PresetManager::isMessageThread() const noexcept
{
    const auto id = messageThreadId.load (std::memory_order_acquire);
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

void PresetManager::callListeners()
{
    const juce::ScopedLock sl (listenerLock);

    // A listener may add or remove listeners from its callback; one removed meanwhile is skipped.
    const auto snapshot = listeners;
    for (auto* listener : snapshot)
        if (listener != nullptr && listeners.contains (listener))
            listener->presetChanged();
}

void PresetManager::timerCallback()
{
    noteMessageThread();

    if (notificationPending.exchange (false, std::memory_order_acq_rel))
        callListeners();
}
