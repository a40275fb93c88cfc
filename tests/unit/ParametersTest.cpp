/*
 * Checks the plugin's parameters from two sides. The shared parameter table is compared against
 * expected rows and against the parameters the processor actually hands to the host. The free text
 * functions must show values and read typed text back in each parameter's units, the same way
 * under any locale, and every shown text must survive a round trip through the framework's getText
 * and getValueForText. A final test checks that fitsWithWidestValues gives its callback a widened
 * copy of a state tree, returns the callback's answer and leaves the tree itself unchanged.
 */
#include "plugin/Parameters.h"
#include "plugin/TarnvikOrvaneProcessor.h"
#include "support/ScopedNumericLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <optional>
#include <string>

namespace
{
// One formatting case: the formatter under test, a plain value, and the text expected at a length
// limit of 100.
struct TextCase
{
    juce::String (*toText) (float, int);
    float value;
    const char* expected;
};

// Looks a parameter up in the processor's tree by ID and reports a missing one as a test failure.
juce::RangedAudioParameter& param (TarnvikOrvaneProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

} // namespace

TEST (ParameterTexts, FormatsEveryRuleAndBoundary)
{
    // Each formatter at its range ends and default, plus the rounding edges. Frequencies switch to
    // kHz with one decimal at 1000 Hz, release and mix show whole numbers, and output gain shows a
    // plus sign above zero.
    const TextCase cases[] = {
        {sensitivityToText, -80.0f, "-80.0 dBFS"},
        {sensitivityToText, -50.0f, "-50.0 dBFS"},
        {sensitivityToText, -20.0f, "-20.0 dBFS"},
        {depthToText, 0.0f, "0.0 dB"},
        {depthToText, 24.0f, "24.0 dB"},
        {depthToText, 36.0f, "36.0 dB"},
        {attackToText, 0.1f, "0.1 ms"},
        {attackToText, 5.0f, "5.0 ms"},
        {attackToText, 50.0f, "50.0 ms"},
        {releaseToText, 10.0f, "10 ms"},
        {releaseToText, 100.0f, "100 ms"},
        {releaseToText, 1000.0f, "1000 ms"},
        {releaseToText, 185.0f, "185 ms"},
        {frequencyToText, 20.0f, "20 Hz"},
        {frequencyToText, 20000.0f, "20.0 kHz"},
        {frequencyToText, 999.0f, "999 Hz"},
        {frequencyToText, 1000.0f, "1.0 kHz"},
        {frequencyToText, 1050.0f, "1.0 kHz"},
        {frequencyToText, 1051.0f, "1.1 kHz"},
        {frequencyToText, 1269.0f, "1.3 kHz"},
        {mixToText, 0.0f, "0 %"},
        {mixToText, 100.0f, "100 %"},
        {mixToText, 49.4f, "49 %"},
        {mixToText, 49.5f, "50 %"},
        {mixToText, 0.4f, "0 %"},
        {mixToText, 99.9f, "100 %"},
        {outputGainToText, -24.0f, "-24.0 dB"},
        {outputGainToText, 0.0f, "0.0 dB"},
        {outputGainToText, 24.0f, "+24.0 dB"},
        {outputGainToText, 0.1f, "+0.1 dB"},
        {outputGainToText, -0.1f, "-0.1 dB"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value, 100), juce::String (c.expected)) << "value " << c.value;
}

TEST (ParameterTexts, IgnoreTheHostsLengthLimitAndTheLocale)
{
    // A host length limit of 2 does not shorten the text.
    EXPECT_EQ (sensitivityToText (-50.0f, 2), "-50.0 dBFS");

    // When the German locale is not installed, active is false and the check is skipped rather
    // than failed.
    ScopedNumericLocale german ("de_DE.UTF-8");
    if (german.active)
    {
        // Under this locale the decimal point would become a comma if the formatter followed the
        // locale.
        EXPECT_EQ (depthToText (1.5f, 0), "1.5 dB");
    }
}

TEST (ParameterTable, HoldsEachParameterAsSpecifiedAndTheLayoutFollowsIt)
{
    using Kind = ParameterKind;
    // One expected row of the table: identity, kind, host position, range, default, unit,
    // formatter and preset tolerance.
    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        int hostPosition;
        float start, end, step, skew, defaultValue;
        const char* unit;
        juce::String (*toText) (float, int);
        float presetTolerance;
    };
    // Declaration order.
    // clang-format off
    const Row rows[] = {
        {"sensitivity", "Sensitivity", Kind::continuous, 0,
         -80.0f, -20.0f, 0.1f, 1.0f, -50.0f, "dBFS", sensitivityToText, 0.05f},
        {"depth", "Depth", Kind::continuous, 1,
         0.0f, 36.0f, 0.1f, 0.5f, 24.0f, "dB", depthToText, 0.05f},
        {"attack", "Attack", Kind::continuous, 2,
         0.1f, 50.0f, 0.1f, 0.3f, 5.0f, "ms", attackToText, 0.05f},
        {"release", "Release", Kind::continuous, 3,
         10.0f, 1000.0f, 1.0f, 0.4f, 100.0f, "ms", releaseToText, 0.5f},
        {"autoSensitivity", "Auto Sensitivity", Kind::toggle, 4,
         0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, 0.0f},
        {"autoRelease", "Auto Release", Kind::toggle, 5,
         0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", nullptr, 0.0f},
        {"activeRangeLow", "Active Range Low", Kind::continuous, 6,
         20.0f, 20000.0f, 1.0f, 0.25f, 20.0f, "Hz", frequencyToText, 0.5f},
        {"activeRangeHigh", "Active Range High", Kind::continuous, 7,
         20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f, "Hz", frequencyToText, 0.5f},
        {"outputGainDb", "Output Gain", Kind::continuous, 10,
         -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", outputGainToText, 0.05f},
        {"mix", "Mix", Kind::continuous, 8,
         0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%", mixToText, 0.1f},
        {"stereoSidechainMode", "Sidechain Mode", Kind::choice, 9,
         0.0f, 2.0f, 1.0f, 1.0f, 0.0f, "", nullptr, 0.0f},
    };
    // clang-format on

    ASSERT_EQ (numParameters, std::size (rows));
    TarnvikOrvaneProcessor p;
    const auto& hostList = p.getParameters();

    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& expected = rows[i];
        // Rows are compared in declaration order, while the host list is indexed by hostPosition.
        // Output gain is declared ninth but sits last for the host, at position 10.
        const auto& row = parameterTable[i];
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (row.id, expected.id);
        EXPECT_EQ (row.name, expected.name);
        EXPECT_EQ (row.kind, expected.kind);
        EXPECT_EQ (row.hostPosition, expected.hostPosition);
        EXPECT_EQ (row.start, expected.start);
        EXPECT_EQ (row.end, expected.end);
        EXPECT_EQ (row.step, expected.step);
        EXPECT_EQ (row.skew, expected.skew);
        EXPECT_EQ (row.defaultValue, expected.defaultValue);
        EXPECT_EQ (juce::String (row.unit), expected.unit);
        EXPECT_EQ (row.toText, expected.toText);
        EXPECT_EQ (row.presetTolerance, expected.presetTolerance);
        // findParameter must return the table's own row, not a copy.
        EXPECT_EQ (findParameter (expected.id), &row);

        // The parameter the host sees at that position is the one built from this row.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostList[expected.hostPosition]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        const auto& range = parameter->getNormalisableRange();
        // The framework's range takes start, end, interval and skew exactly from the row.
        EXPECT_EQ (range.start, expected.start);
        EXPECT_EQ (range.end, expected.end);
        EXPECT_EQ (range.interval, expected.step);
        EXPECT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // Raw values are in plain units, so a fresh processor holds each row's default as is.
        EXPECT_EQ (p.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue);

        // The parameter class must match the kind: float for continuous, bool for toggle, choice
        // for choice.
        const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
        const bool isBool = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr;
        EXPECT_EQ (isFloat, expected.kind == Kind::continuous);
        EXPECT_EQ (isBool, expected.kind == Kind::toggle);
        EXPECT_EQ (isChoice, expected.kind == Kind::choice);
        if (isFloat)
        {
            // For floats, the host's text at start, default and end must equal the row's formatter
            // output, which shows that this formatter is the one wired into the parameter.
            for (const float value : {expected.start, expected.defaultValue, expected.end})
            {
                const auto shown = parameter->getText (parameter->convertTo0to1 (value), 100);
                EXPECT_EQ (shown, expected.toText (value, 100));
            }
        }
    }

    // Only IDs in the table are found; an unknown ID such as bypass gives nullptr.
    EXPECT_EQ (findParameter ("bypass"), nullptr);
    // The three sidechain mode texts, in index order.
    EXPECT_EQ (juce::StringArray (sidechainModeTexts, 3), juce::StringArray ({"Stereo", "Max", "Side"}));
}

TEST (ParameterLayout, HostSeesElevenParametersInLayoutOrder)
{
    TarnvikOrvaneProcessor p;
    const auto& params = p.getParameters();
    // Host order; it differs from table declaration order for mix, sidechain mode and output gain.
    const char* expectedIds[] = {"sensitivity", "depth",          "attack",          "release", "autoSensitivity",
                                 "autoRelease", "activeRangeLow", "activeRangeHigh", "mix",     "stereoSidechainMode",
                                 "outputGainDb"};
    const char* expectedNames[] = {"Sensitivity",
                                   "Depth",
                                   "Attack",
                                   "Release",
                                   "Auto Sensitivity",
                                   "Auto Release",
                                   "Active Range Low",
                                   "Active Range High",
                                   "Mix",
                                   "Sidechain Mode",
                                   "Output Gain"};
    ASSERT_EQ (params.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expectedIds[i]);
        EXPECT_EQ (ranged->getName (100), expectedNames[i]);
        // Every parameter has version hint 1, is automatable and is not a meta parameter.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
    }
}

TEST (ParameterLayout, NormalisedDefaultsCentreValuesAndLabels)
{
    struct Row
    {
        const char* id;
        float normalisedDefault;
        float centreValue; // NaN where the centre has no meaning (bools, choice)
        const char* label;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Defaults and centres follow from the skew: value = start + (end − start) × x^(1/skew).
    // Depth: (24/36)^0.5 = 0.8165, and x = 0.5 gives 36 × 0.25 = 9 dB. Release: 10 + 990 × 0.5^2.5
    // ≈ 185 ms. Frequencies: 20 + 19980 × 0.5^4 = 1268.75, snapped to 1269 Hz by the 1 Hz step.
    const Row rows[] = {
        {"sensitivity", 0.5f, -50.0f, "dBFS"},
        {"depth", 0.8165f, 9.0f, "dB"},
        {"attack", 0.4985f, 5.1f, "ms"},
        {"release", 0.3832f, 185.0f, "ms"},
        {"autoSensitivity", 0.0f, none, ""},
        {"autoRelease", 0.0f, none, ""},
        {"activeRangeLow", 0.0f, 1269.0f, "Hz"},
        {"activeRangeHigh", 1.0f, 1269.0f, "Hz"},
        {"mix", 1.0f, 50.0f, "%"},
        {"stereoSidechainMode", 0.0f, none, ""},
        {"outputGainDb", 0.5f, 0.0f, "dB"},
    };

    TarnvikOrvaneProcessor p;
    for (const auto& row : rows)
    {
        auto& parameter = param (p, row.id);
        EXPECT_NEAR (parameter.getDefaultValue(), row.normalisedDefault, 1.0e-4f) << row.id;
        EXPECT_EQ (parameter.getLabel(), row.label) << row.id;
        if (! std::isnan (row.centreValue))
        {
            // The centre comes from converting the normalised midpoint, so step snapping is
            // included. For attack, 0.1 + 49.9 × 0.5^(1/0.3) ≈ 5.05, which the 0.1 ms step snaps
            // to 5.1.
            EXPECT_NEAR (parameter.convertFrom0to1 (0.5f), row.centreValue, 1.0e-3f) << row.id;
        }
    }
}

TEST (ParameterLayout, ValueTextsThroughTheFramework)
{
    TarnvikOrvaneProcessor p;
    EXPECT_EQ (param (p, "stereoSidechainMode").getText (0.0f, 100), "Stereo");
    // Normalised 1 on the three-way choice is its last entry, Side.
    EXPECT_EQ (param (p, "stereoSidechainMode").getText (1.0f, 100), "Side");
    // Normalised 1 on a frequency is 20000 Hz, which is shown in kHz.
    EXPECT_EQ (param (p, "activeRangeLow").getText (1.0f, 100), "20.0 kHz");
    EXPECT_EQ (param (p, "outputGainDb").getText (1.0f, 100), "+24.0 dB");
}

namespace
{
void expectTypedTextsRead()
{
    // A typed text, the reader to apply, and the value expected, or nullopt when the text must be
    // rejected.
    struct Typed
    {
        std::optional<float> (*fromText) (const juce::String&);
        const char* text;
        std::optional<float> value;
    };
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    // The 401-digit integer overflows float and must read as float max; the decimal with 400 zeros
    // after the point underflows to 0.
    const std::string huge = "1" + std::string (400, '0'), tiny = "0." + std::string (400, '0') + "1";
    // Tracing the comma rule: "0,500" starts with 0, so its comma is decimal (0.5). "1,0000" has a
    // four-digit group and reads as 1.0. "1234,567" has four leading digits, so it is decimal.
    // "1,500 kHz" is grouped, giving 1500 kHz.
    const Typed cases[] = {
        {frequencyFromText, "2 kHz", 2000.0f},
        {frequencyFromText, "2k", 2000.0f},
        {frequencyFromText, "1,3 kHz", 1300.0f},
        {frequencyFromText, " 700hz ", 700.0f},
        {sensitivityFromText, "-33.3", -33.3f},
        {attackFromText, ".5 ms", 0.5f},
        {attackFromText, "5.", 5.0f},
        {mixFromText, "42%", 42.0f},
        {outputGainFromText, "+0.1 dB", 0.1f},
        // Thousands only after one to three digits that do not start with 0, then groups of exactly
        // three; every other comma is a decimal comma.
        {frequencyFromText, "12,000", 12000.0f},
        {frequencyFromText, "1,000,000 Hz", 1.0e6f},
        {frequencyFromText, "1,000.5", 1000.5f},
        {frequencyFromText, "-1,000", -1000.0f},
        {frequencyFromText, "0,500", 0.5f},
        {frequencyFromText, "1,0000", 1.0f},
        {frequencyFromText, "1,00", 1.0f},
        {frequencyFromText, "1234,567", 1234.567f},
        {frequencyFromText, "1,5 kHz", 1500.0f},
        {frequencyFromText, "1,500 kHz", 1.5e6f},
        // Minus signs and infinity: only minus infinity, and only for decibels.
        {outputGainFromText, "\u22126 dB", -6.0f},
        {outputGainFromText, "-inf", minusInfinity},
        {outputGainFromText, "-INF dB", minusInfinity},
        {outputGainFromText, "\u2212inf dB", minusInfinity},
        {outputGainFromText, "-\u221e dB", minusInfinity},
        {sensitivityFromText, "-infinity", minusInfinity},
        {depthFromText, "-inf", minusInfinity},
        {outputGainFromText, "inf", std::nullopt},
        {outputGainFromText, "+inf", std::nullopt},
        {outputGainFromText, "-info", std::nullopt},
        {mixFromText, "-inf", std::nullopt},
        {frequencyFromText, "-inf Hz", std::nullopt},
        // Seconds for milliseconds; a unit that only begins like one changes nothing.
        {releaseFromText, "1 s", 1000.0f},
        {releaseFromText, "0.5s", 500.0f},
        {releaseFromText, "2 sec", 2000.0f},
        {releaseFromText, "1 Seconds", 1000.0f},
        {releaseFromText, "1 ms", 1.0f},
        {releaseFromText, "1 sample", 1.0f},
        {attackFromText, "0.02 s", 20.0f},
        {frequencyFromText, "1 s", 1.0f},
        // Numbers past any range stay numbers, which the range then clamps.
        {frequencyFromText, huge.c_str(), std::numeric_limits<float>::max()},
        {frequencyFromText, tiny.c_str(), 0.0f},
        // No number at all.
        {outputGainFromText, "", std::nullopt},
        {outputGainFromText, "   ", std::nullopt},
        {outputGainFromText, "loud", std::nullopt},
        {mixFromText, "abc", std::nullopt},
        {mixFromText, "nan", std::nullopt},
        {mixFromText, "--", std::nullopt},
        {mixFromText, "- 5", std::nullopt},
        {mixFromText, ".", std::nullopt},
        {frequencyFromText, "k", std::nullopt},
        {attackFromText, "nan ms", std::nullopt},
    };

    for (const auto& c : cases)
    {
        // The text is built from UTF-8 so that the U+2212 minus and the infinity sign reach the
        // readers as single characters.
        const auto read = c.fromText (juce::String::fromUTF8 (c.text));
        // Presence must match first; the value is compared only when a number is expected.
        ASSERT_EQ (read.has_value(), c.value.has_value()) << c.text;
        if (c.value)
        {
            EXPECT_FLOAT_EQ (*read, *c.value) << c.text;
        }
    }

    // Every space separator of Unicode, before the number and before the unit, reads as a space.
    const juce::juce_wchar spaces[] = {0x20,   0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                       0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x202f, 0x205f, 0x3000};
    // Each separator is tried leading, doubled and between number and unit on several readers. A
    // text made only of that space must still read as no number.
    for (const auto space : spaces)
    {
        const auto s = juce::String::charToString (space);
        const auto code = juce::String::toHexString ((int) space);
        EXPECT_EQ (frequencyFromText ("5" + s + "kHz"), 5000.0f) << code;
        EXPECT_EQ (releaseFromText (s + s + "0.5" + s + "s"), 500.0f) << code;
        EXPECT_EQ (attackFromText (s + "2" + s + s + "sec"), 2000.0f) << code;
        EXPECT_EQ (outputGainFromText (s + "-inf" + s + "dB"), -std::numeric_limits<float>::infinity()) << code;
        EXPECT_EQ (mixFromText (s), std::nullopt) << code;
    }
}

// Every text that a parameter shows, over a sweep of its whole range, typed back shows again.
void expectShownTextsReadBack (juce::AudioProcessor& p)
{
    // Every parameter, toggles and choice included, over 2001 normalised points from 0 to 1.
    for (auto* parameter : p.getParameters())
    {
        for (int i = 0; i <= 2000; ++i)
        {
            const auto shown = parameter->getText ((float) i / 2000.0f, 100);
            // The normalised value read back may differ from the one shown, but the text it
            // produces must not.
            const auto again = parameter->getText (parameter->getValueForText (shown), 100);
            ASSERT_EQ (again, shown) << parameter->getName (100) << " at " << i;
        }
    }
}
} // namespace

TEST (ParameterTexts, TypedTextsReadInTheParametersUnits)
{
    expectTypedTextsRead();

    // Through the framework: values outside the range are clamped to it.
    TarnvikOrvaneProcessor p;
    auto& low = param (p, "activeRangeLow");
    // getValueForText returns a normalised value, converted back to Hz here. 30 kHz and 5 Hz land
    // on the 20 kHz and 20 Hz ends.
    EXPECT_FLOAT_EQ (low.convertFrom0to1 (low.getValueForText ("2 kHz")), 2000.0f);
    EXPECT_FLOAT_EQ (low.convertFrom0to1 (low.getValueForText ("30 kHz")), 20000.0f);
    EXPECT_FLOAT_EQ (low.convertFrom0to1 (low.getValueForText ("5 Hz")), 20.0f);
}

TEST (ParameterTexts, EveryShownTextReadsBack)
{
    TarnvikOrvaneProcessor p;
    expectShownTextsReadBack (p);
}

TEST (ParameterTexts, ReadingIgnoresTheLocale)
{
    // Hosts may set the locale: in German a comma is the decimal separator, and which characters
    // count as spaces differs between "C" and any UTF-8 locale.
    for (const auto* name : {"C", "de_DE.UTF-8"})
    {
        // ScopedLocale sets LC_ALL for as long as it lives. If a locale is not installed, the rest
        // of the test is skipped.
        ScopedLocale locale (LC_ALL, name);
        if (! locale.active)
            GTEST_SKIP() << name << " is not installed (scripts/setup.sh generates it)";

        SCOPED_TRACE (name);
        // Both the reading table and the full round trip run again under each locale.
        expectTypedTextsRead();
        TarnvikOrvaneProcessor p;
        expectShownTextsReadBack (p);
    }
}

TEST (ParameterLayout, RawValuesAreInPlainUnits)
{
    TarnvikOrvaneProcessor p;

    // Each of the processor's pointers is its own parameter's value.
    const std::pair<std::atomic<float>*, const char*> pointers[] = {
        {p.sensitivityParam, "sensitivity"},
        {p.depthParam, "depth"},
        {p.attackParam, "attack"},
        {p.releaseParam, "release"},
        {p.autoSensitivityParam, "autoSensitivity"},
        {p.autoReleaseParam, "autoRelease"},
        {p.activeRangeLowParam, "activeRangeLow"},
        {p.activeRangeHighParam, "activeRangeHigh"},
        {p.outputGainDbParam, "outputGainDb"},
        {p.mixParam, "mix"},
        {p.stereoSidechainModeParam, "stereoSidechainMode"},
    };
    // The processor's cached pointers must be the very atomics the tree hands out for each ID.
    for (const auto& [pointer, id] : pointers)
    {
        EXPECT_NE (pointer, nullptr) << id;
        EXPECT_EQ (pointer, p.apvts.getRawParameterValue (id)) << id;
    }

    EXPECT_FLOAT_EQ (p.sensitivityParam->load(), -50.0f);
    EXPECT_FLOAT_EQ (p.releaseParam->load(), 100.0f);
    EXPECT_FLOAT_EQ (p.activeRangeHighParam->load(), 20000.0f);
    EXPECT_FLOAT_EQ (p.stereoSidechainModeParam->load(), 0.0f);

    // Normalised 1 on the three-way choice stores index 2, not 1, because raw values are in plain
    // units.
    param (p, "stereoSidechainMode").setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (p.stereoSidechainModeParam->load(), 2.0f);
    // Normalised 0.5 on release is its skewed centre, 185 ms.
    param (p, "release").setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (p.releaseParam->load(), 185.0f);
}

TEST (ParameterTree, WideningForTheSizeCheckLeavesTheTreeAsItWas)
{
    // Children of each kind: a parameter with a value, one whose value is missing, one named twice
    // (the last child connects), a foreign child and attribute, and parameters no child names.
    const auto tree = juce::ValueTree::fromXml (
        "<PARAMETERS keep=\"\xc3\xa4\"><PARAM id=\"depth\" value=\"12.5\" extra=\"x\"/><PARAM id=\"mix\"/>"
        "<PARAM id=\"attack\" value=\"3\"/><OTHER a=\"b\"/><PARAM id=\"attack\" value=\"4\"/></PARAMETERS>");
    ASSERT_TRUE (tree.isValid());
    // The check runs on this copy; afterwards its XML text and its equivalence to the source tree
    // are both compared.
    auto widened = tree.createCopy();
    const auto textBefore = widened.toXmlString();

    // The value of the last child that names the parameter, as the framework connects them.
    auto connectedValue = [] (const juce::ValueTree& t, const juce::String& id)
    {
        // Searching from the last child finds the one the framework connects when an ID is named
        // twice.
        for (int i = t.getNumChildren(); --i >= 0;)
            if (t.getChild (i)["id"].toString() == id)
                return t.getChild (i)["value"].toString();
        // Parameters no child names must also appear in the widened tree: this fallback has length
        // 6, not 32, so a missing child fails the check.
        return juce::String ("(none)");
    };

    int calls = 0;
    // The callback receives the widened tree and answers whether it fits; returning false makes
    // the whole check false.
    const bool result = fitsWithWidestValues (widened,
                                              [&] (const juce::ValueTree& widest)
                                              {
                                                  ++calls;
                                                  for (const auto& parameter : parameterTable)
                                                      EXPECT_EQ (connectedValue (widest, parameter.id).length(), 32)
                                                          << parameter.id;
                                                  // Child 2 is the first of the two attack children.
                                                  // Only the later one, which the framework connects,
                                                  // is widened.
                                                  EXPECT_EQ (widest.getChild (2)["value"].toString(), "3")
                                                      << "only the connected child is widened";
                                                  return false;
                                              });

    // The result is the callback's answer, the callback runs exactly once, and the caller's tree
    // comes back textually identical, foreign attribute and child included.
    EXPECT_FALSE (result);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (widened.toXmlString(), textBefore);
    EXPECT_TRUE (widened.isEquivalentTo (tree));
}
