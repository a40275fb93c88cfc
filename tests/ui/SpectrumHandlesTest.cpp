#include "SpectrumFixture.h"

#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
class SpectrumHandlesTest : public ::testing::Test, protected SpectrumFixture
{
};

// Records what the host would see of the parameter changes.
struct HostView : juce::AudioProcessorListener
{
    std::vector<int> changedIndices;
    int gestureBegins = 0;
    int gestureEnds = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        changedIndices.push_back (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

using Mode = SpectrumDisplay::DragMode;
} // namespace

TEST_F (SpectrumHandlesTest, HitTestZonesAtTheFullRange)
{
    // At 20 Hz to 20 kHz the edges sit exactly on the plot's left (4) and right (800) columns.
    const int y = midY();
    const int plotBottom = display->getPlotArea().getBottom();

    const struct
    {
        juce::Point<int> p;
        int expected;
    } cases[] = {
        {{4, y}, Mode::lowEdge},
        {{12, y}, Mode::lowEdge},
        {{13, y}, Mode::band},
        {{800 - 1, y}, Mode::highEdge},
        {{792, y}, Mode::highEdge},
        {{791, y}, Mode::band},
        {{400, 4}, Mode::band},
        {{400, plotBottom - 1}, Mode::band},
        {{400, plotBottom}, Mode::none},
        {{400, plotBottom + 6}, Mode::none},
        {{3, y}, Mode::none},
        {{800, y}, Mode::none},
        {{400, 2}, Mode::none},
    };

    for (auto c : cases)
        EXPECT_EQ (display->hitTestHandle (c.p), c.expected) << c.p.toString();
}

TEST_F (SpectrumHandlesTest, OverlappingZonesFavourTheLowEdge)
{
    const int y = midY();

    // Edges about 16 px apart: 9 px right of the low edge is within 8 px of the high one.
    setRange (20.0f, display->xToFrequency (20.0f));
    const float highX = display->frequencyToX (rangeHigh());
    ASSERT_LE (std::abs (13.0f - highX), 8.0f);
    EXPECT_EQ (display->hitTestHandle ({13, y}), Mode::highEdge);

    // Edges about 10 px apart: the middle is in both zones and the low edge takes it; no band.
    setRange (1000.0f, display->xToFrequency (display->frequencyToX (1000.0f) + 10.0f));
    const float lowX = display->frequencyToX (rangeLow());
    const float upperX = display->frequencyToX (rangeHigh());
    ASSERT_NEAR (upperX - lowX, 10.0f, 0.6f);

    for (int x = (int) lowX - 12; x <= (int) upperX + 12; ++x)
        EXPECT_NE (display->hitTestHandle ({x, y}), Mode::band) << x;

    EXPECT_EQ (display->hitTestHandle ({(int) std::lround ((lowX + upperX) * 0.5f), y}), Mode::lowEdge);
}

TEST_F (SpectrumHandlesTest, EdgeDragsStopAnOctaveFromTheOtherEdge)
{
    const int y = midY();

    // Low edge dragged past half the high edge stops there.
    setRange (100.0f, 8000.0f);
    press ({xOf (100.0f), y});
    ASSERT_EQ (display->getDragMode(), Mode::lowEdge);
    drag ({xOf (1000.0f), y});
    EXPECT_NEAR (rangeLow(), 1000.0f, 15.0f);
    drag ({xOf (15000.0f), y});
    EXPECT_EQ (rangeLow(), 4000.0f);
    drag ({-200, y});
    EXPECT_EQ (rangeLow(), 20.0f);
    release ({-200, y});
    EXPECT_EQ (display->getDragMode(), Mode::none);
    EXPECT_EQ (rangeHigh(), 8000.0f);

    // High edge dragged below twice the low edge stops there.
    setRange (1000.0f, 8000.0f);
    press ({xOf (8000.0f), y});
    ASSERT_EQ (display->getDragMode(), Mode::highEdge);
    drag ({xOf (50.0f), y});
    EXPECT_EQ (rangeHigh(), 2000.0f);
    drag ({2000, y});
    EXPECT_EQ (rangeHigh(), 20000.0f);
    release ({2000, y});

    // With the low edge above 10 kHz an octave is out of reach: the high edge goes to 20 kHz.
    setRange (12000.0f, 16000.0f);
    press ({xOf (16000.0f), y});
    ASSERT_EQ (display->getDragMode(), Mode::highEdge);
    drag ({xOf (100.0f), y});
    EXPECT_EQ (rangeHigh(), 20000.0f);
    release ({xOf (100.0f), y});
}

TEST_F (SpectrumHandlesTest, BandDragKeepsItsRatioAndReturnsToItsStart)
{
    const int y = midY();
    setRange (100.0f, 1000.0f);
    const int start = xOf (316.0f);

    press ({start, y});
    ASSERT_EQ (display->getDragMode(), Mode::band);

    // One octave of pointer movement moves both edges by an octave.
    const float octave = display->frequencyToX (2.0f * display->xToFrequency ((float) start)) - (float) start;
    drag ({start + (int) std::lround (octave), y});
    EXPECT_NEAR (rangeLow(), 200.0f, 2.0f);
    EXPECT_NEAR (rangeHigh(), 2000.0f, 10.0f);

    drag ({-500, y});
    EXPECT_EQ (rangeLow(), 20.0f);
    EXPECT_EQ (rangeHigh(), 200.0f);

    // Stopped against 20 kHz with the ratio kept, whether the pointer overshoots a little or far.
    for (int x : {xOf (8000.0f), 2000})
    {
        drag ({x, y});
        EXPECT_EQ (rangeLow(), 2000.0f) << x;
        EXPECT_EQ (rangeHigh(), 20000.0f) << x;
    }

    drag ({start, y});
    EXPECT_EQ (rangeLow(), 100.0f);
    EXPECT_EQ (rangeHigh(), 1000.0f);

    release ({start, y});
    EXPECT_EQ (display->getDragMode(), Mode::none);
}

TEST_F (SpectrumHandlesTest, PressesOutsideAZoneStartNothingAndAnyButtonDrags)
{
    const int y = midY();
    setRange (100.0f, 1000.0f);

    press ({xOf (5000.0f), y});
    EXPECT_EQ (display->getDragMode(), Mode::none);
    drag ({xOf (50.0f), y});
    EXPECT_EQ (rangeLow(), 100.0f);
    EXPECT_EQ (rangeHigh(), 1000.0f);

    press ({xOf (300.0f), display->getPlotArea().getBottom() + 5});
    EXPECT_EQ (display->getDragMode(), Mode::none);

    display->mouseDown (event ({xOf (100.0f), y}, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (display->getDragMode(), Mode::lowEdge);
    display->mouseDrag (event ({xOf (50.0f), y}, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_NEAR (rangeLow(), 50.0f, 1.0f);
}

TEST_F (SpectrumHandlesTest, HoverSetsCursorAndLightsTheHandle)
{
    const int y = midY();
    const auto lowHandleColour = [this, y] { return render().getPixelAt (3, y); };

    move ({6, y});
    EXPECT_EQ (display->getHoverMode(), Mode::lowEdge);
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    EXPECT_EQ (lowHandleColour(), Palette::textBright);

    move ({400, y});
    EXPECT_EQ (display->getHoverMode(), Mode::band);
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    EXPECT_EQ (lowHandleColour(), Palette::handleIdle);

    move ({796, y});
    EXPECT_EQ (display->getHoverMode(), Mode::highEdge);
    EXPECT_EQ (render().getPixelAt (800, y), Palette::textBright);

    display->mouseExit (event ({900, y}, {}));
    EXPECT_EQ (display->getHoverMode(), Mode::none);
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::NormalCursor);
    EXPECT_EQ (render().getPixelAt (800, y), Palette::handleIdle);

    // A press sets the cursor of its zone even where no hover came first.
    press ({400, y});
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::DraggingHandCursor);
    release ({400, y});
    display->mouseExit (event ({900, y}, {}));

    // While dragging the low edge it stays lit and keeps its cursor, whatever the mouse passes over
    // or leaves; the release re-evaluates the zone under the pointer.
    move ({6, y});
    press ({6, y});
    move ({400, y});
    display->mouseExit (event ({400, y}, {}));
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    EXPECT_EQ (lowHandleColour(), Palette::textBright);
    release ({400, y});
    EXPECT_EQ (display->getHoverMode(), Mode::band);
    EXPECT_TRUE (display->getMouseCursor() == juce::MouseCursor::DraggingHandCursor);

    // A band drag lights neither handle, even with the low edge as the last hover zone.
    setRange (100.0f, 1000.0f);
    move ({xOf (100.0f), y});
    ASSERT_EQ (display->getHoverMode(), Mode::lowEdge);
    press ({xOf (300.0f), y});
    ASSERT_EQ (display->getDragMode(), Mode::band);
    EXPECT_EQ (render().getPixelAt ((int) display->frequencyToX (100.0f), y), Palette::handleIdle);
    release ({xOf (300.0f), y});
}

TEST_F (SpectrumHandlesTest, EachDragStepReachesTheParameterWithoutAGesture)
{
    const int y = midY();
    setRange (100.0f, 1000.0f);

    HostView host;
    processor->addListener (&host);

    const int lowIndex = processor->apvts.getParameter (ParamIDs::activeRangeLow)->getParameterIndex();
    const int highIndex = processor->apvts.getParameter (ParamIDs::activeRangeHigh)->getParameterIndex();

    press ({xOf (100.0f), y});
    for (float hz : {80.0f, 60.0f, 40.0f})
    {
        drag ({xOf (hz), y});
        EXPECT_NEAR (rangeLow(), hz, 1.5f);
    }
    release ({xOf (40.0f), y});

    press ({xOf (300.0f), y});
    drag ({xOf (600.0f), y});
    release ({xOf (600.0f), y});

    processor->removeListener (&host);

    EXPECT_EQ (host.gestureBegins, 0);
    EXPECT_EQ (host.gestureEnds, 0);
    EXPECT_EQ (host.changedIndices, (std::vector<int>{lowIndex, lowIndex, lowIndex, lowIndex, highIndex}));
}
