#include "FuzzTargets.h"

#include "plugin/TarnvikOrvaneProcessor.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

TarnvikOrvaneProcessor& processor()
{
    if (sharedProcessor == nullptr)
        sharedProcessor = std::make_unique<TarnvikOrvaneProcessor>();
    return *sharedProcessor;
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

    // Whatever was applied can be saved and read back.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto saved = values (p);
    p.setStateInformation (block.getData(), (int) block.getSize());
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
