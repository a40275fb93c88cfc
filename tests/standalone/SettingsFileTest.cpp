#include "standalone/SettingsFile.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace
{
// What the Standalone keeps: the device set-up as XML (as the framework stores it), the processor's
// state in base64, the input's mute and the window's position. `stateBytes` sets the size of the
// state.
void fill (juce::PropertySet& settings, int variant, size_t stateBytes = 900)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "Four-input card " + juce::String (variant));
    setup.setAttribute ("audioInputDeviceName", "Four-input card " + juce::String (variant));
    setup.setAttribute ("audioDeviceRate", 48000.0);
    setup.setAttribute ("audioDeviceBufferSize", 512);
    setup.setAttribute ("audioDeviceInChans", "1111");
    setup.setAttribute ("audioDeviceOutChans", "11");
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "a \"quoted\" <midi> & port");
    settings.setValue ("audioSetup", &setup);

    juce::MemoryBlock state;
    juce::Random random (variant);
    for (size_t i = 0; i < stateBytes; ++i)
    {
        const auto byte = (char) random.nextInt (256);
        state.append (&byte, 1);
    }
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("windowX", 120 + variant);
    settings.setValue ("windowY", 80 + variant);
}

// glibc fills every block it frees with this byte while the object lives, so that a read of freed
// memory returns the fill instead of the old bytes, with or without a sanitizer.
class ScopedFreedMemoryFill
{
public:
    ScopedFreedMemoryFill() { mallopt (M_PERTURB, 0x5a); }
    ~ScopedFreedMemoryFill() { mallopt (M_PERTURB, 0); }
};

juce::File settingsIn (const TestHome& home) { return home.folder.getChildFile (".config/app.settings"); }
} // namespace

TEST (SettingsFile, WritesWhatTheFrameworksSettingsFileWritesAndReadsItBack)
{
    // A realistic file (over 1 KB) and one with a 100 KB state: a large string's freed block is
    // reused or returned at once, so a save that read its text after freeing it writes garbage.
    for (const size_t stateBytes : {900u, 75'000u})
    {
        SCOPED_TRACE ("state of " + std::to_string (stateBytes) + " bytes");
        TestHome home;
        const auto ours = home.folder.getChildFile (".config/ours.settings");
        const auto theirs = home.folder.getChildFile (".config/theirs.settings");

        {
            ScopedFreedMemoryFill fill_;
            SettingsFile settings (ours);
            fill (settings, 1, stateBytes);
            ASSERT_TRUE (settings.saveIfNeeded());
            fill (settings, 2, stateBytes);
        } // the change is saved on destruction, as at quit

        juce::PropertiesFile::Options options;
        juce::PropertiesFile framework (theirs, options);
        fill (framework, 2, stateBytes);
        ASSERT_TRUE (framework.save());

        // Byte for byte the framework's file, so settings saved before still load and the other way round.
        const auto written = FolderEntries::contentsOf (ours);
        EXPECT_GT (written.size(), stateBytes);
        EXPECT_TRUE (written == FolderEntries::contentsOf (theirs)) << written.substr (0, 200);

        SettingsFile reread (ours);
        EXPECT_EQ (reread.getAllProperties(), framework.getAllProperties());
        EXPECT_EQ (SettingsFile (theirs).getAllProperties(), framework.getAllProperties());
    }
}

TEST (SettingsFile, ReadsFilesOfEarlierVersionsAsTheFrameworkDoes)
{
    TestHome home;
    const auto file = settingsIn (home);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // As the framework's own settings file wrote them: indented, a header, the device's set-up as a
    // child element with a child of its own, a value in an attribute.
    ASSERT_TRUE (file.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Card &amp; &quot;Co&quot;" audioInputDeviceName="Card"
                 audioDeviceRate="44100.0" audioDeviceBufferSize="256" audioDeviceInChans="11">
      <MIDIINPUT identifier="x"/>
    </DEVICESETUP>
  </VALUE>
  <VALUE name="filterState" val="VC0AAQAAAAAAAA=="/>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="" val="nameless"/>
  <VALUE name="windowX" val="12"/>
</PROPERTIES>
)"));

    juce::PropertiesFile::Options options;
    juce::PropertiesFile framework (file, options);
    SettingsFile ours (file);

    EXPECT_EQ (ours.getAllProperties(), framework.getAllProperties());
    EXPECT_EQ (ours.getAllProperties().size(), 4);
    ASSERT_NE (ours.getXmlValue ("audioSetup"), nullptr);
    EXPECT_EQ (ours.getXmlValue ("audioSetup")->getStringAttribute ("audioOutputDeviceName"), "Card & \"Co\"");
}

TEST (SettingsFile, AFileThatIsRefusedGivesTheDefaultsAndTheAppStillSaves)
{
    const auto nested = [] (int depth, const char* open, const char* close)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
    const std::string good = "<VALUE name=\"windowX\" val=\"12\"/>";

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"nested 200,000 deep", header + "<VALUE name=\"audioSetup\">" + nested (200'000, "<a>", "</a>") + "</VALUE>"
                                    + good + "</PROPERTIES>"},
        {"cut short", header + good},
        {"not UTF-8", header + "<VALUE name=\"x\" val=\"\xe0\x80\"/>" + good + "</PROPERTIES>"},
        {"over the size limit",
         header + "<VALUE name=\"x\" val=\"" + std::string (1100 * 1024, 'a') + "\"/>" + good + "</PROPERTIES>"},
        {"another root", "<SETTINGS>" + good + "</SETTINGS>"},
        {"empty", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestHome home;
        const auto file = settingsIn (home);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (FolderEntries::writeBytes (file.getFullPathName().toStdString(), c.text));

        SettingsFile settings (file);
        EXPECT_EQ (settings.getAllProperties().size(), 0);

        fill (settings, 1);
        EXPECT_TRUE (settings.saveIfNeeded()) << "a damaged file gives way to good settings";
        EXPECT_EQ (SettingsFile (file).getAllProperties(), settings.getAllProperties());
    }
}

TEST (SettingsFile, AValueThatIsXmlReachesTheFrameworkOnlyAsATreeThatWasReadSafely)
{
    TestHome home;
    const auto file = settingsIn (home);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // XML held escaped in an attribute: the framework would parse it again, recursively, when the
    // device's set-up is read or the settings are saved.
    std::string deep, deepXml;
    for (int i = 0; i < 100'000; ++i)
    {
        deep += "&lt;a&gt;";
        deepXml += "<a>";
    }
    const std::string text = "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + deep
                             + "\"/><VALUE name=\"midiSetup\" val=\" &lt;DEVICESETUP a=&quot;1&quot;/&gt;\"/>"
                               "<VALUE name=\"windowX\" val=\"12\"/></PROPERTIES>";
    ASSERT_TRUE (FolderEntries::writeBytes (file.getFullPathName().toStdString(), text));

    SettingsFile settings (file, 0);
    EXPECT_FALSE (settings.containsKey ("audioSetup"));
    EXPECT_EQ (settings.getValue ("midiSetup"), "<DEVICESETUP a=\"1\"/>");
    EXPECT_EQ (settings.getIntValue ("windowX"), 12);

    // A value set later that is XML too deep to read back is written as a plain value, and dropped
    // when read again.
    settings.setValue ("other", juce::String (deepXml.c_str()));
    EXPECT_TRUE (settings.saveIfNeeded());
    SettingsFile reread (file);
    EXPECT_FALSE (reread.containsKey ("other"));
    EXPECT_EQ (reread.getValue ("midiSetup"), "<DEVICESETUP a=\"1\"/>");
}

TEST (SettingsFile, OnlyARegularFileOrALinkGivesWayToTheSettings)
{
    using FolderEntries::Kind;
    struct Case
    {
        Kind kind;
        bool replaced;
    };
    const Case cases[] = {{Kind::fifo, false},
                          {Kind::folder, false},
                          {Kind::linkToFile, true},
                          {Kind::danglingLink, true},
                          {Kind::linkToZero, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.kind);
        TestHome home;
        const auto folder = home.folder.getChildFile (".config");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (FolderEntries::make (folder, "app.settings", c.kind, "the link's target"));
        const auto typeBefore = FolderEntries::typeOf (folder, "app.settings");

        // Reading never blocks on a FIFO nor runs on through a device.
        SettingsFile settings (folder.getChildFile ("app.settings"), 0);
        EXPECT_EQ (settings.getAllProperties().size(), 0);

        fill (settings, 1);
        EXPECT_EQ (settings.saveIfNeeded(), c.replaced);

        if (c.replaced)
        {
            EXPECT_EQ (FolderEntries::typeOf (folder, "app.settings"), (mode_t) S_IFREG);
            EXPECT_EQ (SettingsFile (folder.getChildFile ("app.settings")).getAllProperties(),
                       settings.getAllProperties());
            if (c.kind == Kind::linkToFile)
            {
                EXPECT_EQ (FolderEntries::contentsOf (folder.getSiblingFile ("app.settings.target")),
                           "the link's target")
                    << "a link is replaced, never written through";
            }
        }
        else
        {
            EXPECT_EQ (FolderEntries::typeOf (folder, "app.settings"), typeBefore);
            EXPECT_EQ (FolderEntries::namesIn (folder), std::vector<std::string> ({"app.settings"}))
                << "no temporary file is left";
        }

        FolderEntries::remove (folder, "app.settings");
    }
}

TEST (SettingsFile, ASaveCutShortLeavesTheOldSettingsAndIsTriedAgain)
{
    TestHome home;
    const auto file = settingsIn (home);

    {
        SettingsFile settings (file);
        fill (settings, 1);
    }
    const auto good = FolderEntries::contentsOf (file);
    ASSERT_GT (good.size(), 1024u);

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
