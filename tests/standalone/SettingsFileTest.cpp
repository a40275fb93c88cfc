#include "standalone/SettingsFile.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace
{
// What the Standalone keeps: the device set-up and the processor's state as XML, a plain value.
void fill (juce::PropertySet& settings, int variant)
{
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioInputDeviceName=\"card "
                                         + juce::String (variant) + "\" audioDeviceInChans=\"1111\"/>");
    settings.setValue ("filterState", juce::String::repeatedString ("0123456789abcdef", 40 + variant));
    settings.setValue ("windowX", 120 + variant);
}
} // namespace

TEST (SettingsFile, WritesAndReadsTheFrameworksSettingsFormat)
{
    TestHome home;
    const auto ours = home.folder.getChildFile (".config/ours.settings");
    const auto theirs = home.folder.getChildFile (".config/theirs.settings");

    {
        SettingsFile settings (ours);
        fill (settings, 1);
    } // saved on destruction

    juce::PropertiesFile::Options options;
    juce::PropertiesFile framework (theirs, options);
    fill (framework, 1);
    ASSERT_TRUE (framework.save());

    // Byte for byte the framework's file, so settings saved before still load and the other way round.
    EXPECT_EQ (FolderEntries::contentsOf (ours), FolderEntries::contentsOf (theirs));

    SettingsFile reread (theirs);
    EXPECT_EQ (reread.getAllProperties(), framework.getAllProperties());
}

TEST (SettingsFile, ASaveCutShortLeavesTheOldSettingsAndIsTriedAgain)
{
    TestHome home;
    const auto file = home.folder.getChildFile (".config/app.settings");

    {
        SettingsFile settings (file);
        fill (settings, 1);
    }
    const auto good = FolderEntries::contentsOf (file);
    ASSERT_GT (good.size(), 512u);

    SettingsFile settings (file, 0);
    {
        ScopedFileSizeLimit limit (256);
        fill (settings, 2); // each change tries a save at once, and each fails
        EXPECT_FALSE (settings.saveIfNeeded());
    }

    EXPECT_EQ (FolderEntries::contentsOf (file), good);
    EXPECT_EQ (FolderEntries::namesIn (file.getParentDirectory()), std::vector<std::string> ({"app.settings"}))
        << "no temporary file is left";

    EXPECT_TRUE (settings.saveIfNeeded()) << "with room again, the change is saved";
    EXPECT_EQ (SettingsFile (file).getAllProperties(), settings.getAllProperties());
}
