/*
 * Tests the UntrustedFiles helpers that take bytes, paths and files from outside the program. They
 * cover UTF-8 checking and display, absolute-path and TMPDIR checks, bounded reads of regular
 * files, all-or-nothing replacement, which entries may be replaced, and how the application-data
 * folder is found. Most tests hold their cases in a table and create real folder entries of each
 * Kind under a TestHome. They then compare each helper's answer with the expected one, and failure
 * messages carry the input as hex.
 */
#include "io/UntrustedFiles.h"

#include "support/FolderEntries.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using FolderEntries::Kind;

// Failure messages print the input as hex, because many cases hold malformed UTF-8 that would
// garble or cut off the output if streamed as text.
std::string hex (const std::string& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString();
}

} // namespace

TEST (UntrustedFiles, TextFromOutsideBecomesAStringOnlyWhenWellFormed)
{
    // Each case pairs raw bytes with the answer the well-formedness check must give and the exact
    // UTF-8 that displayString must produce. For malformed input that expected text fixes how many
    // substitute sequences each case yields, so one bad lead byte and a bad four-byte run give
    // different counts.
    const struct
    {
        std::string bytes;
        bool wellFormed;
        const char* shown; // UTF-8 of what displayString gives
    } cases[] = {
        {"", true, ""},
        {"plain /path", true, "plain /path"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", true, "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"},
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", true, "\xef\xbf\xbf\xf4\x8f\xbf\xbf"}, // the last code points
        {"\xe0", false, "\xef\xbf\xbd"},
        {"a\xe0.tarnvikpreset", false, "a\xef\xbf\xbd.tarnvikpreset"},
        {"B\xe4sse", false, "B\xef\xbf\xbdsse"},
        {"\x80", false, "\xef\xbf\xbd"},
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                 // overlong
        {"\xe0\x80\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // overlong
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // surrogate
        {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\xc3\xe3\xe3", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc3", false, "\xef\xbf\xbd"},
        {"\xf0\x9f\x8e", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xfe\xff", false, "\xef\xbf\xbd\xef\xbf\xbd"},
    };

    for (const auto& c : cases)
    {
        // The length-taking check and checkedString must agree on every case. checkedString yields
        // a value only for well-formed input, and then it gives back the input bytes unchanged.
        EXPECT_EQ (UntrustedFiles::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << hex (c.bytes);
        // c_str() hands over a NUL-terminated pointer, so checkedString and displayString find the
        // length themselves. No case holds an embedded NUL, so the length they find is the whole
        // input.
        const auto checked = UntrustedFiles::checkedString (c.bytes.c_str());
        EXPECT_EQ (checked.has_value(), c.wellFormed) << hex (c.bytes);
        if (checked.has_value())
        {
            EXPECT_EQ (checked->toStdString(), c.bytes);
        }

        const auto shown = UntrustedFiles::displayString (c.bytes.c_str());
        EXPECT_EQ (shown.toStdString(), c.shown) << hex (c.bytes);
        // The byte count is checked apart from the text, against strlen of the expected UTF-8, so
        // the stored string holds exactly those bytes and no more.
        EXPECT_EQ (shown.getNumBytesAsUTF8(), std::strlen (c.shown)) << hex (c.bytes);
    }

    // A null pointer is refused by checkedString, while displayString turns it into an empty
    // string rather than failing.
    EXPECT_FALSE (UntrustedFiles::checkedString (nullptr).has_value());
    EXPECT_TRUE (UntrustedFiles::displayString (nullptr).isEmpty());
}

TEST (UntrustedFiles, PathsFromOutsideMustBeAbsoluteAndWellFormed)
{
    // In these cases a path comes back only when the input is non-null, non-empty, starts with '/'
    // and is well-formed UTF-8. A leading tilde is not expanded, so "~" and "~/x" are refused like
    // any relative path.
    const struct
    {
        const char* path;
        const char* expected; // null: no path
    } cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"relative/home", nullptr},
        {"~", nullptr},
        {"~/x", nullptr},
        {"/\xe0", nullptr},
        {"/home/B\xe4sse", nullptr},
        {"/", "/"},
        {"/home/u", "/home/u"},
        {"/home/B\xc3\xa4sse", "/home/B\xc3\xa4sse"},
    };

    for (const auto& c : cases)
    {
        const auto path = UntrustedFiles::absolutePath (c.path);
        // A null path cannot go through hex, so the failure message shows it as a word instead.
        const auto what = c.path != nullptr ? hex (c.path) : "(null)";
        ASSERT_EQ (path.has_value(), c.expected != nullptr) << what;
        if (path.has_value())
        {
            // The expected File is built from the UTF-8 text through CharPointer_UTF8, so a
            // multi-byte name compares equal to the path absolutePath returns.
            EXPECT_EQ (*path, juce::File (juce::CharPointer_UTF8 (c.expected))) << what;
        }
    }

    // An absent, empty, relative or malformed TMPDIR all give /tmp. The ScopedEnvironment lives
    // only for one pass of the loop, so each value is tried on its own.
    for (const char* tmpdir : {(const char*) nullptr, "", "relative", "/tmp/\xe0"})
    {
        ScopedEnvironment env ("TMPDIR", tmpdir);
        EXPECT_EQ (UntrustedFiles::temporaryFolder(), juce::File ("/tmp")) << (tmpdir != nullptr ? hex (tmpdir) : "");
    }

    // Only an absolute, well-formed TMPDIR is used as it stands.
    ScopedEnvironment env ("TMPDIR", "/var/tmp/x");
    EXPECT_EQ (UntrustedFiles::temporaryFolder(), juce::File ("/var/tmp/x"));
}

TEST (UntrustedFiles, ReadsRegularFilesUpToTheLimitAndNothingElse)
{
    TestHome home;
    const auto folder = home.folder.getChildFile ("entries");
    ASSERT_TRUE (folder.createDirectory());
    // The bound is inclusive: a file of exactly 16 bytes is read, and one of 17 bytes is refused.
    constexpr size_t limit = 16;

    const struct
    {
        const char* name;
        Kind kind;
        std::string content;
        bool read;
    } cases[] = {
        {"empty", Kind::file, "", true},
        {"at the limit", Kind::file, std::string (limit, 'x'), true},
        {"one byte over", Kind::file, std::string (limit + 1, 'x'), false},
        {"linked", Kind::linkToFile, "<PARAMETERS/>", true},
        {"fifo", Kind::fifo, "", false},
        {"zero", Kind::linkToZero, "", false},
        {"urandom", Kind::linkToRandom, "", false},
        {"folder", Kind::folder, "", false},
        {"dangling", Kind::danglingLink, "", false},
    };

    // Each entry gets its own name in the same folder and is read with the same limit. A link to a
    // regular file is followed, while a FIFO, a device link, a folder or a dangling link yields no
    // contents.
    for (const auto& c : cases)
    {
        ASSERT_TRUE (FolderEntries::make (folder, c.name, c.kind, c.content)) << c.name;
        const auto contents = UntrustedFiles::readRegularFile (folder.getChildFile (c.name), limit);
        ASSERT_EQ (contents.has_value(), c.read) << c.name;
        if (contents.has_value())
        {
            EXPECT_EQ (contents->toString().toStdString(), c.content) << c.name;
        }
    }

    // A missing file and /dev/null give no value at all. This differs from the empty regular file
    // above, which reads as an empty block.
    EXPECT_FALSE (UntrustedFiles::readRegularFile (folder.getChildFile ("missing"), limit).has_value());
    EXPECT_FALSE (UntrustedFiles::readRegularFile (juce::File ("/dev/null"), limit).has_value());

    // A FIFO with a writer on the other end is no file either, and holds nothing back.
    const auto fifo = FolderEntries::pathOf (folder, "fifo");
    // The test holds the FIFO's writer end itself, so 13 bytes are waiting in it when
    // readRegularFile looks. It must still refuse the FIFO, and O_NONBLOCK keeps this open call
    // from waiting.
    const int writer = ::open (fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (writer, 0);
    ASSERT_EQ (::write (writer, "<PARAMETERS/>", 13), 13);
    EXPECT_FALSE (UntrustedFiles::readRegularFile (folder.getChildFile ("fifo"), limit).has_value());
    ::close (writer);
}

TEST (UntrustedFiles, ReplacingAFileIsAllOrNothing)
{
    TestHome home;
    const auto folder = home.folder.getChildFile ("replace");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Good.tarnvikpreset");
    const std::string good (580, 'g'), next (2000, 'n');
    ASSERT_TRUE (FolderEntries::writeBytes (FolderEntries::pathOf (folder, "Good.tarnvikpreset"), good));

    // Cut short by a file size limit, as a quota or a nearly full disk cuts it: the write returns
    // short, the next one fails.
    {
        // The new contents are 2000 bytes, far past the 256-byte cap. So replacing fails, both for
        // the existing target and for a name that does not exist yet.
        ScopedFileSizeLimit limit (256);
        EXPECT_FALSE (UntrustedFiles::replaceFileContents (target, next.data(), next.size()));
        EXPECT_FALSE (UntrustedFiles::replaceFileContents (folder.getChildFile ("New"), next.data(), next.size()));
    }
    // After both failures the old 580 bytes are intact, and the folder lists only the original
    // name. No temporary file and no "New" entry are left behind.
    EXPECT_EQ (FolderEntries::contentsOf (target), good);
    EXPECT_EQ (FolderEntries::namesIn (folder), std::vector<std::string> ({"Good.tarnvikpreset"}));

    ASSERT_TRUE (UntrustedFiles::replaceFileContents (target, next.data(), next.size()));
    EXPECT_EQ (FolderEntries::contentsOf (target), next);
    // Null data with a size of zero empties the file instead of failing.
    ASSERT_TRUE (UntrustedFiles::replaceFileContents (target, nullptr, 0));
    EXPECT_EQ (FolderEntries::contentsOf (target), "");
    // Successful replacements leave no temporary entry behind either.
    EXPECT_EQ (FolderEntries::namesIn (folder), std::vector<std::string> ({"Good.tarnvikpreset"}));

    // The temporary name is short whatever the target's: a name of the file system's 255 bytes saves,
    // one byte more fails and leaves nothing.
    const std::string longest (255, 'a'), tooLong (256, 'b');
    EXPECT_TRUE (UntrustedFiles::replaceFileContents (folder.getChildFile (longest), good.data(), good.size()));
    EXPECT_EQ (FolderEntries::contentsOf (folder.getChildFile (longest)), good);
    EXPECT_FALSE (UntrustedFiles::replaceFileContents (folder.getChildFile (tooLong), good.data(), good.size()));
    // The failed 256-byte name leaves nothing, so only the two names that were saved remain.
    EXPECT_EQ (FolderEntries::namesIn (folder), std::vector<std::string> ({"Good.tarnvikpreset", longest}));

    // A target whose parent folder does not exist makes replaceFileContents return false.
    EXPECT_FALSE (
        UntrustedFiles::replaceFileContents (folder.getChildFile ("missing/below"), good.data(), good.size()));
}

TEST (UntrustedFiles, OnlyFilesAndLinksMayBeReplaced)
{
    TestHome home;
    const auto folder = home.folder.getChildFile ("entries");
    ASSERT_TRUE (folder.createDirectory());
    // Ordinary files and every kind of symbolic link may be replaced, even a dangling one or one
    // that points to a device. A FIFO or a folder may not.
    const std::pair<Kind, bool> cases[] = {
        {Kind::file, true},         {Kind::linkToFile, true}, {Kind::linkToZero, true},
        {Kind::danglingLink, true}, {Kind::fifo, false},      {Kind::folder, false},
    };

    for (const auto& [kind, replaceable] : cases)
    {
        // The name is built from the Kind's value, so each kind gets its own entry in the one
        // folder.
        const std::string name = "entry" + std::to_string ((int) kind);
        ASSERT_TRUE (FolderEntries::make (folder, name, kind, "x"));
        EXPECT_EQ (UntrustedFiles::mayBeReplaced (folder.getChildFile (name)), replaceable) << (int) kind;
    }

    // A name that does not exist yet in an existing folder may be created.
    EXPECT_TRUE (UntrustedFiles::mayBeReplaced (folder.getChildFile ("missing")));
    // A name that needs entry0 as its parent folder is refused, unlike the missing name directly
    // in the folder.
    EXPECT_FALSE (UntrustedFiles::mayBeReplaced (folder.getChildFile ("entry0/below")));
}

// The framework reads ~/.config/user-dirs.dirs for the application-data folder: as it stands, a
// FIFO there would block it, a link to a device would never end, and malformed text would overrun.
TEST (UntrustedFiles, ApplicationDataFolderReadsUserDirsOnlyWhenSafe)
{
    const struct
    {
        const char* what;
        Kind kind;
        std::string content;
        const char* expected; // below the home folder
    } cases[] = {
        {"a well-formed file", Kind::file, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", ".config"},
        {"a file that names the folder", Kind::file, "XDG_CONFIG_HOME=\"$HOME/elsewhere\"\n", "elsewhere"},
        {"a link to such a file", Kind::linkToFile, "XDG_CONFIG_HOME=\"$HOME/elsewhere\"\n", "elsewhere"},
        {"malformed UTF-8", Kind::file, "XDG_CONFIG_HOME=\"$HOME/elsewhere\xf0\xc3\xe3\xe3\"\n", ".config"},
        {"a FIFO", Kind::fifo, "", ".config"},
        {"a link to /dev/zero", Kind::linkToZero, "", ".config"},
    };

    // Each case gets a fresh home with both .config and elsewhere already made, so only the kind
    // and text of user-dirs.dirs differ. A file that sets XDG_CONFIG_HOME moves the folder,
    // directly or through a link. Other text, malformed UTF-8, a FIFO or a link to /dev/zero leave
    // it at .config.
    for (const auto& c : cases)
    {
        TestHome home;
        const auto config = home.folder.getChildFile (".config");
        ASSERT_TRUE (config.createDirectory());
        ASSERT_TRUE (home.folder.getChildFile ("elsewhere").createDirectory());
        ASSERT_TRUE (FolderEntries::make (config, "user-dirs.dirs", c.kind, c.content)) << c.what;

        EXPECT_EQ (UntrustedFiles::applicationDataFolder (home.folder), home.folder.getChildFile (c.expected))
            << c.what;
    }

    // With no user-dirs.dirs at all, the folder is .config below the home folder.
    TestHome home;
    EXPECT_EQ (UntrustedFiles::applicationDataFolder (home.folder), home.folder.getChildFile (".config"));
}
