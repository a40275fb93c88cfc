// Preset names from outside: the names of files in the presets folder (any bytes but '/' and NUL,
// and any kind of entry) and the text typed into "Save Preset".
#include "FuzzTargets.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "io/UntrustedFiles.h"
#include "support/FolderEntries.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace
{
using FolderEntries::Kind;

const std::string presetText = "<PARAMETERS><PARAM id=\"mix\" value=\"12\"/></PARAMETERS>";
const std::string extension = ".tarnvikpreset";

// Room for the extension and for the ".target" of a link's target within a file name's 255 bytes.
constexpr size_t maxStemBytes = 255 - 14 - 7;

constexpr Kind kinds[] = {Kind::file, Kind::linkToFile, Kind::fifo, Kind::linkToZero, Kind::linkToRandom, Kind::folder};
constexpr int numKinds = (int) (sizeof (kinds) / sizeof (kinds[0]));

bool holdsAPreset (Kind kind) { return kind == Kind::file || kind == Kind::linkToFile; }

// Everything in the folder and the targets of links beside it, whatever their names.
void emptyFolder (const juce::File& folder)
{
    std::vector<std::string> names;

    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.emplace_back (entry->d_name);

        ::closedir (dir);
    }

    for (const auto& name : names)
        FolderEntries::remove (folder, name);
}

float mixOf (TarnvikOrvaneProcessor& p) { return p.mixParam->load(); }

// The name a listed file shows: its name without the extension, or the whole name when nothing
// comes before the extension's dot.
std::string shownName (const std::string& stem) { return stem.empty() ? extension : stem; }

// The entry of the folder made from the name, listed and loaded, and swapped for another kind of
// entry between the listing and the load.
void asFileName (TarnvikOrvaneProcessor& p, const juce::File& folder, const std::string& stem, Kind kind, int swapTo)
{
    const auto fileName = stem + extension;

    if (! FolderEntries::make (folder, fileName, kind, presetText))
        FuzzTargets::failInput ("could not make the folder entry");

    auto& manager = p.presetManager;
    manager.refreshUserPresets();

    const bool listable = holdsAPreset (kind) && UntrustedFiles::isWellFormedUtf8 (fileName.data(), fileName.size());
    const auto& list = manager.getUserPresets();

    if (list.size() != (listable ? 1u : 0u))
        FuzzTargets::failInput ("an entry was listed that is no preset, or a preset was not listed");

    if (listable && list[0].name.toStdString() != shownName (stem))
        FuzzTargets::failInput ("a listed name is not the file's name");

    bool loadable = listable;

    if (listable && swapTo < numKinds)
    {
        FolderEntries::remove (folder, fileName);
        if (! FolderEntries::make (folder, fileName, kinds[swapTo], presetText))
            FuzzTargets::failInput ("could not swap the folder entry");
        loadable = holdsAPreset (kinds[swapTo]);
    }

    // Every index the navigator's arrows can reach, and one past the end.
    for (int index = 0; index <= (int) list.size(); ++index)
    {
        FuzzTargets::resetProcessor (p);
        const auto before = FuzzTargets::parameterValues (p);
        const bool applied = manager.loadUserPreset (index);

        if (applied != (loadable && index == 0))
            FuzzTargets::failInput ("a preset entry loaded when it should not, or not when it should");

        if (applied && (mixOf (p) != 12.0f || manager.getCurrentPresetName().toStdString() != shownName (stem)))
            FuzzTargets::failInput ("a loaded entry is not the file's preset");

        if (! applied && FuzzTargets::parameterValues (p) != before)
            FuzzTargets::failInput ("a refused entry changed the parameters");
    }
}

// The name typed into "Save Preset", saved beside the entry made from the same bytes, which it may
// replace only when it is a preset of the same name in some letter case.
void asTypedText (TarnvikOrvaneProcessor& p, const juce::File& folder, const std::string& stem, Kind kind)
{
    auto& manager = p.presetManager;
    const auto entryName = stem + extension;

    // A text editor holds text, not bytes: malformed bytes arrive as replacement characters.
    auto bytes = stem;
    std::replace (bytes.begin(), bytes.end(), '\0', '\x01');
    const auto typed = UntrustedFiles::displayString (bytes.c_str());

    const auto trimmed = typed.trim();
    auto legal = juce::File::createLegalFileName (trimmed);
    // Cut a character at a time to the file system's 255 bytes with the extension. Every such name
    // saves: the temporary file's name is shorter than any.
    while (legal.getNumBytesAsUTF8() + extension.size() > 255)
        legal = legal.dropLastCharacters (1);
    const auto writtenName = (legal + PresetManager::presetFileExtension).toStdString();
    const bool takenByNoFile = writtenName == entryName && (kind == Kind::fifo || kind == Kind::folder);
    const bool mustSave = trimmed.isNotEmpty() && legal.isNotEmpty() && ! takenByNoFile;

    FuzzTargets::resetProcessor (p);
    const auto saved = FuzzTargets::parameterValues (p);
    const auto entryType = FolderEntries::typeOf (folder, entryName);
    manager.saveUserPreset (typed);

    const auto index = manager.getCurrentUserIndex();
    const bool wasSaved = index >= 0;

    if (wasSaved != mustSave)
        FuzzTargets::failInput ("a typed name was saved when it should not, or not when it should");

    if (! wasSaved)
    {
        if (manager.getCurrentFactoryIndex() != 3 || ! manager.isModified())
            FuzzTargets::failInput ("a failed save changed the preset state");
    }
    else
    {
        const auto& entry = manager.getUserPresets()[(size_t) index];

        if (entry.file.getParentDirectory() != folder || entry.file.getFileName().toStdString() != writtenName
            || manager.getCurrentPresetName() != trimmed)
            FuzzTargets::failInput ("a saved preset is not where its name says, or not current");

        if (FolderEntries::typeOf (folder, writtenName) != S_IFREG)
            FuzzTargets::failInput ("a saved preset is not a regular file");

        manager.refreshUserPresets();
        p.apvts.getParameter ("mix")->setValueNotifyingHost (0.0f);
        if (! manager.loadUserPreset (index) || FuzzTargets::parameterValues (p) != saved)
            FuzzTargets::failInput ("a saved preset does not load back");
    }

    // Nothing that is no preset, and no name that no string can hold, is ever removed or replaced.
    const bool keptWhatever =
        ! holdsAPreset (kind) || ! UntrustedFiles::isWellFormedUtf8 (entryName.data(), entryName.size());
    if (keptWhatever && writtenName != entryName && FolderEntries::typeOf (folder, entryName) != entryType)
        FuzzTargets::failInput ("saving removed or replaced an entry that is no preset of that name");
}
} // namespace

namespace FuzzTargets
{
void presetName (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    noteInput (data, size);

    const auto folder = PresetManager::getPresetFolder();
    emptyFolder (folder);

    const int selector = size > 0 ? data[0] : 0;
    const auto kind = kinds[selector % numKinds];
    const int swapTo = (selector / numKinds) % (numKinds + 1);

    std::string stem (reinterpret_cast<const char*> (data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    std::replace (stem.begin(), stem.end(), '/', '_');
    std::replace (stem.begin(), stem.end(), '\0', '_');
    stem.resize (std::min (stem.size(), maxStemBytes));

    asFileName (p, folder, stem, kind, swapTo);
    emptyFolder (folder);

    if (! FolderEntries::make (folder, stem + extension, kind, presetText))
        failInput ("could not make the folder entry");

    asTypedText (p, folder, stem, kind);
    emptyFolder (folder);
}

const std::vector<std::string>& nameSeeds()
{
    // The first byte picks the kind of entry (its value mod 6: file, link to a file, FIFO, link to
    // /dev/zero, link to /dev/urandom, folder) and what it is swapped for after the listing (its
    // value / 6 mod 7: the same six, or no swap).
    const auto seed = [] (int selector, const std::string& name) { return std::string (1, (char) selector) + name; };
    static const std::vector<std::string> list = {
        seed (36, "Bass Pump"),
        seed (36, "   Bass Pump \t"),
        seed (36, "Kick #1: tight"),
        seed (36, "~Pad"),
        seed (36, ".."),
        seed (36, "."),
        seed (36, ""),
        seed (36, "???"),
        seed (36, "\xe0"),
        seed (36, "B\xe4sse"),
        seed (36, "B\xc3\xa4sse"),
        seed (36, "\xf0\xc3\xe3\xe3"),
        seed (36, "\xed\xa0\x80"),
        seed (36, "\xc0\xaf"),
        seed (36, "\xf0\x9f\x8e\xb9 Keys"),
        seed (36, "a/b\\c:d"),
        seed (36, "\x01\x1f\x7f"),
        seed (36, "\xe2\x80\xae\xe2\x80\x8b"),
        seed (36, std::string (200, 'x')),
        seed (36, juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 90).toStdString()),
        seed (37, "Linked"),
        seed (38, "Pipe"),
        seed (39, "Zero"),
        seed (40, "Random"),
        seed (41, "Folder"),
        seed (0, "Swapped to a file"),
        seed (12, "Swapped to a FIFO"),
        seed (18, "Swapped to /dev/zero"),
        seed (30, "Swapped to a folder"),
    };
    return list;
}
} // namespace FuzzTargets
