#pragma once

#include "plugin/TarnvikOrvaneProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

// The 11 parameter values of a processor in declaration order, read the way the audio path reads
// them.
inline std::vector<float> currentValues (TarnvikOrvaneProcessor& p)
{
    const std::array<std::atomic<float>*, 11> raw{p.sensitivityParam, p.depthParam, p.attackParam,
                                                  p.releaseParam, p.autoSensitivityParam, p.autoReleaseParam,
                                                  p.activeRangeLowParam, p.activeRangeHighParam, p.outputGainDbParam,
                                                  p.mixParam, p.stereoSidechainModeParam};
    std::vector<float> values;
    for (auto* r : raw)
        values.push_back (r != nullptr ? r->load() : -12345.0f);
    return values;
}

inline void setPlain (TarnvikOrvaneProcessor& p, const juce::String& id, float plainValue)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// A non-default value for every parameter, each on its parameter's grid.
inline void setNonDefaults (TarnvikOrvaneProcessor& p)
{
    setPlain (p, ParamIDs::sensitivity, -33.3f);
    setPlain (p, ParamIDs::depth, 7.5f);
    setPlain (p, ParamIDs::attack, 12.4f);
    setPlain (p, ParamIDs::release, 432.0f);
    setPlain (p, ParamIDs::autoSensitivity, 1.0f);
    setPlain (p, ParamIDs::autoRelease, 1.0f);
    setPlain (p, ParamIDs::activeRangeLow, 150.0f);
    setPlain (p, ParamIDs::activeRangeHigh, 7000.0f);
    setPlain (p, ParamIDs::outputGainDb, -3.2f);
    setPlain (p, ParamIDs::mix, 63.7f);
    setPlain (p, ParamIDs::stereoSidechainMode, 2.0f);
}

inline const std::vector<float>& nonDefaultValues()
{
    static const std::vector<float> v{-33.3f, 7.5f, 12.4f, 432.0f, 1.0f, 1.0f, 150.0f, 7000.0f, -3.2f, 63.7f, 2.0f};
    return v;
}

inline const std::vector<float>& defaultValues()
{
    static const std::vector<float> v{-50.0f, 24.0f, 5.0f, 100.0f, 0.0f, 0.0f, 20.0f, 20000.0f, 0.0f, 100.0f, 0.0f};
    return v;
}

// Every "PARAM" child of a saved parameter tree holds its parameter's default exactly, as written in
// the parameter table: a value pushed through the skewed range and back (99.99999237 for 100) is a
// fault even though it shows the same text.
inline void expectDefaultsStoredExactly (const juce::XmlElement& parameters)
{
    const juce::String ids[] = {ParamIDs::sensitivity, ParamIDs::depth, ParamIDs::attack, ParamIDs::release,
                                ParamIDs::autoSensitivity, ParamIDs::autoRelease, ParamIDs::activeRangeLow,
                                ParamIDs::activeRangeHigh, ParamIDs::outputGainDb, ParamIDs::mix,
                                ParamIDs::stereoSidechainMode};
    EXPECT_EQ (parameters.getNumChildElements(), 11);
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        const auto* param = parameters.getChildByAttribute ("id", ids[i]);
        ASSERT_NE (param, nullptr) << ids[i];
        EXPECT_EQ (param->getDoubleAttribute ("value", -12345.0), (double) defaultValues()[i])
            << ids[i] << " stored as " << param->getStringAttribute ("value");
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
