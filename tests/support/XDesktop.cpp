/*
 * Drives one Xlib connection, opened in the constructor and closed in the destructor, and reaches
 * it through asDisplay each time it is used. Keys and clicks go out as XTest fake events, and each
 * is followed by XSync, so the server has taken them before the call returns. After
 * becomeWindowManager has selected SubstructureRedirect on the root, processWindowManagerRequests
 * drains the queued map, configure and activation requests and grants each one. The queries walk
 * the window tree with XQueryTree, freeing each list of children, and read attributes and
 * properties straight from the server.
 */
#include "support/XDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>

#include <unistd.h>

namespace
{
// The header holds the connection as void*, and this is the one place it is cast back.
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// A text property of any text type (the framework writes UTF8_STRING, which XFetchName skips).
std::string readProperty (Display* d, ::Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

    // Reads up to 1024 longs (4096 bytes) from offset 0 without deleting the property. With format
    // 8, items is the byte count. Any other format, or a missing property, gives an empty string.
    if (XGetWindowProperty (d, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &items, &remaining,
                            &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            text.assign (reinterpret_cast<const char*> (data), items);
        XFree (data);
    }

    return text;
}

// A file-scope flag, since an Xlib error handler gets no pointer of the caller's own;
// becomeWindowManager resets it before each attempt.
bool redirectRefused = false;

// Only BadAccess counts, which is the server's answer when a second client selects
// SubstructureRedirect. Returning 0 lets the run go on, where Xlib's default handler would end it.
int noteRedirectRefused (Display*, XErrorEvent* e)
{
    if (e->error_code == BadAccess)
        redirectRefused = true;
    return 0;
}
} // namespace

// Null when XOpenDisplay fails; isOpen and canSendKeys report that case.
XDesktop::XDesktop()
    : display (XOpenDisplay (nullptr))
{
}

XDesktop::~XDesktop()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool XDesktop::canSendKeys() const
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension (asDisplay (display), &eventBase, &errorBase, &major, &minor);
}

void XDesktop::pressKey (const char* keySymbolName)
{
    auto* d = asDisplay (display);
    // An unknown name gives NoSymbol, and a symbol with no key in the keyboard map gives keycode
    // 0; the assertion catches both in debug builds.
    const auto code = XKeysymToKeycode (d, XStringToKeysym (keySymbolName));
    jassert (code != 0);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XSync (d, False);
}

void XDesktop::click (juce::Point<int> screenPosition)
{
    auto* d = asDisplay (display);
    // Screen -1 means the pointer's current screen; button 1 is the left button.
    XTestFakeMotionEvent (d, -1, screenPosition.x, screenPosition.y, CurrentTime);
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    XSync (d, False);
}

void XDesktop::type (const std::string& text)
{
    for (const char c : text)
    {
        // Lowercase letters and digits are their own keysym names ("a", "7"), but the space key's
        // keysym is named "space". Every other character is passed as its own one-character name.
        const std::string name = c == ' ' ? std::string ("space") : std::string (1, c);
        pressKey (name.c_str());
    }
}

bool XDesktop::becomeWindowManager()
{
    auto* d = asDisplay (display);
    // This first sync delivers errors from earlier requests to the old handler. The sync after the
    // selection makes its possible BadAccess arrive while noteRedirectRefused is installed.
    XSync (d, False);
    redirectRefused = false;
    auto* previousHandler = XSetErrorHandler (noteRedirectRefused);
    XSelectInput (d, DefaultRootWindow (d), SubstructureRedirectMask);
    XSync (d, False);
    XSetErrorHandler (previousHandler);
    managingWindows = ! redirectRefused;
    return managingWindows;
}

void XDesktop::processWindowManagerRequests()
{
    auto* d = asDisplay (display);

    // XPending counts only events already queued, so the loop never blocks and returns once the
    // queue is empty.
    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);

        if (event.type == MapRequest)
        {
            // While this connection redirects the root's children, the server does not map a
            // client's window itself; it stays unmapped until this call.
            XMapWindow (d, event.xmaprequest.window);
            XSetInputFocus (d, event.xmaprequest.window, RevertToParent, CurrentTime);
        }
        else if (event.type == ClientMessage
                 && event.xclient.message_type == XInternAtom (d, "_NET_ACTIVE_WINDOW", False))
        {
            // A program asks for its window to be activated (the framework does on every click
            // into a window that is not focused): raised and given the focus, as desktops do.
            XRaiseWindow (d, event.xclient.window);
            XSetInputFocus (d, event.xclient.window, RevertToParent, CurrentTime);
        }
        else if (event.type == ConfigureRequest)
        {
            const auto& request = event.xconfigurerequest;
            // Every field is copied, but XConfigureWindow applies only those in value_mask. For
            // example, a request with CWWidth|CWHeight changes the size and leaves the position as
            // it was.
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow (d, request.window, (unsigned int) request.value_mask, &changes);
        }
    }

    // Carries out the maps, focus changes and configures on the server before returning.
    XSync (d, False);
}

unsigned long XDesktop::windowOf (juce::Component& topLevel)
{
    // A component that is not on the desktop has no peer, so the result is 0. On this platform the
    // native handle is the X window id.
    if (auto* peer = topLevel.getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}

unsigned long XDesktop::findWindowOfAnotherProcess (const std::string& name) const
{
    auto* d = asDisplay (display);
    const auto pidAtom = XInternAtom (d, "_NET_WM_PID", False);

    const auto isTheOne = [&] (::Window window)
    {
        if (! isShown (window) || readProperty (d, window, XA_WM_NAME) != name)
            return false;

        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool another = false;

        // Format-32 data reaches the client as an array of longs, hence the unsigned long read. A
        // window without _NET_WM_PID, or with this process's own pid, does not count.
        if (XGetWindowProperty (d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data)
                == Success
            && data != nullptr)
        {
            another =
                items == 1 && format == 32 && (long) *reinterpret_cast<unsigned long*> (data) != (long) ::getpid();
            XFree (data);
        }
        return another;
    };

    // The root's children, and theirs: a frame holds the window it was made for.
    const std::function<unsigned long (::Window, int)> search = [&] (::Window parentWindow, int depth) -> unsigned long
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;

        if (XQueryTree (d, parentWindow, &root, &parent, &children, &count) == 0)
            return 0;

        // The search stops at the first match, in the order XQueryTree lists the children (bottom
        // of the stacking order first).
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = isTheOne (children[i]) ? children[i] : (depth > 0 ? search (children[i], depth - 1) : 0);

        if (children != nullptr)
            XFree (children);
        return found;
    };

    // Depth 2 checks three levels below the root: its children, their children (a client inside a
    // frame), and one level further.
    return search (DefaultRootWindow (d), 2);
}

bool XDesktop::windowManagerRuns() const
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes (asDisplay (display), DefaultRootWindow (asDisplay (display)), &attributes) != 0
           && (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

bool XDesktop::isReparented (unsigned long window) const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree (children);
    // Without a frame, the window's parent is the root itself. A failed query counts as not
    // reparented.
    return parent != root;
}

juce::Point<int> XDesktop::screenPosition (unsigned long window) const
{
    auto* d = asDisplay (display);
    int x = 0, y = 0;
    ::Window child = 0;
    // Translating the window's own origin (0, 0) gives its top-left corner on the screen, whether
    // or not it sits in a frame.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return {x, y};
}

void XDesktop::askToClose (unsigned long window)
{
    auto* d = asDisplay (display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The ICCCM close request: a WM_PROTOCOLS client message whose first datum is the
    // WM_DELETE_WINDOW atom, sent to the window's owner with no event mask.
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (d, window, False, NoEventMask, &event);
    XSync (d, False);
}

void XDesktop::defineCloseProtocol()
{
    auto* d = asDisplay (display);
    // With only_if_exists False, each lookup creates the atom; the sync makes them exist on the
    // server before the framework looks them up.
    XInternAtom (d, "WM_PROTOCOLS", False);
    XInternAtom (d, "WM_DELETE_WINDOW", False);
    XSync (d, False);
}

unsigned long XDesktop::inputFocus() const
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &focus, &revert);
    return focus;
}

bool XDesktop::isWithin (unsigned long window, unsigned long ancestor) const
{
    auto* d = asDisplay (display);

    // The focus may also be None (0) or PointerRoot (1), which lie within nothing.
    while (window > 1)
    {
        if (window == ancestor)
            return true;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        if (window == root)
            return false;
        window = parent;
    }

    return false;
}

int XDesktop::countShownTopLevelWindows() const
{
    auto* d = asDisplay (display);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int shown = 0;

    // Counts only the root's direct children that are viewable, so under a window manager these
    // are the frames, not the clients inside them.
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        for (unsigned int i = 0; i < count; ++i)
            shown += isShown (children[i]) ? 1 : 0;
        XFree (children);
    }

    return shown;
}

unsigned long XDesktop::firstChildWindow (unsigned long window) const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long first = 0;

    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        // The first child listed is the lowest in the stacking order.
        if (count > 0)
            first = children[0];
        XFree (children);
    }

    return first;
}

bool XDesktop::isShown (unsigned long window) const
{
    XWindowAttributes attributes{};
    // A window of 0 is answered without asking the server. IsViewable needs the window and all its
    // ancestors to be mapped.
    return window != 0 && XGetWindowAttributes (asDisplay (display), window, &attributes) != 0
           && attributes.map_state == IsViewable;
}

void XDesktop::focus (unsigned long window)
{
    XSetInputFocus (asDisplay (display), window, RevertToParent, CurrentTime);
    XSync (asDisplay (display), False);
}

XDesktop::SizeHints XDesktop::sizeHints (unsigned long window) const
{
    SizeHints result;
    XSizeHints hints{};
    long supplied = 0;

    // Returns 0 when the window has no WM_NORMAL_HINTS, and the result then stays all false and
    // zero. Otherwise the flags tell which of the copied limits were given.
    if (XGetWMNormalHints (asDisplay (display), window, &hints, &supplied) != 0)
    {
        result.hasMinimum = (hints.flags & PMinSize) != 0;
        result.hasMaximum = (hints.flags & PMaxSize) != 0;
        result.minWidth = hints.min_width;
        result.minHeight = hints.min_height;
        result.maxWidth = hints.max_width;
        result.maxHeight = hints.max_height;
    }

    return result;
}

juce::Rectangle<int> XDesktop::geometry (unsigned long window) const
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;

    // x and y are relative to the parent, which is a frame when the window is reparented. A failed
    // query gives an empty rectangle.
    if (XGetGeometry (asDisplay (display), window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};

    return {x, y, (int) width, (int) height};
}

void XDesktop::resize (unsigned long window, int width, int height)
{
    // The server sets this size without looking at WM_NORMAL_HINTS.
    XResizeWindow (asDisplay (display), window, (unsigned int) width, (unsigned int) height);
    XSync (asDisplay (display), False);
}

void XDesktop::move (unsigned long window, juce::Point<int> topLeft)
{
    // The position is relative to the parent, which is the screen for a window outside any frame.
    XMoveWindow (asDisplay (display), window, topLeft.x, topLeft.y);
    XSync (asDisplay (display), False);
}
