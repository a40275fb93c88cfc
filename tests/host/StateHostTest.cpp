/*
 * Checks how the plug-in, loaded through the host wrapper, saves and restores its state: a full
 * round trip into a fresh instance, an older parameter-block format, blocks that must be ignored,
 * and the exact text of stored defaults. Values are read by name in one fixed order, always after
 * a processed block. withComponentBlock and componentXml open the wrapper's binary XML, find its
 * IComponent child and decode the base64 component block inside it; binaryXml builds replacement
 * blocks in the same binary XML form.
 */
#include "HostFixture.h"

using namespace host;

namespace
{
// This order, not the layout order (Output Gain comes before Mix here), indexes both the values
// vector and the test's target texts.
const char* const parameterNames[] = {"Sensitivity",      "Depth",        "Attack",           "Release",
                                      "Auto Sensitivity", "Auto Release", "Active Range Low", "Active Range High",
                                      "Output Gain",      "Mix",          "Sidechain Mode"};

std::vector<float> normalisedValues (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* name : parameterNames)
    {
        auto* parameter = parameterNamed (p, name);
        // A missing parameter is recorded as -1, outside [0, 1], so the comparison fails instead
        // of dereferencing null.
        values.push_back (parameter != nullptr ? parameter->getValue() : -1.0f);
    }
    return values;
}

// A restore that does nothing can look right until the processor runs, so every check is made
// after a block has been processed.
void processOneBlock (juce::AudioProcessor& p)
{
    // With the sidechain, inputs can outnumber outputs, so the buffer takes the larger count; 512
    // samples of silence.
    juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-4f) << parameterNames[i];
}

// The host's state wraps the component's own block; this swaps that block for another.
juce::MemoryBlock withComponentBlock (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentBlock)
{
    // Returns an empty block if any step fails; LegacyBlockApplies asserts a non-empty result.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
        return {};

    auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        return {};

    juce::MemoryBlock original;
    original.fromBase64Encoding (component->getAllSubText());
    // Nine bytes is the smallest block that can hold the 4-byte tag, the 4-byte length and the
    // NUL.
    if (original.getSize() < 9)
        return {};

    // Our block ("VC2!", length, text, NUL) comes first; the wrapper may append data of its own.
    const auto ours = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (original.getData(), 4)) + 9;
    // ours is the little-endian length read at offset 4, plus 9; a text length of 100 gives 109,
    // and anything after that is the wrapper's own data.
    juce::MemoryBlock replaced (componentBlock);
    // The wrapper's trailing bytes are carried over only when there are any.
    if (ours < original.getSize())
        replaced.append (juce::addBytesToPointer (original.getData(), ours), original.getSize() - ours);

    // The old base64 text is removed so that the child holds only the new encoding.
    component->deleteAllTextElements();
    component->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// The component's own block inside the host's state.
std::unique_ptr<juce::XmlElement> componentXml (const juce::MemoryBlock& hostState)
{
    // Returns nullptr if the host XML, its IComponent child or the decoded block cannot be parsed.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (component->getAllSubText());
    // The decoded block is read in the same binary XML form that binaryXml writes.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryBlock block;
    // The text passed in must be well-formed, since the parse result is dereferenced directly.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}
} // namespace

TEST (HostState, SavedStateRestoresEveryValueInAFreshInstance)
{
    auto source = createInstance();
    ASSERT_NE (source, nullptr);

    // Values on the parameters' grids, so that the restore's snapping leaves them as they are.
    const char* const targets[] = {"-33.3", "7.5", "12.4", "432", "1", "1", "150", "7000", "-3.2", "63.7", "Side"};
    // targets[i] belongs to parameterNames[i] and is given in display units, turned into a
    // normalised value by getValueForText.
    for (size_t i = 0; i < std::size (parameterNames); ++i)
    {
        auto* parameter = parameterNamed (*source, parameterNames[i]);
        parameter->setValueNotifyingHost (parameter->getValueForText (targets[i]));
    }
    processOneBlock (*source);
    const auto expected = normalisedValues (*source);

    juce::MemoryBlock state;
    source->getStateInformation (state);

    auto restored = createInstance();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    processOneBlock (*restored);
    // The values are compared only after the restored instance has processed a block.
    expectSameValues (normalisedValues (*restored), expected);

    // Not the defaults by accident.
    auto fresh = createInstance();
    // The vectors count as unequal if any one value differs, which shows the targets are not all
    // defaults.
    EXPECT_NE (normalisedValues (*fresh), expected);
}

// The component block is replaced by a bare PARAMETERS element whose values are plain units: mix
// 42 must read "42 %" and depth 9 "9.0 dB".
TEST (HostState, LegacyBlockApplies)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    const auto legacy = withComponentBlock (
        hostState,
        binaryXml ("<PARAMETERS><PARAM id=\"mix\" value=\"42\"/><PARAM id=\"depth\" value=\"9\"/></PARAMETERS>"));
    ASSERT_GT (legacy.getSize(), 0u);

    instance->setStateInformation (legacy.getData(), (int) legacy.getSize());
    processOneBlock (*instance);
    EXPECT_EQ (parameterNamed (*instance, "Mix")->getCurrentValueAsText(), "42 %");
    EXPECT_EQ (parameterNamed (*instance, "Depth")->getCurrentValueAsText(), "9.0 dB");
}

TEST (HostState, GarbageBlockChangesNothing)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // Mix and Attack are moved off their defaults first, so a rejected block that reset the values
    // would be seen.
    for (auto [name, text] : {std::pair ("Mix", "30"), std::pair ("Attack", "20.5")})
    {
        auto* parameter = parameterNamed (*instance, name);
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }
    processOneBlock (*instance);
    const auto before = normalisedValues (*instance);

    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    juce::MemoryBlock garbage;
    // 300 copies of 12 bytes give a 3600-byte block.
    for (int i = 0; i < 300; ++i)
        garbage.append ("\x56\x43\x32\x21\xff\x7f<<junk", 12);

    // Three cases: garbage as the component block, garbage as the whole host state, and
    // well-formed XML under a different root element.
    for (const auto& block :
         {withComponentBlock (hostState, garbage), garbage,
          withComponentBlock (hostState, binaryXml ("<Other><PARAM id=\"mix\" value=\"1\"/></Other>"))})
    {
        instance->setStateInformation (block.getData(), (int) block.getSize());
        processOneBlock (*instance);
        // Each case is compared with the same values captured before any bad block was applied.
        expectSameValues (normalisedValues (*instance), before);
    }
}

TEST (HostState, DefaultsAreStoredExactly)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    processOneBlock (*instance);
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    // Reads the component's own XML, not the wrapper's.
    const auto ours = componentXml (hostState);
    ASSERT_NE (ours, nullptr);
    const auto* parameters = ours->getChildByName ("PARAMETERS");
    ASSERT_NE (parameters, nullptr);

    // As written in the parameter table; the skewed ranges must not leave 99.99999237 for 100.
    const std::pair<const char*, double> defaults[] = {
        {"sensitivity", -50.0},
        {"depth", 24.0},
        {"attack", 5.0},
        {"release", 100.0},
        {"autoSensitivity", 0.0},
        {"autoRelease", 0.0},
        {"activeRangeLow", 20.0},
        {"activeRangeHigh", 20000.0},
        {"outputGainDb", 0.0},
        {"mix", 100.0},
        {"stereoSidechainMode", 0.0},
    };
    for (const auto& [id, value] : defaults)
    {
        const auto* param = parameters->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        // Exact equality, not a tolerance; the -12345 fallback makes a missing value attribute
        // fail.
        EXPECT_EQ (param->getDoubleAttribute ("value", -12345.0), value)
            << id << " stored as " << param->getStringAttribute ("value");
    }
}
