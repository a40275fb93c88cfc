/*
 * Checks the built VST3 plug-in from the host side: the scan result, the raw factory class records
 * read by loading the binary directly, and then, on instances made through the fixture, the
 * parameters, buses, latency and state round trip. ModuleFactory loads the module and runs its
 * entry points in order (load, ModuleEntry, GetPluginFactory) and undoes them in reverse when it
 * goes out of scope. The class-ID test compares the factory's bytes with a layout that
 * expectedClassId builds for the platform. The other tests each take fresh instances from
 * createInstance and share no state.
 */
#include "HostFixture.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <dlfcn.h>

using namespace host;

// The bundle is asserted first so that a failed build reports its path rather than an empty scan;
// exactly one type must come back.
TEST (HostScan, FindsOneEffectWithItsIdentity)
{
    ASSERT_TRUE (bundleFile().isDirectory()) << bundleFile().getFullPathName();
    const auto& types = scannedTypes();
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Tarnvik Orvane");
    EXPECT_EQ (d.manufacturerName, "Tarnvik");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    // Only containment is checked, so the order and separators of the category text do not matter.
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Dynamics")) << d.category;
}

namespace
{
using GetFactoryProc = Steinberg::IPluginFactory* (*) ();

// Either pointer stays nullptr when its step fails (no file, no entry point), and the test asserts
// both before using the factory.
struct ModuleFactory
{
    ModuleFactory()
    {
        // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than
        // partway through a test; RTLD_LOCAL keeps the module's symbols out of later lookups.
        handle = dlopen (TVN_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // The result of ModuleEntry is ignored; a module without it is still asked for its
        // factory.
        if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")))
            entry (handle);
        if (auto* get = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    ~ModuleFactory()
    {
        // The factory is released before ModuleExit and dlclose, because its code lives in the
        // module being unloaded.
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

// Copies the 16 bytes of the ID into a vector, so a mismatch is reported byte by byte.
std::vector<unsigned char> bytesOf (const Steinberg::TUID id)
{
    return {reinterpret_cast<const unsigned char*> (id), reinterpret_cast<const unsigned char*> (id) + 16};
}

// The four words of a class ID are the framework's fixed first word, a word naming the class, and
// the manufacturer and plug-in codes. Windows hosts receive the first two words in the COM layout
// (01 EF CD AB 82 91 EB FA ...); elsewhere the VST3 SDK stores every word most significant byte
// first. The codes read in order either way.
std::vector<unsigned char> expectedClassId (uint32_t word1, uint32_t word2)
{
    std::vector<unsigned char> bytes;
#if COM_COMPATIBLE
    // In COM order the first word comes least significant byte first, so 0x11223344 gives 44 33 22
    // 11. The second word uses shifts 16, 24, 0, 8, so 0xAABBCCDD gives BB AA DD CC.
    for (int i = 0; i < 4; ++i)
        bytes.push_back (static_cast<unsigned char> (word1 >> (8 * i)));
    for (int shift : {16, 24, 0, 8})
        bytes.push_back (static_cast<unsigned char> (word2 >> shift));
#else
    // Most significant byte first, so 0x11223344 gives 11 22 33 44.
    for (auto word : {word1, word2})
        for (int i = 3; i >= 0; --i)
            bytes.push_back (static_cast<unsigned char> (word >> (8 * i)));
#endif
    // The eight characters fill bytes 8 to 15 in both layouts.
    for (char c : std::string ("TRVKOrVn"))
        bytes.push_back (static_cast<unsigned char> (c));
    return bytes;
}
} // namespace

TEST (HostFactory, ClassRecordsReadFromTheModule)
{
    ModuleFactory module;
    // dlerror supplies the loader's reason when dlopen returned nullptr.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Tarnvik");
    // The flags must equal kUnicode exactly, so any other flag bit fails the check.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, which the release at the end of the test
    // balances.
    ASSERT_EQ (module.factory->queryInterface (INLINE_UID_OF (Steinberg::IPluginFactory2),
                                               reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    // JUCE 8.0.6 always lists its "Plugin Compatibility Class" after the two classes of the
    // plug-in; it is tolerated as a third entry and nothing else.
    const auto count = factory2->countClasses();
    ASSERT_GE (count, 2);
    ASSERT_LE (count, 3);

    struct Expected
    {
        const char* category;
        std::vector<unsigned char> id;
    };
    // Index 0 must be the audio module and index 1 the controller; both IDs share the first word
    // and differ in the second.
    const Expected expected[] = {
        {"Audio Module Class", expectedClassId (0xABCDEF01, 0x9182FAEB)},
        {"Component Controller Class", expectedClassId (0xABCDEF01, 0x1234ABCD)},
    };

    // Only the plug-in's own two classes are checked field by field.
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        EXPECT_STREQ (c.category, expected[i].category);
        EXPECT_EQ (bytesOf (c.cid), expected[i].id) << "class " << i;
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_STREQ (c.name, "Tarnvik Orvane");
        EXPECT_STREQ (c.subCategories, "Fx|Dynamics");
        EXPECT_STREQ (c.vendor, "Tarnvik");
        EXPECT_STREQ (c.version, "1.0.1");
        EXPECT_EQ (c.classFlags, 0u);
        // The SDK version text is that of the VST3 SDK bundled with JUCE 8.0.6.
        EXPECT_STREQ (c.sdkVersion, kVstVersionString);
    }

    // For the tolerated third entry, only the category is checked.
    if (count == 3)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (2, &c), Steinberg::kResultOk);
        EXPECT_STREQ (c.category, "Plugin Compatibility Class");
    }

    // A class ID that the factory does not know creates nothing.
    Steinberg::TUID unknown = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Preset to nullptr so the check below shows createInstance left it unset on failure.
    void* object = nullptr;
    EXPECT_NE (module.factory->createInstance (unknown, INLINE_UID_OF (Steinberg::FUnknown), &object),
               Steinberg::kResultOk);
    EXPECT_EQ (object, nullptr);

    // This balances queryInterface; the factory pointer itself is released by ModuleFactory's
    // destructor.
    factory2->release();
}

// Eleven layout parameters plus the wrapper's bypass make twelve.
TEST (HostParameters, TwelveWithNamesDefaultsAndTexts)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    struct Row
    {
        const char* name;
        float normalisedDefault;
        const char* defaultText;
    };
    // Layout order, then the wrapper's own bypass parameter.
    const Row rows[] = {
        {"Sensitivity", 0.5f, "-50.0 dBFS"}, {"Depth", 0.8165f, "24.0 dB"},           {"Attack", 0.4985f, "5.0 ms"},
        {"Release", 0.3832f, "100 ms"},      {"Auto Sensitivity", 0.0f, nullptr},     {"Auto Release", 0.0f, nullptr},
        {"Active Range Low", 0.0f, "20 Hz"}, {"Active Range High", 1.0f, "20.0 kHz"}, {"Mix", 1.0f, "100 %"},
        {"Sidechain Mode", 0.0f, "Stereo"},  {"Output Gain", 0.5f, "0.0 dB"},
    };

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 12);
    for (int i = 0; i < 11; ++i)
    {
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), rows[i].name);
        // The tolerance of 1e-3 covers defaults rounded to four places, such as 0.8165. The
        // current value must equal the default on a fresh instance.
        EXPECT_NEAR (p->getDefaultValue(), rows[i].normalisedDefault, 1.0e-3f) << rows[i].name;
        EXPECT_NEAR (p->getValue(), rows[i].normalisedDefault, 1.0e-3f) << rows[i].name;
        EXPECT_TRUE (p->isAutomatable()) << rows[i].name;
        // The two toggles carry nullptr text and are not checked as text.
        if (rows[i].defaultText != nullptr)
        {
            EXPECT_EQ (p->getText (rows[i].normalisedDefault, 100), rows[i].defaultText) << rows[i].name;
        }
    }
    // The ranges are skewed: Depth reads 24.0 dB at 0.8165 but only 9.0 dB at the midpoint, and
    // Active Range Low shows 1.3 kHz at 0.5.
    EXPECT_EQ (params[1]->getText (0.5f, 100), "9.0 dB");
    EXPECT_EQ (params[6]->getText (0.5f, 100), "1.3 kHz");
    EXPECT_EQ (params[9]->getText (1.0f, 100), "Side");
    EXPECT_EQ (params[10]->getText (1.0f, 100), "+24.0 dB");
    // The bypass parameter comes last and is matched by name, ignoring case.
    EXPECT_TRUE (params[11]->getName (100).containsIgnoreCase ("bypass")) << params[11]->getName (100);
}

TEST (HostBuses, StereoMainOptionalStereoSidechain)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 2);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    // The sidechain bus exists but starts disabled.
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());

    EXPECT_TRUE (enableStereoSidechain (*plugin));
    EXPECT_TRUE (plugin->getBus (true, 1)->isEnabled());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 1), juce::AudioChannelSet::stereo());

    struct Case
    {
        juce::AudioChannelSet main, sidechain;
    };
    // Each case starts from the enabled stereo/stereo layout and changes only the main pair and
    // the sidechain; both must be refused.
    for (const auto& c : {Case{juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()},
                          Case{juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled()}})
    {
        // The current layout is copied so that buses not set below keep their values.
        auto layout = plugin->getBusesLayout();
        layout.inputBuses.getReference (0) = c.main;
        layout.outputBuses.getReference (0) = c.main;
        layout.inputBuses.getReference (1) = c.sidechain;
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout))
            << c.main.getDescription() << " / " << c.sidechain.getDescription();
    }
}

TEST (HostLatency, ReportedAfterPrepare)
{
    auto plugin = createInstance();
    ASSERT_NE (plugin, nullptr);

    // The latency must be 1024 samples at every rate; each prepare is paired with releaseResources
    // before the next rate.
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        plugin->prepareToPlay (rate, 256);
        EXPECT_EQ (plugin->getLatencySamples(), 1024) << rate;
        plugin->releaseResources();
    }
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

// Parameter 0 (Sensitivity) is moved off its default, so the saved state differs from a fresh
// instance's.
TEST (HostState, BytesRoundTripIntoAFreshInstance)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    first->getParameters()[0]->setValueNotifyingHost (0.25f);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    juce::MemoryBlock again;
    second->getStateInformation (again);
    // Comparing the whole blocks also catches anything the wrapper adds beyond the parameter
    // values.
    EXPECT_EQ (saved, again);
}
