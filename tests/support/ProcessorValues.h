#pragma once

#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// The parameter values of a processor in declaration order, as the parameter tree holds them for
// the audio path.
inline std::vector<float> currentValues (TarnvikOrvaneProcessor& p)
{
    std::vector<float> values;
    for (const auto& parameter : parameterTable)
    {
        const auto* raw = p.apvts.getRawParameterValue (parameter.id);
        values.push_back (raw != nullptr ? raw->load() : -12345.0f);
    }
    return values;
}

inline void setPlain (TarnvikOrvaneProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline const std::vector<float>& nonDefaultValues()
{
    static const std::vector<float> v{-33.3f, 7.5f, 12.4f, 432.0f, 1.0f, 1.0f, 150.0f, 7000.0f, -3.2f, 63.7f, 2.0f};
    return v;
}

// A non-default value for every parameter, each on its parameter's grid.
inline void setNonDefaults (TarnvikOrvaneProcessor& p)
{
    for (size_t i = 0; i < numParameters; ++i)
        setPlain (p, parameterTable[i].id, nonDefaultValues()[i]);
}

inline const std::vector<float>& defaultValues()
{
    static const std::vector<float> v = []
    {
        std::vector<float> defaults;
        for (const auto& parameter : parameterTable)
            defaults.push_back (parameter.defaultValue);
        return defaults;
    }();
    return v;
}

// Every "PARAM" child of a saved parameter tree holds its parameter's default exactly, as written in
// the parameter table: a value pushed through the skewed range and back (99.99999237 for 100) is a
// fault even though it shows the same text.
inline void expectDefaultsStoredExactly (const juce::XmlElement& parameters)
{
    EXPECT_EQ (parameters.getNumChildElements(), (int) numParameters);
    for (const auto& parameter : parameterTable)
    {
        const auto* param = parameters.getChildByAttribute ("id", parameter.id);
        ASSERT_NE (param, nullptr) << parameter.id;
        EXPECT_EQ (param->getDoubleAttribute ("value", -12345.0), (double) parameter.defaultValue)
            << parameter.id << " stored as " << param->getStringAttribute ("value");
    }
}

inline void expectValuesNear (const std::vector<float>& actual, const std::vector<float>& expected,
                              const char* context = "")
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-3f) << context << " parameter " << i;
}

// The framework's binary XML block around arbitrary text, with the length field given or true.
inline juce::MemoryBlock makeStateBlock (const juce::String& xmlText, std::optional<juce::int32> lengthField = {},
                                         juce::uint32 magic = 0x21324356)
{
    const juce::MemoryBlock text (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) magic);
    out.writeInt (lengthField.value_or ((juce::int32) text.getSize()));
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    out.flush();
    return block;
}

// The framework's binary XML block around bytes taken as they are (malformed UTF-8 included), with
// the length field given or true, and the terminating NUL unless left out.
inline juce::MemoryBlock rawStateBlock (const std::string& text, std::optional<juce::uint32> lengthField = {},
                                        bool nul = true)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) lengthField.value_or ((juce::uint32) text.size()));
    out.write (text.data(), text.size());
    if (nul)
        out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock saveState (TarnvikOrvaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

struct CountingListener : PresetManager::Listener
{
    void presetChanged() override { ++calls; }
    int calls = 0;
};

// A processor with a value for every parameter, on factory preset 5 and modified, for inputs that
// must change nothing: its values and state as they were, and a listener that must not be called.
struct UnchangingProcessor
{
    UnchangingProcessor()
    {
        setNonDefaults (p);
        p.presetManager.loadFactoryPreset (5);
        setPlain (p, ParamIDs::mix, 50.0f);
        before = currentValues (p);
        stateBefore = saveState (p);
        p.presetManager.addListener (&listener);
    }

    ~UnchangingProcessor() { p.presetManager.removeListener (&listener); }

    void expectUnchanged (const std::string& what)
    {
        expectValuesNear (currentValues (p), before, what.c_str());
        EXPECT_EQ (saveState (p), stateBefore) << what;
    }

    void expectPresetUnchanged()
    {
        EXPECT_EQ (p.presetManager.getCurrentFactoryIndex(), 5);
        EXPECT_TRUE (p.presetManager.isModified());
        EXPECT_EQ (listener.calls, 0);
    }

    TarnvikOrvaneProcessor p;
    std::vector<float> before;
    juce::MemoryBlock stateBefore;
    CountingListener listener;
};
