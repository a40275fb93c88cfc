/*
 * Supplies the UI test helpers: a message pump that steps the system queue directly, hand-built
 * mouse events delivered straight to a component's handlers, offscreen rendering over an opaque
 * fill, and per-channel colour comparison with a tolerance. Two recorders are also here: one logs
 * host-visible parameter events as letters so tests can check their order, and one counts repaint
 * requests by standing in as a component's cached image.
 */
#include "UiTestHelpers.h"

namespace juce::detail
{
// The framework's own dispatch step; modal loops are disabled in this product, so the tests step
// the message queue through it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace uitest
{
// The do-while body runs at least once, so 0 ms drains only what is already queued, without
// sleeping. A longer time keeps draining until the deadline passes.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    do
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        {
        }

        // Sleeping 1 ms between drains avoids a busy spin while waiting for messages that arrive
        // later.
        if (milliseconds > 0)
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// The default press point has a negative x, meaning the press happened at position, so the event
// is not marked as dragged. A given press point marks the event as dragged whenever it differs
// from position.
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods, int clicks,
                             juce::Point<float> mouseDownPosition)
{
    const auto now = juce::Time::getCurrentTime();
    const auto downAt = mouseDownPosition.x < 0.0f ? position : mouseDownPosition;

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downAt, now, clicks,
                             downAt != position);
}

void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    // The handlers are called directly, with no hit testing and no mouse-source state; press and
    // release share the same modifiers.
    target.mouseDown (mouseEvent (target, position, mods));
    target.mouseUp (mouseEvent (target, position, mods));
}

juce::Image render (juce::Component& c, juce::Colour underneath)
{
    // Each side is at least 1 pixel, so an unsized component still gives a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (underneath);
    // Passing false leaves the component's own alpha level in effect while painting.
    c.paintEntireComponent (g, false);
    return image;
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Every channel, alpha included, must be within the tolerance, inclusive: with 2, a value of
    // 100 against 102 passes but 100 against 103 fails.
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    return close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
           && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha());
}

// The display string includes alpha, so failure messages show all four channels.
std::string describe (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

void HostRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.push_back ({'v', index, value});
}

void HostRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.push_back ({'b', index, 0.0f});
}

void HostRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.push_back ({'e', index, 0.0f});
}

// Joins the event kinds in arrival order; for example, a drag gives "bvve", so a test can compare
// the order with a single string.
std::string HostRecorder::kinds() const
{
    std::string s;
    for (const auto& e : events)
        s += e.kind;
    return s;
}

// Every whole or partial invalidation counts once; nothing is cached or drawn here.
bool RepaintCounter::invalidateAll()
{
    ++count;
    return false;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>&)
{
    ++count;
    return false;
}
} // namespace uitest
