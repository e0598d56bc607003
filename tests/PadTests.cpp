/*
 * Drives PadComponent through a test window and renders it offscreen, checking how pointer input
 * maps to the processor's vowel and bend parameters, which gestures it opens and closes, and what
 * it draws. The input tests share the PadInput fixture, which sizes the pad to 356x170 and wraps
 * it in a desktop::TestWindow, or skips when no display exists. The drawing tests need only a
 * sized pad and desktop::snapshot. Values are read back in plain units through apvts, and
 * GestureLog records begin and end events for vowel and bend in arrival order. peakColumn finds
 * where the drawn curve peaks, so the effect of head size can be measured in pixels.
 */
#include "DesktopSupport.h"
#include "LacquerLook.h"
#include "PadComponent.h"

#include <gtest/gtest.h>

namespace
{
constexpr int padWidth = 356, padHeight = 170;

float plainValue (VeskaroProcessor& processor, const char* id)
{
    // The raw parameter value is in the parameter's own units, such as semitones for bend, so it
    // compares directly with the expected rows.
    return processor.apvts.getRawParameterValue (id)->load();
}

void setPlainValue (VeskaroProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // setValueNotifyingHost takes a 0 to 1 value, so the plain value is normalised first through
    // the parameter's own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Records the gestures of both played parameters in the order they arrive.
struct GestureLog : public juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (VeskaroProcessor& processor)
    {
        for (auto* id : { "vowel", "bend" })
        {
            auto* parameter = processor.apvts.getParameter (id);
            // Each watched pointer is kept so that the destructor can remove the same listeners.
            parameter->addListener (this);
            watched.push_back (parameter);
        }
    }

    ~GestureLog() override
    {
        // The log is declared after the processor wherever it is used, so the parameters are still
        // alive when their listeners are removed here.
        for (auto* parameter : watched)
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}

    // The callback gives only a parameter index, so it is matched against the watched parameters
    // to recover the ID; gestures on other parameters are dropped.
    void parameterGestureChanged (int index, bool starting) override
    {
        for (auto* parameter : watched)
            if (parameter->getParameterIndex() == index)
                events.add ((starting ? "begin " : "end ") + parameter->getParameterID());
    }

    std::vector<juce::RangedAudioParameter*> watched;
    juce::StringArray events;
};

// The column where the curve's stroke reaches highest, found from the gold of the stroke.
int peakColumn (const juce::Image& image)
{
    // Each column from x 2 to 353 is scanned downward from row 20, below the letters, for the
    // first pixel with green above 0x60. A higher hit resets the average, and hits on the best row
    // are summed, so a flat top at row 30 across columns 100 to 102 returns 101. If no column has
    // such a pixel, the result is -1.
    auto best = padHeight;
    auto sum = 0, count = 0;

    for (int x = 2; x < padWidth - 2; ++x)
    {
        for (int y = 20; y < padHeight - 2; ++y)
        {
            if (image.getPixelAt (x, y).getGreen() <= 0x60)
                continue;

            if (y < best)
            {
                best = y;
                sum = count = 0;
            }

            if (y == best)
            {
                sum += x;
                ++count;
            }

            // Only the first qualifying pixel in a column counts: the top of the stroke there.
            break;
        }
    }

    return count > 0 ? sum / count : -1;
}

class PadInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, and the window is then never created.
        if (! desktop::available())
            GTEST_SKIP() << "no display";

        pad.setSize (padWidth, padHeight);
        window = std::make_unique<desktop::TestWindow> (pad);
    }

    VeskaroProcessor processor;
    // Member order builds the pad after the processor it is given and destroys it before that
    // processor.
    PadComponent pad { processor };
    std::unique_ptr<desktop::TestWindow> window;
};
} // namespace

TEST_F (PadInput, MapsThePositionToVowelAndBend)
{
    struct Row
    {
        float x, y, vowel, bend;
    };

    // Vowel is x / 356 and bend is 5 - 10 y / 170, each clamped to its range: (267, 153) gives
    // 0.75 and 5 - 9 = -4. Points off the pad, such as (-50, 85) or (178, 210), clamp to the
    // nearest edge.
    const Row rows[] {
        { 178.0f, 85.0f, 0.5f, 0.0f },
        { 0.0f, 85.0f, 0.0f, 0.0f },
        { 356.0f, 85.0f, 1.0f, 0.0f },
        { -50.0f, 85.0f, 0.0f, 0.0f },
        { 420.0f, 85.0f, 1.0f, 0.0f },
        { 178.0f, 0.0f, 0.5f, 5.0f },
        { 178.0f, 170.0f, 0.5f, -5.0f },
        { 178.0f, -30.0f, 0.5f, 5.0f },
        { 178.0f, 210.0f, 0.5f, -5.0f },
        { 89.0f, 42.5f, 0.25f, 2.5f },
        { 267.0f, 153.0f, 0.75f, -4.0f },
        { -10.0f, 250.0f, 0.0f, -5.0f },
    };

    // The press comes first because a drag with no press changes nothing.
    window->mouseDown ({ 178.0f, 85.0f });
    for (const auto& row : rows)
    {
        window->mouseDrag ({ row.x, row.y });
        EXPECT_NEAR (plainValue (processor, "vowel"), row.vowel, 1e-6f) << "at " << row.x << ", " << row.y;
        EXPECT_NEAR (plainValue (processor, "bend"), row.bend, 1e-5f) << "at " << row.x << ", " << row.y;
    }
    window->mouseUp ({ -10.0f, 250.0f });

    // A press alone sets both.
    window->mouseDown ({ 89.0f, 42.5f });
    EXPECT_NEAR (plainValue (processor, "vowel"), 0.25f, 1e-6f);
    EXPECT_NEAR (plainValue (processor, "bend"), 2.5f, 1e-5f);
    window->mouseUp ({ 89.0f, 42.5f });
}

TEST_F (PadInput, GesturesOpenOnPressAndCloseOnReleaseWithoutApplyingIt)
{
    GestureLog log (processor);

    // A press begins both gestures, vowel before bend, and the drags that follow add no events.
    window->mouseDown ({ 100.0f, 50.0f });
    EXPECT_EQ (log.events.joinIntoString (","), "begin vowel,begin bend");
    window->mouseDrag ({ 178.0f, 85.0f });
    window->mouseDrag ({ 267.0f, 153.0f });
    EXPECT_EQ (log.events.size(), 2);

    // The release at (10, 10) is not applied, so the values stay those of the last drag at (267,
    // 153).
    window->mouseUp ({ 10.0f, 10.0f });
    EXPECT_EQ (log.events.joinIntoString (","), "begin vowel,begin bend,end vowel,end bend");
    EXPECT_NEAR (plainValue (processor, "vowel"), 0.75f, 1e-6f);
    EXPECT_NEAR (plainValue (processor, "bend"), -4.0f, 1e-5f);

    // Two more strokes, two more pairs.
    window->click ({ 20.0f, 20.0f });
    window->click ({ 30.0f, 30.0f });
    EXPECT_EQ (log.events.size(), 12);
    EXPECT_EQ (log.events.joinIntoString (","),
               "begin vowel,begin bend,end vowel,end bend,begin vowel,begin bend,end vowel,end bend,begin vowel,begin bend,end vowel,end bend");
}

TEST (PadLifetime, ClosingTheWindowMidStrokeEndsTheGestures)
{
    if (! desktop::available())
        GTEST_SKIP() << "no display";

    VeskaroProcessor processor;
    GestureLog log (processor);
    juce::Component editor;
    editor.setSize (padWidth, padHeight);
    auto pad = std::make_unique<PadComponent> (processor);
    pad->setSize (padWidth, padHeight);
    editor.addAndMakeVisible (*pad);
    desktop::TestWindow window (editor);

    window.mouseDown ({ 100.0f, 50.0f });
    window.mouseDrag ({ 120.0f, 60.0f });
    // Destroying the pad while the mouse is still down must close both open gestures, or the log
    // would hold two begins with no ends.
    pad.reset();

    EXPECT_EQ (log.events.joinIntoString (","), "begin vowel,begin bend,end vowel,end bend");
}

TEST_F (PadInput, MovingOrDraggingWithoutAPressChangesNothing)
{
    GestureLog log (processor);
    setPlainValue (processor, "vowel", 0.3f);
    setPlainValue (processor, "bend", 1.0f);

    for (const auto x : { 10.0f, 100.0f, 200.0f, 340.0f })
        window->mouseMove ({ x, 120.0f });

    // A drag that arrives with no press before it, as a stray event would.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The event reports a held left button and a press at (10, 10), but the pad itself never saw a
    // mouse-down, so it must ignore the drag.
    const juce::MouseEvent strayDrag (source, { 300.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &pad, &pad, now, { 10.0f, 10.0f }, now, 1, true);
    pad.mouseDrag (strayDrag);

    EXPECT_NEAR (plainValue (processor, "vowel"), 0.3f, 1e-6f);
    EXPECT_NEAR (plainValue (processor, "bend"), 1.0f, 1e-5f);
    EXPECT_TRUE (log.events.isEmpty());
}

TEST_F (PadInput, FollowsParameterChangesFromElsewhereOnItsTimer)
{
    setPlainValue (processor, "vowel", 0.25f);
    setPlainValue (processor, "bend", 2.5f);
    // The pad picks up outside changes on its timer, so messages are pumped until the timer runs;
    // 33 ms gives about thirty refreshes a second.
    ASSERT_TRUE (desktop::pumpUntil ([this]
                                     { return pad.isTimerRunning(); }));
    EXPECT_EQ (pad.getTimerInterval(), 33);

    const auto image = desktop::snapshot (pad, "pad-dot-after-host-change.png");
    // (89, 42) is where vowel 0.25 and bend 2.5 place the dot.
    EXPECT_TRUE (desktop::pixelIs (image, 89, 42, paletteGold));
}

TEST (PadDrawing, DotLettersLineAndOutline)
{
    VeskaroProcessor processor;
    PadComponent pad (processor);
    pad.setSize (padWidth, padHeight);

    struct Row
    {
        float vowel, bend;
        int x, y;
    };

    // The dot at (W vowel, H/2 - bend/5 H/2), 14 across, in a glow 30 across.
    const Row rows[] {
        { 0.25f, 2.5f, 89, 42 },
        { 0.5f, 0.0f, 178, 85 },
        { 0.9f, -4.0f, 320, 153 },
    };

    for (const auto& row : rows)
    {
        setPlainValue (processor, "vowel", row.vowel);
        setPlainValue (processor, "bend", row.bend);
        const auto image = desktop::snapshot (pad, "pad-dot-" + juce::String (row.x) + "-" + juce::String (row.y) + ".png");

        EXPECT_TRUE (desktop::pixelIs (image, row.x, row.y, paletteGold)) << row.x;
        // row.x + 5 is still inside the dot, 7 in radius; row.x + 11 lies in the glow, 15 in
        // radius, but outside the dot.
        EXPECT_TRUE (desktop::pixelIs (image, row.x + 5, row.y, paletteGold)) << row.x;
        // In the glow, outside the dot: a quarter of gold over what lies beneath.
        const auto glow = image.getPixelAt (row.x + 11, row.y);
        EXPECT_GT (glow.getRed(), 0x40) << row.x;
        EXPECT_FALSE (desktop::pixelIs (image, row.x + 11, row.y, paletteGold, 40)) << row.x;
    }

    // Vowel 0 and bend -5 move the dot into the lower-left corner, clear of the letters and of the
    // centre line probes.
    setPlainValue (processor, "vowel", 0.0f);
    setPlainValue (processor, "bend", -5.0f);
    const auto image = desktop::snapshot (pad, "pad-letters.png");

    // The letter boxes start at 0, 79, 168, 257 and 336, each 20 wide, from y 4 for 14 rows.
    for (const auto left : { 0, 79, 168, 257, 336 })
    {
        auto tanPixels = 0;
        for (int x = left; x < left + 20; ++x)
            for (int y = 4; y < 18; ++y)
                if (desktop::pixelIs (image, x, y, paletteTan, 12))
                    ++tanPixels;

        // Each box needs only a few tan pixels, so the check does not depend on the font's exact
        // shape.
        EXPECT_GT (tanPixels, 8) << "letter box at " << left;
    }

    // Outline in tan; the centre line, half-alpha tan, at y 85 above the curve.
    EXPECT_TRUE (desktop::pixelIs (image, 100, 0, paletteTan, 6));
    EXPECT_TRUE (desktop::pixelIs (image, 0, 100, paletteTan, 6));
    const auto above = image.getPixelAt (120, 84);
    // The line pixel must equal the pixel above it overlaid with half-alpha tan, so the check
    // holds whatever lies under the line.
    EXPECT_TRUE (desktop::pixelIs (image, 120, 85, above.overlaidWith (paletteTan.withAlpha ((juce::uint8) 0x80)), 4));
    // The row above is not tan, which keeps the line one pixel thick.
    EXPECT_FALSE (desktop::pixelIs (image, 120, 84, paletteTan, 20));
}

TEST (PadDrawing, HeadSizeShiftsTheFormantPeaks)
{
    VeskaroProcessor processor;
    PadComponent pad (processor);
    pad.setSize (padWidth, padHeight);
    // Vowel A with the dot out of the way in the lower left corner.
    setPlainValue (processor, "vowel", 0.0f);
    setPlainValue (processor, "bend", -5.0f);

    std::map<float, int> peaks;
    for (const auto size : { -1.0f, 0.0f, 1.0f })
    {
        // Size is in octaves, so -1, 0 and 1 shift the curve down one octave, leave it unchanged
        // and shift it up one octave.
        setPlainValue (processor, "size", size);
        const auto image = desktop::snapshot (pad, "pad-vowel-a-size-" + juce::String (size) + ".png");
        peaks[size] = peakColumn (image);
    }

    // F1 of A, 600 Hz, lies 120 ln 6 / ln 35 = 60.5 of 120 steps from the left; one octave moves it 23.4 steps.
    const auto step = (float) padWidth / 120.0f;
    // With step 356 / 120 ≈ 2.97 pixels, the expected peak is about column 180 and each octave
    // shift about 69.4 pixels, each within 3.
    EXPECT_NEAR ((float) peaks[0.0f], 60.5f * step, 3.0f);
    EXPECT_NEAR ((float) (peaks[1.0f] - peaks[0.0f]), 23.4f * step, 3.0f);
    EXPECT_NEAR ((float) (peaks[0.0f] - peaks[-1.0f]), 23.4f * step, 3.0f);
}
