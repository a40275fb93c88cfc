#include "plugin/TarnvikOrvaneProcessor.h"

// The spectral engine is not built yet: nothing is prepared and the audio is left untouched.
void TarnvikOrvaneProcessor::prepareToPlay (double, int) {}

void TarnvikOrvaneProcessor::releaseResources() {}

void TarnvikOrvaneProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
