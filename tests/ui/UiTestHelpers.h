#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/MessagePump.h"

#include <string>
#include <vector>

namespace uitest
{
// Runs the messages that are already queued, and those that arrive within the given time.
void pumpMessages (int milliseconds = 0);

// Pumps until the condition holds or the time runs out; returns the condition's last value.
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 2000)
{
    return pumpMessagesUntil (condition, timeoutMs);
}

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                             juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                             juce::Point<float> mouseDownPosition = {-1.0f, -1.0f});

// A full press and release at one point, through the component's own handlers.
void click (juce::Component& target, juce::Point<float> position,
            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

// Paints the component (and its children) over an opaque fill, so blends are predictable.
juce::Image render (juce::Component& c, juce::Colour underneath);

bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2);
std::string describe (juce::Colour c);

// Records what the host would see: gesture begins and ends and value changes, per parameter.
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' begin, 'v' value, 'e' end
        int parameterIndex;
        float value;
    };

    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    std::string kinds() const;
};

// Counts repaint requests that reach a component (which must be visible).
struct RepaintCounter : juce::CachedComponentImage
{
    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override {}
};

// The editor's children in their z-order; the editor adds them in a fixed order, so an index
// names a widget.
enum EditorChild
{
    headerBrand = 0,
    versionLabel,
    presetNavigator,
    mainLevelLabel,
    sidechainLevelLabel,
    statusLabel,
    grReadout,
    spectrumDisplay,
    firstKnob, // then knob and caption alternately, in declaration order
    autoSensitivityButton = firstKnob + 16,
    autoReleaseButton,
    sidechainModeLabel,
    stereoButton,
    maxButton,
    sideButton,
    numEditorChildren
};

// Declaration order of the knobs: sensitivity, depth, attack, release, range low, range high,
// mix, output.
enum KnobIndex
{
    sensitivity = 0,
    depth,
    attack,
    release,
    rangeLow,
    rangeHigh,
    mix,
    output
};

template <typename T> T& child (juce::Component& editor, int index)
{
    auto* c = dynamic_cast<T*> (editor.getChildComponent (index));
    jassert (c != nullptr);
    return *c;
}

inline juce::Slider& knob (juce::Component& editor, int k) { return child<juce::Slider> (editor, firstKnob + 2 * k); }
inline juce::Label& caption (juce::Component& editor, int k)
{
    return child<juce::Label> (editor, firstKnob + 2 * k + 1);
}
} // namespace uitest
