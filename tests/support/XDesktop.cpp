#include "support/XDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// A text property of any text type (the framework writes UTF8_STRING, which XFetchName skips).
std::string readProperty (Display* d, ::Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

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

bool redirectRefused = false;

int noteRedirectRefused (Display*, XErrorEvent* e)
{
    if (e->error_code == BadAccess)
        redirectRefused = true;
    return 0;
}
} // namespace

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
    const auto code = XKeysymToKeycode (d, XStringToKeysym (keySymbolName));
    jassert (code != 0);
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    XSync (d, False);
}

void XDesktop::type (const std::string& text)
{
    for (const char c : text)
    {
        const std::string name = c == ' ' ? std::string ("space") : std::string (1, c);
        pressKey (name.c_str());
    }
}

bool XDesktop::becomeWindowManager()
{
    auto* d = asDisplay (display);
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

    while (XPending (d) > 0)
    {
        XEvent event;
        XNextEvent (d, &event);

        if (event.type == MapRequest)
        {
            XMapWindow (d, event.xmaprequest.window);
            XSetInputFocus (d, event.xmaprequest.window, RevertToParent, CurrentTime);
        }
        else if (event.type == ConfigureRequest)
        {
            const auto& request = event.xconfigurerequest;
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

    XSync (d, False);
}

unsigned long XDesktop::windowOf (juce::Component& topLevel)
{
    if (auto* peer = topLevel.getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}

unsigned long XDesktop::findWindowOfAnotherProcess (const std::string& name) const
{
    auto* d = asDisplay (display);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;

    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) == 0)
        return 0;

    const auto pidAtom = XInternAtom (d, "_NET_WM_PID", False);

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        if (! isShown (children[i]) || readProperty (d, children[i], XA_WM_NAME) != name)
            continue;

        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                                &data)
                == Success
            && data != nullptr)
        {
            if (items == 1 && format == 32 && (long) *reinterpret_cast<unsigned long*> (data) != (long) ::getpid())
                found = children[i];
            XFree (data);
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

unsigned long XDesktop::inputFocus() const
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &focus, &revert);
    return focus;
}

bool XDesktop::isShown (unsigned long window) const
{
    XWindowAttributes attributes{};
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

    if (XGetGeometry (asDisplay (display), window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return {};

    return {x, y, (int) width, (int) height};
}

void XDesktop::resize (unsigned long window, int width, int height)
{
    XResizeWindow (asDisplay (display), window, (unsigned int) width, (unsigned int) height);
    XSync (asDisplay (display), False);
}
