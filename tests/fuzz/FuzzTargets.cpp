#include "FuzzTargets.h"

#include "plugin/TarnvikOrvaneProcessor.h"
#include "io/UntrustedXml.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
std::array<float, 11> values (TarnvikOrvaneProcessor& p)
{
    const std::array<std::atomic<float>*, 11> raw{p.sensitivityParam,
                                                  p.depthParam,
                                                  p.attackParam,
                                                  p.releaseParam,
                                                  p.autoSensitivityParam,
                                                  p.autoReleaseParam,
                                                  p.activeRangeLowParam,
                                                  p.activeRangeHighParam,
                                                  p.outputGainDbParam,
                                                  p.mixParam,
                                                  p.stereoSidechainModeParam};
    std::array<float, 11> v{};
    for (size_t i = 0; i < raw.size(); ++i)
        v[i] = raw[i]->load();
    return v;
}

juce::MemoryBlock lastInput;

void fail (const char* what)
{
    FuzzTargets::printLastInput();
    std::fprintf (stderr, "fuzz: %s\n", what);
    std::abort();
}

// Every value finite and inside its parameter's range.
void checkValid (TarnvikOrvaneProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto plain = ranged->convertFrom0to1 (ranged->getValue());
            const auto& range = ranged->getNormalisableRange();
            if (! std::isfinite (plain) || plain < range.start || plain > range.end)
                fail ("a parameter left its range");
        }
    }

    for (auto v : values (p))
        if (! std::isfinite (v))
            fail ("a raw value is not finite");
}

std::unique_ptr<TarnvikOrvaneProcessor> sharedProcessor;

// Building a processor installs the crash handler over the sanitizer's and libFuzzer's own signal
// handlers, and the crash handler ends the process with SIGKILL: a fault inside a target would leave
// no report and no crash file. The handlers there before are put back once the processor is built.
constexpr int faultSignals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS};

TarnvikOrvaneProcessor& processor()
{
    if (sharedProcessor == nullptr)
    {
        struct sigaction saved[std::size (faultSignals)];
        for (size_t i = 0; i < std::size (faultSignals); ++i)
            ::sigaction (faultSignals[i], nullptr, &saved[i]);

        sharedProcessor = std::make_unique<TarnvikOrvaneProcessor>();

        for (size_t i = 0; i < std::size (faultSignals); ++i)
            ::sigaction (faultSignals[i], &saved[i], nullptr);
    }
    return *sharedProcessor;
}

void removeText (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeText (*child);
}

// ValueTree::isEquivalentTo, except that binary values are compared here: the framework's own
// comparison hands memcmp the null data of an empty block, which the sanitizer reports.
bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
        || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (name != b.getPropertyName (i))
            return false;

        const auto& x = a.getProperty (name);
        const auto& y = b.getProperty (name);
        const auto* blockX = x.getBinaryData();
        const auto* blockY = y.getBinaryData();

        if (blockX != nullptr || blockY != nullptr)
        {
            if (blockX == nullptr || blockY == nullptr || blockX->getSize() != blockY->getSize()
                || (blockX->getSize() > 0
                    && std::memcmp (blockX->getData(), blockY->getData(), blockX->getSize()) != 0))
                return false;
        }
        else if (x != y)
        {
            return false;
        }
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameTree (a.getChild (i), b.getChild (i)))
            return false;

    return true;
}

// Where the reader takes a text, the framework's parser (which the plug-in no longer gives outside
// text) must read the same tree from it: a difference is a text that the reader reads in a way of
// its own. Its parser recurses, but the reader caps the nesting at 64.
void compareWithFramework (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto ours = UntrustedXml::parseUtf8 (text, size);
    if (! ours.isValid())
        return;

    // The reader takes one byte-order mark, as the framework's file loading took it before its
    // parser saw the text; a second one is the parser's to judge.
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        text += 3, size -= 3;
    size = (std::size_t) (std::find (text, text + size, 0) - text);

    const auto framework = juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    if (framework == nullptr)
        fail ("the reader took a text that the framework's parser refuses");

    removeText (*framework);
    if (! sameTree (ours, juce::ValueTree::fromXml (*framework)))
        fail ("the reader and the framework's parser read a text differently");
}

// A known starting point for each input: factory row 3, then one change, so "no change" is
// distinguishable from a restore of defaults.
void reset (TarnvikOrvaneProcessor& p)
{
    p.presetManager.loadFactoryPreset (3);
    auto* mix = p.apvts.getParameter ("mix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (37.0f));
}

void checkUnchangedOrValid (TarnvikOrvaneProcessor& p, const std::array<float, 11>& before, int factoryBefore,
                            bool applied)
{
    if (! applied)
    {
        if (values (p) != before)
            fail ("a refused input changed the parameters");
        if (p.presetManager.getCurrentFactoryIndex() != factoryBefore || ! p.presetManager.isModified())
            fail ("a refused input changed the preset state");
    }
    checkValid (p);

    // Whatever was applied can be saved and read back, whole: a state written larger than the
    // reader takes would be refused by a new instance, and the session's settings lost.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    if (block.getSize() - 9 > UntrustedXml::maxTextBytes)
        fail ("the state was saved larger than the reader takes");
    const auto saved = values (p);
    p.setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    if (again != block)
        fail ("the state read back is saved otherwise");
    if (values (p) != saved)
    {
        const auto after = values (p);
        for (size_t i = 0; i < saved.size(); ++i)
            if (after[i] != saved[i])
                std::fprintf (stderr, "parameter %d: %.9g became %.9g\n", (int) i, (double) saved[i],
                              (double) after[i]);
        fail ("the state did not survive a round trip");
    }
}
} // namespace

namespace FuzzTargets
{
void createProcessor() { processor(); }
void releaseProcessor() { sharedProcessor.reset(); }

// Used by the fault self-test: in a run where a fault shows up as a sanitizer report, so does this.
[[noreturn]] void faultOnPurpose (const char* kind, const std::function<void()>& beforeTheFault)
{
    processor();
    if (beforeTheFault)
        beforeTheFault();
    std::fprintf (stderr, "fuzz: a %s fault on purpose\n", kind);

    if (std::strcmp (kind, "heap") == 0)
    {
        // A size the compiler cannot see, so that only AddressSanitizer can tell.
        volatile std::size_t size = 8;
        volatile char* buffer = new char[size];
        buffer[size] = 1;
        delete[] buffer;
    }
    else if (std::strcmp (kind, "stack") == 0)
    {
        struct Recurse
        {
            static int deeper (volatile int depth)
            {
                volatile char frame[256] = {};
                frame[0] = (char) depth;
                if (depth < 0) // never: the depth only grows, but the compiler cannot know
                    return 0;
                return deeper (depth + 1) + frame[0];
            }
        };
        std::fprintf (stderr, "%d\n", Recurse::deeper (0));
    }
    else
    {
        // Not null, which UndefinedBehaviorSanitizer would report before the signal: an unmapped page.
        volatile std::uintptr_t address = 16;
        *reinterpret_cast<volatile int*> (address) = 1;
    }

    std::abort();
}

void printLastInput()
{
    std::fprintf (stderr, "fuzz: input of %d bytes: %s\n", (int) lastInput.getSize(),
                  juce::String::toHexString (lastInput.getData(), (int) lastInput.getSize(), 0).toRawUTF8());
}

void stateBlock (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    lastInput.replaceAll (data, size);
    reset (p);
    const auto before = values (p);

    p.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    if (size > 8 && std::memcmp (data, "VC2!", 4) == 0)
    {
        const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (data + 4);
        compareWithFramework (data + 8, juce::jmin (size - 8, length));
    }

    // A restore that applies reconnects every parameter; comparing the values tells the two apart
    // only when something differs, which is all that matters here.
    const bool applied = values (p) != before || ! p.presetManager.isModified();
    checkUnchangedOrValid (p, before, 3, applied);
}

void presetFile (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    lastInput.replaceAll (data, size);
    const auto folder = PresetManager::getPresetFolder();
    const auto file = folder.getChildFile ("fuzz" + PresetManager::presetFileExtension);
    file.replaceWithData (data, size);
    p.presetManager.refreshUserPresets();

    reset (p);
    const auto before = values (p);
    const bool applied = p.presetManager.loadUserPreset (0);

    if (! (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff))))
        compareWithFramework (data, size);

    if (applied && (p.presetManager.getCurrentUserIndex() != 0 || p.presetManager.getCurrentPresetName() != "fuzz"))
        fail ("a loaded file is not the current user preset");

    checkUnchangedOrValid (p, before, 3, applied);
}

const char* const* seeds (std::size_t& count)
{
    static const char* const list[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TarnvikOrvaneState version=\"4\"><PARAMETERS>"
        "<PARAM id=\"sensitivity\" value=\"-40.0\"/><PARAM id=\"depth\" value=\"12.0\"/>"
        "<PARAM id=\"attack\" value=\"3.0\"/><PARAM id=\"release\" value=\"250.0\"/>"
        "<PARAM id=\"autoSensitivity\" value=\"1.0\"/><PARAM id=\"autoRelease\" value=\"0.0\"/>"
        "<PARAM id=\"activeRangeLow\" value=\"80.0\"/><PARAM id=\"activeRangeHigh\" value=\"9000.0\"/>"
        "<PARAM id=\"outputGainDb\" value=\"-2.5\"/><PARAM id=\"mix\" value=\"75.0\"/>"
        "<PARAM id=\"stereoSidechainMode\" value=\"2.0\"/></PARAMETERS></TarnvikOrvaneState>",
        "<PARAMETERS tarnvikPresetName=\"x\" tarnvikPresetFormat=\"1\">\r\n  <PARAM id=\"mix\" value=\"12\"/>\r\n"
        "  <PARAM id=\"stereoSidechainMode\" value=\"1\"/>\r\n</PARAMETERS>\r\n",
        "<tarnvikorvanestate><parameters><PARAM id=\"depth\" value=\"1e9\"/><PARAM id=\"attack\" value=\"-1e9\"/>"
        "</parameters></tarnvikorvanestate>",
        "<PARAMETERS><PARAM id=\"release\" value=\"nan\"/><!-- c --><![CDATA[<x>]]><PARAM id=\"mix\"/></PARAMETERS>",
        // Found by libFuzzer: the framework's parser read past the end of text that ends
        // inside a character reference. The campaign also runs every seed once as it is.
        "<A>&#X",
        "<P>&#x",
        "<PARAMETERS a=\"&#x41;&amp;&lt;\"><PARAM id=\"mix\" value=\"&#52;&#x32;\"/>&#xe9;&#233;&quot;</PARAMETERS>",
    };
    count = sizeof (list) / sizeof (list[0]);
    return list;
}

TarnvikOrvaneProcessor& processor() { return ::processor(); }
void noteInput (const std::uint8_t* data, std::size_t size) { lastInput.replaceAll (data, size); }

void failInput (const char* what)
{
    fail (what);
    std::abort();
}

void resetProcessor (TarnvikOrvaneProcessor& p) { reset (p); }
std::array<float, 11> parameterValues (TarnvikOrvaneProcessor& p) { return values (p); }
} // namespace FuzzTargets
