#include "ui/TarnvikOrvaneEditor.h"

#include "plugin/TarnvikOrvaneProcessor.h"

TarnvikOrvaneEditor::TarnvikOrvaneEditor (TarnvikOrvaneProcessor& processor)
    : AudioProcessorEditor (processor),
      processorRef (processor)
{
    setResizable (false, false);
    setSize (840, 592);
}

TarnvikOrvaneEditor::~TarnvikOrvaneEditor() = default;

void TarnvikOrvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
