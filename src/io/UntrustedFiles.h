#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Names and bytes that come from the file system and the environment. The framework's string code
// trusts its UTF-8: a name that is not well-formed (a lone byte E0, say) is sized and copied
// inconsistently, and the copy writes past the end of its buffer. So such bytes become a
// juce::String only here, after a check. And a name that looks like a preset may be a FIFO, which
// blocks whoever opens it for reading, or a device, which never ends: what is read here is read
// from regular files only, and never more than a limit.
namespace UntrustedFiles
{
// Well-formed UTF-8: no stray continuation bytes, no truncated, overlong or surrogate sequences,
// nothing above U+10FFFF. NUL bytes count as well-formed; callers that hold NUL-terminated text
// never see one. The framework's own check (CharPointer_UTF8::isValidString) never looks at the
// continuation bytes one by one, so it passes sequences such as F0 C3 E3 E3 that its string code
// then sizes and copies inconsistently.
bool isWellFormedUtf8 (const char* bytes, size_t numBytes) noexcept;

// NUL-terminated text from outside, as a string: nothing when it is null or not well-formed.
std::optional<juce::String> checkedString (const char* text);

// For showing only (logs, symbol names): every byte that is not part of a well-formed sequence
// becomes U+FFFD. Null gives an empty string.
juce::String displayString (const char* text);

// An absolute, well-formed path from outside (HOME, TMPDIR, the password database): nothing when
// it is null, empty, relative or not well-formed, which callers treat as no path at all.
std::optional<juce::File> absolutePath (const char* path);

// $TMPDIR when absolutePath takes it, else /tmp. The framework's own takes TMPDIR as it stands.
juce::File temporaryFolder();

// The application-data folder below `home` (which must be the home that $HOME names): the
// framework's answer (~/.config, unless ~/.config/user-dirs.dirs names an XDG_CONFIG_HOME) when
// that file is missing or a well-formed regular file the framework can read safely, else
// home/.config.
juce::File applicationDataFolder (const juce::File& home);

// The regular files directly inside `folder` (symbolic links followed) whose names end with
// `suffix`, compared byte for byte. Names that are not well-formed UTF-8 are left out: no string
// can name them, so no entry could load, replace or delete them; they stay on disk untouched.
// FIFOs, devices, sockets, folders and dangling links are left out too.
std::vector<juce::File> listRegularFiles (const juce::File& folder, const char* suffix);

// The whole contents of `file` when it is a regular file (symbolic links followed) of at most
// `maxBytes`. The type is taken from the descriptor that is read, so a name swapped for a FIFO or a
// device after it was listed is refused too; opening never blocks. A file that grows past the
// limit while it is read is refused.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes);

// True when nothing has this name, or a regular file or a symbolic link has it: an entry that a new
// file may take the place of (a link is replaced, never written through). A FIFO, a device, a
// socket or a folder is not.
bool mayBeReplaced (const juce::File& file);

// Replaces `file` with `numBytes` of `data`, all or nothing: the data goes to a hidden temporary file
// of its own in the same folder (a short name of fixed length, created exclusively), every write and
// the close are checked, the file is flushed to the disk and only then renamed over `file`. On any
// failure the temporary file is removed and `file` stays as it was, byte for byte.
bool replaceFileContents (const juce::File& file, const void* data, size_t numBytes);
} // namespace UntrustedFiles
