#include "HostFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace host;

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Runs the host's message loop, which also drives the plug-in's timers and repaints through the
// run loop the host hands to the plug-in's view.
void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The plug-in draws into its own X window embedded in the host's, so a snapshot of the host-side
// component holds none of its pixels: read the window back from the X server instead.
juce::Image grabWindow (juce::Component& hostWindow)
{
    auto* peer = hostWindow.getPeer();
    if (peer == nullptr)
        return {};

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const int w = hostWindow.getWidth(), h = hostWindow.getHeight();
    juce::Image image;

    if (auto* x = XGetImage (display, window, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int px = 0; px < w; ++px)
                image.setPixelAt (px, y, juce::Colour ((juce::uint32) (0xff000000u | XGetPixel (x, px, y))));
        XDestroyImage (x);
    }

    XCloseDisplay (display);
    return image;
}

// The sizes of all X windows inside the host's window: the plug-in's view draws into its own window
// embedded there.
std::vector<juce::Rectangle<int>> embeddedWindowSizes (juce::Component& hostWindow)
{
    std::vector<juce::Rectangle<int>> sizes;
    auto* peer = hostWindow.getPeer();
    auto* display = peer != nullptr ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return sizes;

    std::vector<::Window> pending{(::Window) (juce::pointer_sized_uint) peer->getNativeHandle()};

    while (! pending.empty())
    {
        const auto window = pending.back();
        pending.pop_back();

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            continue;

        for (unsigned int i = 0; i < count; ++i)
        {
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            if (XGetGeometry (display, children[i], &root, &x, &y, &w, &h, &border, &depth) != 0)
                sizes.emplace_back (0, 0, (int) w, (int) h);
            pending.push_back (children[i]);
        }

        if (children != nullptr)
            XFree (children);
    }

    XCloseDisplay (display);
    return sizes;
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
           + std::abs (a.getBlue() - b.getBlue());
}

// Pixels of a colour inside a rectangle of the image.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += distance (image.getPixelAt (x, y), colour) < 40 ? 1 : 0;
    return n;
}

// The audio thread of a host: a bass bed in the main input, a kick every quarter second in the
// sidechain, in blocks paced at about real time.
struct AudioThread
{
    explicit AudioThread (juce::AudioProcessor& p)
        : processor (p),
          thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        constexpr int blockSize = 512;
        juce::AudioBuffer<float> buffer (
            juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        const double twoPi = juce::MathConstants<double>::twoPi;
        int n = 0;

        while (! stop)
        {
            for (int i = 0; i < blockSize; ++i, ++n)
            {
                const double t = n / 48000.0;
                const double beatTime = (n % 12000) / 48000.0;
                const float bed = (float) (0.2 * std::sin (twoPi * 80.0 * t) + 0.1 * std::sin (twoPi * 440.0 * t)
                                           + 0.05 * std::sin (twoPi * 3000.0 * t));
                const float kick = (float) (0.8 * std::exp (-beatTime * 8.0) * std::sin (twoPi * 70.0 * beatTime));

                buffer.setSample (0, i, bed);
                buffer.setSample (1, i, bed);
                for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, kick);
            }

            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (8));
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> stop{false};
    std::thread thread;
};
} // namespace

TEST (HostEditor, SpectrumShowsInputAndGainReductionWhileTheSidechainRuns)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (enableStereoSidechain (*instance));
    instance->prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 840);
    EXPECT_EQ (editor->getHeight(), 592);

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    juce::Image image;
    {
        AudioThread audio (*instance);
        pumpFor (1500);
        image = grabWindow (*editor);
    }

    ASSERT_TRUE (image.isValid());

    // The plot inside the spectrum display (16, 120, 808, 248) spans 20..816 x 124..354. Away from
    // its top and bottom edges (where empty curves would lie flat) the input spectrum draws orange
    // and the gain reduction red; the kick ducks the bed's 80 Hz tone.
    const juce::Rectangle<int> plotInterior (24, 130, 790, 218);
    const int orange = countNear (image, plotInterior, juce::Colour (0xffe8a04a));
    const int red = countNear (image, plotInterior, juce::Colour (0xffc8453d));
    EXPECT_GT (orange, 100) << "input curve pixels";
    EXPECT_GT (red, 50) << "gain-reduction curve pixels";

    // The level labels run too: the row holds light text on the dark background.
    EXPECT_GT (countNear (image, {16, 88, 348, 24}, juce::Colour (0xff9aa0a8)), 20);

    editor.reset();
    instance->releaseResources();
}

TEST (HostEditor, TheViewCannotBeResized)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    // The framework's hosted editor is resizable exactly when the view's canResize says so.
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->getWidth(), 840);
    EXPECT_EQ (editor->getHeight(), 592);

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpFor (300);

    const auto viewKeepsItsSize = [&] (const char* when)
    {
        const auto sizes = embeddedWindowSizes (*editor);
        const juce::Rectangle<int> viewSize (840, 592);
        EXPECT_NE (std::find (sizes.begin(), sizes.end(), viewSize), sizes.end())
            << when << ": no window of the view's size";
        for (const auto& size : sizes)
            EXPECT_TRUE (viewSize.contains (size)) << when << ": an embedded window of " << size.toString();
    };

    viewKeepsItsSize ("opened");

    // A host that resizes its own window regardless: the plug-in's view stays as it is.
    for (const auto& size : {juce::Rectangle<int> (1100, 800), juce::Rectangle<int> (640, 480)})
    {
        editor->setSize (size.getWidth(), size.getHeight());
        pumpFor (300);
        viewKeepsItsSize (size.toString().toRawUTF8());
    }

    editor.reset();
}
