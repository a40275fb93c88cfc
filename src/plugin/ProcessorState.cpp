#include "plugin/TarnvikOrvaneProcessor.h"

// Saving and restoring the plug-in state is not built yet: nothing is written and nothing is read.
void TarnvikOrvaneProcessor::getStateInformation (juce::MemoryBlock&) {}

void TarnvikOrvaneProcessor::setStateInformation (const void*, int) {}
