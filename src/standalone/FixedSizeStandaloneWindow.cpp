// On X11, the framework's window system and its run-time loaded Xlib functions, so that the size
// hints go out on the framework's own connection, in order after its own requests.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "standalone/FixedSizeStandaloneWindow.h"

#include "standalone/StandaloneAudioSettings.h"

#include <optional>
#include <utility>

FixedSizeStandaloneWindow::FixedSizeStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                                      std::unique_ptr<SidechainPluginHolder> holder)
    : StandaloneFilterWindow (title, backgroundColour, std::move (holder)),
      sidechainHolder (static_cast<SidechainPluginHolder&> (*pluginHolder))
{
    settingsButton.onClick = [this] { StandaloneAudioSettings::showDialog (sidechainHolder); };

    // The base class has built the content, sized itself to it and created its desktop window,
    // all before these overrides could take part.
    replaceNotificationSettingsButton();
    lockEditorSize();
    publishSizeHints();

    // Where the framework placed the window: saved at the last quit, else the screen's centre.
    positionToKeep = getPosition();
}

FixedSizeStandaloneWindow::~FixedSizeStandaloneWindow()
{
    if (frameworkSettingsButton != nullptr)
        frameworkSettingsButton->removeComponentListener (this);
}

void FixedSizeStandaloneWindow::resetToDefaultState()
{
    StandaloneFilterWindow::resetToDefaultState();
    sidechainHolder.startPlayingWithSidechain();
    replaceNotificationSettingsButton();
}

void FixedSizeStandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu m;
    m.addItem (1, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (2, TRANS ("Save current state..."));
    m.addItem (3, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (4, TRANS ("Reset to default state"));

    juce::Component::SafePointer<FixedSizeStandaloneWindow> safeThis (this);
    m.showMenuAsync (juce::PopupMenu::Options(),
                     [safeThis] (int result)
                     {
                         if (safeThis != nullptr)
                             safeThis->handleOptionsMenuResult (result);
                     });
}

void FixedSizeStandaloneWindow::handleOptionsMenuResult (int result)
{
    switch (result)
    {
        case 1:
            StandaloneAudioSettings::showDialog (sidechainHolder);
            break;
        case 2:
            sidechainHolder.askUserToSaveState();
            break;
        case 3:
            sidechainHolder.askUserToLoadState();
            break;
        case 4:
            resetToDefaultState();
            break;
        default:
            break;
    }
}

void FixedSizeStandaloneWindow::replaceNotificationSettingsButton()
{
    auto* content = getContentComponent();
    auto* processor = getAudioProcessor();
    auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;

    if (content == nullptr || frameworkSettingsButton != nullptr)
        return;

    // The framework's bar is a child of the content, beside the editor.
    for (auto* bar : content->getChildren())
    {
        if (bar == editor)
            continue;

        for (auto* child : bar->getChildren())
        {
            auto* button = dynamic_cast<juce::TextButton*> (child);
            if (button == nullptr || button->getButtonText() != "Settings...")
                continue;

            button->setVisible (false);
            button->addComponentListener (this);
            frameworkSettingsButton = button;
            bar->addAndMakeVisible (settingsButton);
            settingsButton.setBounds (button->getBounds());
            return;
        }
    }
}

void FixedSizeStandaloneWindow::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == frameworkSettingsButton.getComponent())
        settingsButton.setBounds (component.getBounds());
}

juce::Rectangle<int> FixedSizeStandaloneWindow::getFixedBounds()
{
    // The window's constrainer adds the title bar, the border and the framework's notification bar
    // to the editor's own limits, which lockEditorSize has pinned to the editor's size.
    auto bounds = getBounds();

    if (auto* windowConstrainer = getConstrainer())
        windowConstrainer->checkBounds (bounds, getBounds(), {}, false, false, false, false);

    return bounds;
}

void FixedSizeStandaloneWindow::lockEditorSize()
{
    auto* processor = getAudioProcessor();
    auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;

    if (editor == nullptr || editor == lockedEditor.getComponent())
        return;

    // Equal limits keep the editor unresizable to a host, and make the framework's window
    // constrain every size it gives the editor to this one.
    editor->setResizeLimits (editor->getWidth(), editor->getHeight(), editor->getWidth(), editor->getHeight());
    lockedEditor = editor;
}

void FixedSizeStandaloneWindow::resized()
{
    // A new editor (after "Reset to default state") arrives with a resize of the window to fit it.
    lockEditorSize();
    StandaloneFilterWindow::resized();

    // A window manager that ignores the hints, or another program, may still resize the window;
    // the framework then reports the new size from inside its event handling, where it sends no
    // size back to the window system, so the fixed size is restored a moment later.
    if (getLocalBounds() != getFixedBounds().withZeroOrigin())
        triggerAsyncUpdate();
    else
        publishSizeHints();
}

void FixedSizeStandaloneWindow::moved()
{
    StandaloneFilterWindow::moved();
    publishSizeHints();
}

void FixedSizeStandaloneWindow::parentHierarchyChanged()
{
    // Also called when the window gets a new desktop window.
    StandaloneFilterWindow::parentHierarchyChanged();
    firstPaintPending = true;
    publishSizeHints();
}

void FixedSizeStandaloneWindow::paint (juce::Graphics& g)
{
    StandaloneFilterWindow::paint (g);

    // Before the first paint of a new desktop window the framework sets its position once more,
    // which replaces the hints again, and no move or resize reports it. Its requests until then
    // give the window's own position under hints without a gravity, which a window manager that
    // publishes no frame extents (twm) takes as the position of its frame: the window went down by
    // the frame's title bar, once or twice. Once the hints are ours again, it is put back where
    // the framework placed it.
    if (std::exchange (firstPaintPending, false))
    {
        if (! positionToKeep.has_value())
            positionToKeep = getPosition();
        triggerAsyncUpdate();
    }
}

void FixedSizeStandaloneWindow::handleAsyncUpdate()
{
    const auto fixed = getFixedBounds();

    if (getBounds() != fixed)
        setBounds (fixed); // resized() publishes the hints
    else
        publishSizeHints();

    if (const auto position = std::exchange (positionToKeep, std::nullopt))
        moveWithStaticGravity (*position);
}

bool FixedSizeStandaloneWindow::publishSizeHints()
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = getPeer();
    const auto fixed = getFixedBounds();

    // While the window has a size forced on it, the hints follow once it is back to its own.
    if (peer == nullptr || getLocalBounds() != fixed.withZeroOrigin())
        return false;

    // The framework's own update of the window's position and size replaces WM_NORMAL_HINTS with
    // hints that hold no limits, so they are written again after each of its moves and resizes. A
    // window manager reads them in physical pixels, as the window system holds the window.
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();

    if (display == nullptr || window == 0)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // Static gravity: a position asked for is the window's own, not that of the frame the
        // window manager puts around it. The framework saves the window's own position for the next
        // start; under the default gravity the window would come back lower by the frame's title
        // bar at every start. (The framework's own moves rewrite these hints without a gravity and
        // subtract the frame extents that a window manager publishes, which suits the default.)
        hints->flags = USPosition | USSize | PMinSize | PMaxSize | PWinGravity;
        hints->win_gravity = StaticGravity;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = hints->min_width = hints->max_width = physical.getWidth();
        hints->height = hints->min_height = hints->max_height = physical.getHeight();
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
        x11->xFlush (display);
        return true;
    }
#endif
    return false;
}

void FixedSizeStandaloneWindow::moveWithStaticGravity (juce::Point<int> position)
{
#if JUCE_LINUX || JUCE_BSD
    // Only under hints of ours, which give the gravity.
    if (! publishSizeHints())
        return;

    auto* peer = getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    const auto physical =
        juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds().withPosition (position));
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* x11 = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    x11->xMoveResizeWindow (display, window, physical.getX(), physical.getY(), (unsigned int) physical.getWidth(),
                            (unsigned int) physical.getHeight());
    x11->xFlush (display);
#else
    juce::ignoreUnused (position);
#endif
}
