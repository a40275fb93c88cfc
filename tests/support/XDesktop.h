#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

// A connection of the test's own to the X server, standing in for the user's keyboard and for the
// window manager: what it sends reaches the program's windows through the server, exactly as from
// outside, and what it reads is what the server holds, not what the framework believes. Xlib's
// declarations stay in the source file, since their macros (None, Bool, Status) clash with the
// framework's names.
class XDesktop
{
public:
    XDesktop();
    ~XDesktop();

    bool isOpen() const noexcept { return display != nullptr; }

    // Whether the server offers the XTest extension, through which keys are sent.
    bool canSendKeys() const;

    // Presses and releases one key for each character (lowercase letters, digits, space), then
    // waits until the server has taken them; the server hands them to the window that has the
    // input focus, as it would a real keyboard's.
    void type (const std::string& text);

    // Presses and releases the key of an X key symbol name ("Return", "Escape").
    void pressKey (const char* keySymbolName);

    // Moves the pointer to a point of the screen and presses and releases the left button there,
    // back to back, as a touchpad's tap does; waits until the server has taken them.
    void click (juce::Point<int> screenPosition);

    // From now on acts as a window manager does: a window asking to be shown is mapped, and given
    // the input focus, only when processWindowManagerRequests runs, and size and position requests
    // are granted then, as are requests to activate a window (raised and given the focus). Fails
    // when another window manager runs.
    bool becomeWindowManager();
    void processWindowManagerRequests();

    // The X window of a component's desktop window, or 0.
    static unsigned long windowOf (juce::Component& topLevel);

    // A shown top-level window with this name that another process made, or 0; also when a window
    // manager has put it into a frame of its own.
    unsigned long findWindowOfAnotherProcess (const std::string& name) const;

    // Whether a window manager runs: some client redirects the root window's children.
    bool windowManagerRuns() const;

    // Whether a window manager has put the window into a frame of its own.
    bool isReparented (unsigned long window) const;

    // Where the window itself (not its frame) is on the screen.
    juce::Point<int> screenPosition (unsigned long window) const;

    // Asks the window's program to close it, as a window manager's close button does.
    void askToClose (unsigned long window);

    // Makes the close protocol's atoms exist, as any window manager does at its start. The framework
    // only looks them up, as its first window opens: on a bare display without them it would ignore
    // every later request to close.
    void defineCloseProtocol();

    unsigned long inputFocus() const;

    // Whether a window is the ancestor or the window itself (an embedded view's window lies
    // inside its host's).
    bool isWithin (unsigned long window, unsigned long ancestor) const;

    // How many top-level windows are shown (a menu or a dialog adds one).
    int countShownTopLevelWindows() const;

    // The first window inside another, or 0.
    unsigned long firstChildWindow (unsigned long window) const;
    bool isShown (unsigned long window) const;

    // Gives a shown window the input focus, as a click into it would.
    void focus (unsigned long window);

    struct SizeHints
    {
        bool hasMinimum = false, hasMaximum = false;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };

    // The window's WM_NORMAL_HINTS as the server holds them.
    SizeHints sizeHints (unsigned long window) const;

    // The window's size as the server holds it.
    juce::Rectangle<int> geometry (unsigned long window) const;

    // Asks the server to resize the window, as a window manager that ignores the hints would.
    void resize (unsigned long window, int width, int height);

    // Moves the window, as a user dragging it on a display without a window manager.
    void move (unsigned long window, juce::Point<int> topLeft);

private:
    void* display = nullptr;
    bool managingWindows = false;

    JUCE_DECLARE_NON_COPYABLE (XDesktop)
};

// Runs the message loop, and plays the window manager's part when the desktop has become one,
// until the condition holds.
template <typename Condition> bool waitForDesktop (XDesktop& x, Condition condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        x.processWindowManagerRequests();
        pumpMessagesFor (5);
    }

    return true;
}

// The window of another process named `name`, once one is there that `ready` accepts (shown, say,
// or in a window manager's frame), while the message loop runs; 0 when none came in `timeoutMs`.
template <typename Ready>
unsigned long waitForWindowOfAnotherProcess (XDesktop& x, const std::string& name, Ready ready, int timeoutMs = 10000)
{
    unsigned long window = 0;
    const bool found = pumpMessagesUntil (
        [&]
        {
            window = x.findWindowOfAnotherProcess (name);
            return window != 0 && ready (window);
        },
        timeoutMs);
    return found ? window : 0;
}

// Runs the message loop for a while, playing the window manager's part: whatever the server and
// the window manager still have to say arrives meanwhile.
inline void runDesktopFor (XDesktop& x, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    waitForDesktop (
        x, [end] { return juce::Time::getMillisecondCounter() > end; }, milliseconds + 100);
}

// Clicks a knob's value box as a quick tap does (press and release back to back), then types `text`
// and Return once its text box is open and what the server and the window manager had to say about
// the focus has arrived, as it would before a person's first key. False when no text box opened.
inline bool typeIntoValueBox (XDesktop& x, juce::Label& box, const std::string& text)
{
    x.click (box.getScreenBounds().getCentre());
    if (! waitForDesktop (x, [&] { return box.getCurrentTextEditor() != nullptr; }))
        return false;

    runDesktopFor (x, 150);
    x.type (text);
    x.pressKey ("Return");
    return true;
}
