#include "standalone/FixedSizeStandaloneWindow.h"

#include "support/MessagePump.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int editorWidth = 840;
constexpr int editorHeight = 592;

// Counts every change of the editor's size, however brief.
struct SizeChangeCounter : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { resizes += wasResized ? 1 : 0; }
    int resizes = 0;
};

struct StandaloneWindowTest : ::testing::Test
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        ASSERT_TRUE (x.isOpen());

        // As the Standalone app builds it, without a settings file.
        window = std::make_unique<FixedSizeStandaloneWindow> ("Tarnvik Orvane", juce::Colours::black,
                                                              std::make_unique<SidechainPluginHolder> (nullptr, false));
        window->setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return x.isShown (xWindow()); }));
        pumpMessagesFor (100); // the first paint
    }

    void TearDown() override { window.reset(); }

    unsigned long xWindow() { return XDesktop::windowOf (*window); }
    juce::AudioProcessorEditor& editor() { return *window->getAudioProcessor()->getActiveEditor(); }

    // The editor's place in the window and every child's place in the editor.
    std::vector<std::string> layout()
    {
        std::vector<std::string> bounds{
            window->getLocalArea (&editor(), editor().getLocalBounds()).toString().toStdString()};
        for (auto* child : editor().getChildren())
            bounds.push_back (child->getBounds().toString().toStdString());
        return bounds;
    }

    // Whether the window, as the X server holds it, has its own size and hints that pin it there.
    std::string pinned()
    {
        const auto size = window->getFixedBounds();
        const auto hints = x.sizeHints (xWindow());
        const auto server = x.geometry (xWindow());
        std::string problems;

        if (window->getBounds() != size)
            problems += "window " + window->getBounds().toString().toStdString() + " instead of "
                        + size.toString().toStdString() + "; ";
        if (server.getWidth() != size.getWidth() || server.getHeight() != size.getHeight())
            problems += "server size " + server.toString().toStdString() + "; ";
        if (! hints.hasMinimum || ! hints.hasMaximum)
            problems += "no minimum or maximum size in the hints; ";
        else if (hints.minWidth != size.getWidth() || hints.maxWidth != size.getWidth()
                 || hints.minHeight != size.getHeight() || hints.maxHeight != size.getHeight())
            problems += "hints " + std::to_string (hints.minWidth) + "x" + std::to_string (hints.minHeight) + " to "
                        + std::to_string (hints.maxWidth) + "x" + std::to_string (hints.maxHeight) + "; ";

        return problems;
    }

    bool settlesPinned()
    {
        return pumpMessagesUntil ([this] { return pinned().empty(); });
    }

    XDesktop x;
    std::unique_ptr<FixedSizeStandaloneWindow> window;
};
} // namespace

TEST_F (StandaloneWindowTest, WindowManagerHintsPinTheSizeOfTheContent)
{
    EXPECT_EQ (editor().getWidth(), editorWidth);
    EXPECT_EQ (editor().getHeight(), editorHeight);
    EXPECT_FALSE (editor().isResizable());

    EXPECT_TRUE (settlesPinned()) << pinned();

    // The window is the editor plus the title bar and border of the window, and the framework's bar
    // that tells the user the audio input is muted (shown while it is).
    const auto border = window->getContentComponentBorder();
    auto* content = window->getContentComponent();
    EXPECT_EQ (content->getWidth(), editorWidth);
    EXPECT_TRUE (content->getHeight() == editorHeight || content->getHeight() == editorHeight + 30)
        << content->getHeight();
    EXPECT_EQ (window->getWidth(), editorWidth + border.getLeftAndRight());
    EXPECT_EQ (window->getHeight(), content->getHeight() + border.getTopAndBottom());

    // Each move of the window rewrites its hints in the framework; they must come back each time.
    for (int i = 0; i < 3; ++i)
    {
        window->setTopLeftPosition (window->getX() + 17, window->getY() + 11);
        EXPECT_TRUE (settlesPinned()) << "after move " << i << ": " << pinned();
    }
}

TEST_F (StandaloneWindowTest, ResizeRequestsLeaveTheEditorAsItIs)
{
    const struct
    {
        const char* what;
        std::function<void (StandaloneWindowTest&)> request;
    } cases[] = {
        {"the X server resizes it to 1100 x 800",
         [] (StandaloneWindowTest& t) { t.x.resize (t.xWindow(), 1100, 800); }},
        {"the X server resizes it to 640 x 480", [] (StandaloneWindowTest& t) { t.x.resize (t.xWindow(), 640, 480); }},
        {"the window is set to 1100 x 800", [] (StandaloneWindowTest& t) { t.window->setSize (1100, 800); }},
        {"the window is set to 640 x 480 within limits",
         [] (StandaloneWindowTest& t) { t.window->setBoundsConstrained (t.window->getBounds().withSize (640, 480)); }},
        {"after a reset to the default state, the X server resizes it",
         [] (StandaloneWindowTest& t)
         {
             t.window->resetToDefaultState();
             t.x.resize (t.xWindow(), 1100, 800);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settlesPinned()) << pinned();
        const auto before = layout();

        SizeChangeCounter counter;
        juce::Component::SafePointer<juce::Component> counted (&editor());
        editor().addComponentListener (&counter);

        c.request (*this);
        pumpMessagesFor (100);
        EXPECT_TRUE (settlesPinned()) << pinned();

        EXPECT_EQ (editor().getWidth(), editorWidth);
        EXPECT_EQ (editor().getHeight(), editorHeight);
        EXPECT_EQ (layout(), before);

        if (counted != nullptr)
        {
            EXPECT_EQ (counter.resizes, 0) << "the editor was laid out at another size on the way";
            counted->removeComponentListener (&counter);
        }
    }
}

// The built app, as a user starts it: its window is the one above.
TEST (StandaloneApp, TheWindowManagerCannotResizeItsWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    XDesktop x;
    ASSERT_TRUE (x.isOpen());

    // Its error output is kept: a sanitizer's report, for one, ends it early with an error.
    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray{TVN_STANDALONE_BINARY}, juce::ChildProcess::wantStdErr));

    const auto window = waitForWindowOfAnotherProcess (x, "Tarnvik Orvane", [] (auto) { return true; });
    EXPECT_NE (window, 0u);

    if (window != 0)
    {
        pumpMessagesFor (500); // its first paint
        const auto size = x.geometry (window);
        const auto hints = x.sizeHints (window);
        EXPECT_GE (size.getWidth(), editorWidth);
        EXPECT_GE (size.getHeight(), editorHeight);
        EXPECT_TRUE (hints.hasMinimum && hints.hasMaximum);
        EXPECT_EQ (hints.minWidth, size.getWidth());
        EXPECT_EQ (hints.maxWidth, size.getWidth());
        EXPECT_EQ (hints.minHeight, size.getHeight());
        EXPECT_EQ (hints.maxHeight, size.getHeight());

        x.resize (window, 1100, 800);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return x.geometry (window) == size; }, 3000))
            << "still " << x.geometry (window).toString();
    }

    EXPECT_TRUE (app.isRunning()) << "the app ended by itself:\n" << app.readAllProcessOutput();
    app.kill();
}

// The built app under a window manager that puts each window into a frame with a title bar, as most
// do: quit and started again without being moved, the window comes back where it was closed.
TEST (StandaloneApp, StartsWhereItWasClosed)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    XDesktop x;
    ASSERT_TRUE (x.isOpen());

    // twm, a small window manager that reparents, unless the display has a window manager already.
    juce::ChildProcess windowManager;
    if (! x.windowManagerRuns())
    {
        bool installed = false;
        for (const auto& folder :
             juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            installed =
                installed || juce::File::createFileWithoutCheckingPath (folder).getChildFile ("twm").existsAsFile();
        ASSERT_TRUE (installed) << "twm is missing (scripts/setup.sh installs it)";

        // Its default fonts are not on a bare virtual display; the server's own "fixed" is.
        juce::File ("~/.twmrc")
            .replaceWithText ("TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                              "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n");
        ASSERT_TRUE (windowManager.start (juce::StringArray{"twm"}, 0));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return x.windowManagerRuns(); }, 5000));
    }

    const juce::ScopeGuard stopWindowManager{[&]
                                             {
                                                 if (windowManager.isRunning())
                                                     windowManager.kill();
                                             }};

    // The app's settings file, in the test's own home folder; the first start has none.
    const auto settings = juce::File ("~/.config").getChildFile ("Tarnvik Orvane.settings");
    settings.deleteFile();

    std::vector<juce::Point<int>> positions;
    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::StringArray{TVN_STANDALONE_BINARY}, juce::ChildProcess::wantStdErr));

        const auto window =
            waitForWindowOfAnotherProcess (x, "Tarnvik Orvane", [&] (auto w) { return x.isReparented (w); });
        EXPECT_NE (window, 0u) << "no window in a frame of the window manager";

        if (window != 0)
        {
            pumpMessagesFor (1000); // placed, painted, and placed again by the framework at its first paint
            positions.push_back (x.screenPosition (window));
            x.askToClose (window);
        }

        EXPECT_TRUE (app.waitForProcessToFinish (10000)) << "the app did not quit";
        if (app.isRunning())
            app.kill();
        else
            EXPECT_EQ (app.getExitCode(), 0u) << app.readAllProcessOutput();
        ASSERT_EQ (positions.size(), (size_t) start);
    }

    EXPECT_TRUE (settings.existsAsFile());
    for (size_t i = 1; i < positions.size(); ++i)
    {
        EXPECT_LE (positions[i].getDistanceFrom (positions.front()), 3.0)
            << "start " << i + 1 << " at " << positions[i].toString() << ", the first at "
            << positions.front().toString();
    }
}
