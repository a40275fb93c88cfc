/*
 * Builds the plugin processor and answers the host's fixed queries. The constructor declares
 * stereo main buses plus an optional stereo sidechain, builds the parameter state and the preset
 * manager on it, caches a raw atomic pointer per parameter for the audio thread, and reports a
 * latency of one FFT frame. The host gets one "Init" program, no MIDI and no tail, and creates
 * instances through createPluginFilter.
 */
#include "plugin/TarnvikOrvaneProcessor.h"

#include "diagnostics/CrashHandler.h"
#include "ui/TarnvikOrvaneEditor.h"

juce::AudioProcessor::BusesProperties TarnvikOrvaneProcessor::makeBuses()
{
    // The sidechain is declared disabled by default, so hosts that never route one still run the
    // plugin as plain stereo.
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

// presetManager takes apvts by reference; this works because apvts is declared before it in the
// class and is therefore constructed first.
TarnvikOrvaneProcessor::TarnvikOrvaneProcessor()
    : AudioProcessor (makeBuses()),
      apvts (*this, nullptr, parameterTreeType, createParameterLayout()),
      presetManager (apvts)
{
    storeDefaultsExactly (apvts);
    installCrashHandler();

    // These are looked up once so that the audio thread reads atomics without a lookup by ID; an
    // ID missing from the layout would leave its pointer null.
    sensitivityParam = apvts.getRawParameterValue (ParamIDs::sensitivity);
    depthParam = apvts.getRawParameterValue (ParamIDs::depth);
    attackParam = apvts.getRawParameterValue (ParamIDs::attack);
    releaseParam = apvts.getRawParameterValue (ParamIDs::release);
    autoSensitivityParam = apvts.getRawParameterValue (ParamIDs::autoSensitivity);
    autoReleaseParam = apvts.getRawParameterValue (ParamIDs::autoRelease);
    activeRangeLowParam = apvts.getRawParameterValue (ParamIDs::activeRangeLow);
    activeRangeHighParam = apvts.getRawParameterValue (ParamIDs::activeRangeHigh);
    outputGainDbParam = apvts.getRawParameterValue (ParamIDs::outputGainDb);
    mixParam = apvts.getRawParameterValue (ParamIDs::mix);
    stereoSidechainModeParam = apvts.getRawParameterValue (ParamIDs::stereoSidechainMode);

    // The latency is a property of the frame, independent of rate and block size.
    setLatencySamples (fftSize);
}

TarnvikOrvaneProcessor::~TarnvikOrvaneProcessor() = default;

const juce::String TarnvikOrvaneProcessor::getName() const { return "Tarnvik Orvane"; }

double TarnvikOrvaneProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarnvikOrvaneProcessor::acceptsMidi() const { return false; }
bool TarnvikOrvaneProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TarnvikOrvaneProcessor::createEditor() { return new TarnvikOrvaneEditor (*this); }
bool TarnvikOrvaneProcessor::hasEditor() const { return true; }

int TarnvikOrvaneProcessor::getNumPrograms() { return 1; }
int TarnvikOrvaneProcessor::getCurrentProgram() { return 0; }
void TarnvikOrvaneProcessor::setCurrentProgram (int) {}
const juce::String TarnvikOrvaneProcessor::getProgramName (int) { return "Init"; }
void TarnvikOrvaneProcessor::changeProgramName (int, const juce::String&) {}

SpectralDuckerState::StartValues TarnvikOrvaneProcessor::duckerStartValues()
{
    const auto defaultOf = [] (const juce::String& id)
    {
        // A missing row asserts in debug builds and starts that value at 0 in release builds.
        const auto* row = findParameter (id);
        jassert (row != nullptr);
        return row != nullptr ? row->defaultValue : 0.0f;
    };

    // The braces fill StartValues by position, so this order must match its fields.
    return {defaultOf (ParamIDs::sensitivity),    defaultOf (ParamIDs::depth),
            defaultOf (ParamIDs::attack),         defaultOf (ParamIDs::release),
            defaultOf (ParamIDs::activeRangeLow), defaultOf (ParamIDs::activeRangeHigh)};
}

bool TarnvikOrvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();

    // A mono or surround main bus is refused outright, whatever the sidechain is.
    if (layouts.getMainInputChannelSet() != stereo || layouts.getMainOutputChannelSet() != stereo)
        return false;

    // A layout with no second input bus has no sidechain to check.
    if (layouts.inputBuses.size() < 2)
        return true;

    const auto& sidechain = layouts.inputBuses.getReference (1);
    // A mono sidechain is refused; only a disabled or stereo one passes.
    return sidechain.isDisabled() || sidechain == stereo;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarnvikOrvaneProcessor(); }
