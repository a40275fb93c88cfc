#include "presets/PresetManager.h"

const PresetManager::FactoryPreset PresetManager::factoryPresets[numFactoryPresets] = {};

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
{
}

void PresetManager::addListener (Listener*) {}
void PresetManager::removeListener (Listener*) {}

void PresetManager::loadFactoryPreset (int) {}
bool PresetManager::loadUserPreset (int) { return false; }
void PresetManager::saveUserPreset (const juce::String&) {}
void PresetManager::refreshUserPresets() {}
juce::File PresetManager::getPresetFolder() { return {}; }

int PresetManager::getCurrentFactoryIndex() const { return -1; }
int PresetManager::getCurrentUserIndex() const { return -1; }
bool PresetManager::isModified() const { return false; }
juce::String PresetManager::getCurrentPresetName() const { return {}; }
const std::vector<PresetManager::UserPreset>& PresetManager::getUserPresets() const { return userPresets; }
