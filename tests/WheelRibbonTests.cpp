/*
 * Drives the pitch wheel, modulation wheel and ribbon through a desktop test window, and checks
 * both the values they report and the pixels they draw. Input cases press and drag with the mouse,
 * then compare the control's own value field with the last value its onChange handed to a Received
 * log. They then release to check the spring-back or the hold. Drawing cases set the value fields
 * directly, take a snapshot, and probe single pixels against palette colours, often blended with
 * the pixel beside them.
 */
#include "DesktopSupport.h"
#include "LacquerLook.h"
#include "RibbonComponent.h"
#include "WheelComponent.h"

#include <gtest/gtest.h>

namespace
{
// Everything a control hands to its callback, in order.
struct Received
{
    // This replaces whatever callback the control held. The lambda captures this, so the Received
    // must stay at one address for as long as the control may call it.
    void attach (std::function<void (float)>& onChange)
    {
        onChange = [this] (float v)
        { values.push_back (v); };
    }

    // Every value sent, oldest first. Cases read back() for the latest value and size() to count
    // the sends.
    std::vector<float> values;
};

class ControlInput : public ::testing::Test
{
protected:
    // Each input case is skipped rather than failed when no display exists, because its events go
    // through a desktop window.
    void SetUp() override
    {
        if (! desktop::available())
            GTEST_SKIP() << "no display";
    }
};
} // namespace

TEST_F (ControlInput, PitchWheelMapsWithADeadZoneAndSpringsBack)
{
    // Both flags true gives the pitch wheel: values from -1 to 1, a dead zone at the centre, and a
    // return to 0 on release.
    WheelComponent wheel (true, true);
    wheel.setSize (56, 178);
    Received received;
    received.attach (wheel.onChange);
    desktop::TestWindow window (wheel);

    // Margins of 13 above and below: 152 pixels of travel from 1 down to -1.
    const std::vector<std::pair<float, float>> rows {
        { 13.0f, 1.0f },
        { 89.0f, 0.0f },
        { 165.0f, -1.0f },
        { 86.0f, 0.0f },
        { 85.0f, 1.0f - 2.0f * 72.0f / 152.0f },
        { 51.0f, 0.5f },
        { 0.0f, 1.0f },
        { -30.0f, 1.0f },
        { 178.0f, -1.0f },
        { 220.0f, -1.0f },
    };

    // Outside the dead zone the value is 1 - 2 (y - 13) / 152, so y 51 gives 1 - 76/152 = 0.5 and
    // y 85 gives about 0.053. y 86, three pixels above the centre 89, still reads 0, so the dead
    // zone clips rather than rescales. Rows past either margin clamp to 1 or -1. The press at the
    // centre sends one 0 before the drags.
    window.mouseDown ({ 28.0f, 89.0f });
    for (const auto& [y, expected] : rows)
    {
        window.mouseDrag ({ 28.0f, y });
        EXPECT_NEAR (wheel.value, expected, 1e-6f) << "y " << y;
        ASSERT_FALSE (received.values.empty());
        EXPECT_NEAR (received.values.back(), expected, 1e-6f) << "y " << y;
    }

    // The count is one send for the press plus one per drag row. Every drag reports even when the
    // value repeats, as y 0 and then y -30 both send 1.
    const auto sentWhileHeld = received.values.size();
    EXPECT_EQ (sentWhileHeld, rows.size() + 1);
    // Releasing far below the wheel still snaps the value to 0 and adds exactly one send.
    window.mouseUp ({ 28.0f, 220.0f });
    EXPECT_EQ (wheel.value, 0.0f);
    ASSERT_EQ (received.values.size(), sentWhileHeld + 1);
    EXPECT_EQ (received.values.back(), 0.0f);

    // A press alone moves the wheel too.
    window.mouseDown ({ 28.0f, 13.0f });
    EXPECT_EQ (wheel.value, 1.0f);
    window.mouseUp ({ 28.0f, 13.0f });
    EXPECT_EQ (wheel.value, 0.0f);
}

TEST_F (ControlInput, ModulationWheelMapsAndStaysWhereItIsLeft)
{
    // Both flags false gives the modulation wheel: 0 at the bottom margin and 1 at the top, kept
    // after release.
    WheelComponent wheel (false, false);
    wheel.setSize (56, 178);
    Received received;
    received.attach (wheel.onChange);
    desktop::TestWindow window (wheel);

    const std::vector<std::pair<float, float>> rows {
        { 165.0f, 0.0f },
        { 200.0f, 0.0f },
        { 13.0f, 1.0f },
        { -10.0f, 1.0f },
        { 89.0f, 0.5f },
        // No dead zone on the modulation wheel.
        { 164.0f, 1.0f / 152.0f },
        { 127.0f, 0.25f },
    };

    // The value is 1 - (y - 13) / 152. The press at y 100 gives about 0.428, y 127 gives 1 -
    // 114/152 = 0.25, and y 164 gives 1/152 because there is no dead zone.
    window.mouseDown ({ 28.0f, 100.0f });
    for (const auto& [y, expected] : rows)
    {
        window.mouseDrag ({ 28.0f, y });
        EXPECT_NEAR (wheel.value, expected, 1e-6f) << "y " << y;
        EXPECT_NEAR (received.values.back(), expected, 1e-6f) << "y " << y;
    }

    // Release sends nothing and leaves the last dragged value in place.
    const auto sent = received.values.size();
    window.mouseUp ({ 28.0f, 127.0f });
    EXPECT_FLOAT_EQ (wheel.value, 0.25f);
    EXPECT_EQ (received.values.size(), sent);
}

TEST_F (ControlInput, ShortWheelUsesAOnePixelTravel)
{
    WheelComponent wheel (false, false);
    // At height 20 the two margins of 13 would leave no travel, so the wheel keeps its top at y 13
    // and a travel of one pixel. y 13.25 gives 1 - 0.25 = 0.75, y 19 clamps to 0 and y 2 clamps to
    // 1.
    wheel.setSize (40, 20);
    desktop::TestWindow window (wheel);

    window.mouseDown ({ 20.0f, 13.25f });
    EXPECT_FLOAT_EQ (wheel.value, 0.75f);
    window.mouseDrag ({ 20.0f, 19.0f });
    EXPECT_EQ (wheel.value, 0.0f);
    window.mouseDrag ({ 20.0f, 2.0f });
    EXPECT_EQ (wheel.value, 1.0f);
    window.mouseUp ({ 20.0f, 2.0f });
}

TEST_F (ControlInput, RibbonMapsAcrossItsWidthAndReturnsToZeroOnRelease)
{
    RibbonComponent ribbon;
    ribbon.setSize (400, 38);
    Received received;
    received.attach (ribbon.onChange);
    desktop::TestWindow window (ribbon);

    const std::vector<std::pair<float, float>> rows {
        { 200.0f, 0.0f },
        { 0.0f, -1.0f },
        { 400.0f, 1.0f },
        { 100.0f, -0.5f },
        { 300.0f, 0.5f },
        { -60.0f, -1.0f },
        { 480.0f, 1.0f },
        // No dead zone on the ribbon.
        { 201.0f, 0.005f },
    };

    // The position is x / 200 - 1 across the 400-pixel width. x 100 gives -0.5, x 201 gives 0.005
    // with no dead zone, and x -60 or 480 clamp to the ends. A press sets touching, and a release
    // clears it and returns the position to 0.
    window.mouseDown ({ 200.0f, 19.0f });
    EXPECT_TRUE (ribbon.touching);
    for (const auto& [x, expected] : rows)
    {
        window.mouseDrag ({ x, 19.0f });
        EXPECT_NEAR (ribbon.position, expected, 1e-6f) << "x " << x;
        EXPECT_NEAR (received.values.back(), expected, 1e-6f) << "x " << x;
    }

    window.mouseUp ({ 201.0f, 19.0f });
    EXPECT_FALSE (ribbon.touching);
    EXPECT_EQ (ribbon.position, 0.0f);
    EXPECT_EQ (received.values.back(), 0.0f);

    // Release sends 0 even from the centre.
    const auto sent = received.values.size();
    // A click is a press and a release at the centre, and each sends 0, so a send happens even
    // when the value does not change.
    window.click ({ 200.0f, 19.0f });
    ASSERT_EQ (received.values.size(), sent + 2);
    EXPECT_EQ (received.values[sent], 0.0f);
    EXPECT_EQ (received.values[sent + 1], 0.0f);
}

TEST_F (ControlInput, ControlsWithoutACallbackStillMoveAndRepaint)
{
    // No onChange is attached to either control, so both must move with an empty callback.
    WheelComponent wheel (true, true);
    wheel.setSize (56, 178);
    RibbonComponent ribbon;
    ribbon.setSize (300, 38);
    juce::Component holder;
    holder.setSize (400, 200);
    holder.addAndMakeVisible (wheel);
    holder.addAndMakeVisible (ribbon);
    // The ribbon starts at x 80 in the holder. Window x 305 is therefore ribbon x 225, which gives
    // 225 / 150 - 1 = 0.5 on its 300-pixel width.
    ribbon.setTopLeftPosition (80, 0);
    desktop::TestWindow window (holder);

    window.mouseDown ({ 28.0f, 13.0f });
    EXPECT_EQ (wheel.value, 1.0f);
    // Held at 1, the thumb is centred at y 13, so gold at y 10 shows the drawing follows the value
    // while the mouse is still down.
    const auto atTop = desktop::snapshot (wheel, "wheel-pitch-held-at-top.png");
    EXPECT_TRUE (desktop::pixelIs (atTop, 28, 10, paletteGold));
    window.mouseUp ({ 28.0f, 13.0f });
    EXPECT_EQ (wheel.value, 0.0f);

    window.mouseDown ({ 80.0f + 225.0f, 19.0f });
    EXPECT_EQ (ribbon.position, 0.5f);
    window.mouseUp ({ 80.0f + 225.0f, 19.0f });
    EXPECT_EQ (ribbon.position, 0.0f);
}

TEST (WheelDrawing, ThumbShowsTheValue)
{
    // One drawing case: which wheel kind, the value written into it, and the y where the thumb
    // centre must land. The name also labels the snapshot file.
    struct Row
    {
        const char* name;
        bool bipolar;
        float value;
        int thumbCentre;
    };

    // Thumb centre 13 + 152 k: k = 0.5 - value / 2 on the pitch wheel, 1 - value on the modulation wheel.
    const Row rows[] {
        { "pitch-at-rest", true, 0.0f, 89 },
        { "pitch-up", true, 1.0f, 13 },
        { "pitch-down", true, -1.0f, 165 },
        { "mod-at-rest", false, 0.0f, 165 },
        { "mod-full", false, 1.0f, 13 },
        { "mod-half", false, 0.5f, 89 },
    };

    for (const auto& row : rows)
    {
        // The value is set without input, so only paint decides the pixels. For example, mod-half
        // gives k = 1 - 0.5 = 0.5 and a centre at 13 + 76 = 89.
        WheelComponent wheel (row.bipolar, row.bipolar);
        wheel.setSize (56, 178);
        wheel.value = row.value;
        const auto image = desktop::snapshot (wheel, juce::String ("wheel-") + row.name + ".png");
        const auto m = row.thumbCentre;

        // Gold three pixels above and below the centre, near both sides, marks the thumb body.
        // Eight pixels away, the middle column must not be gold even within a tolerance of 60,
        // which bounds the thumb's height.
        EXPECT_TRUE (desktop::pixelIs (image, 8, m - 3, paletteGold)) << row.name;
        EXPECT_TRUE (desktop::pixelIs (image, 46, m + 3, paletteGold)) << row.name;
        // The dark line across the thumb, from x 11 to x w - 5.
        EXPECT_TRUE (desktop::pixelIs (image, 12, m - 1, paletteDark)) << row.name;
        EXPECT_TRUE (desktop::pixelIs (image, 44, m, paletteDark)) << row.name;
        EXPECT_FALSE (desktop::pixelIs (image, 28, m - 8, paletteGold, 60)) << row.name;
        EXPECT_FALSE (desktop::pixelIs (image, 28, m + 8, paletteGold, 60)) << row.name;
    }
}

TEST (WheelDrawing, RibsAndCentreMark)
{
    for (const auto bipolar : { true, false })
    {
        WheelComponent wheel (bipolar, bipolar);
        wheel.setSize (56, 178);
        // The thumb is parked at the end away from rows 64, 67 and 89: at the top for the pitch
        // wheel at 1, and at the bottom for the modulation wheel at 0. It therefore covers none of
        // the probed pixels.
        wheel.value = bipolar ? 1.0f : 0.0f;
        const auto image = desktop::snapshot (wheel, bipolar ? "wheel-pitch-ribs.png" : "wheel-mod-ribs.png");

        // Ribs at (h - 12) i / 29 + 9, shading the slot behind them: rib 10 lies at y 64, row 67 between ribs.
        const auto rib = image.getPixelAt (30, 64);
        const auto between = image.getPixelAt (30, 67);
        // A rib must be at least 20% darker than the slot between ribs.
        EXPECT_LT (rib.getBrightness(), between.getBrightness() * 0.8f) << "bipolar " << bipolar;

        // The gold centre mark at y 89 across the slot, only on the bipolar wheel.
        const auto mark = image.getPixelAt (30, 89);
        // Red well above blue reads as gold. The check must fail on the modulation wheel, which
        // has no centre mark.
        EXPECT_EQ (mark.getRed() > mark.getBlue() + 40, bipolar) << "bipolar " << bipolar;
    }
}

TEST (RibbonDrawing, TicksFollowTheRange)
{
    // halfSpan is 398 * 0.5 * 0.98 = 195.02, so s = -range lands at x 4 and s = range at x 395 for
    // both ranges.
    constexpr int width = 400, height = 38;
    // Strip width 398, centre 200, bottom 37: ticks from y 37 - L to y 35.
    constexpr float cx = 200.0f, halfSpan = 398.0f * 0.5f * 0.98f;

    for (const auto range : { 12, 24 })
    {
        RibbonComponent ribbon;
        ribbon.setSize (width, height);
        ribbon.rangeSemitones = range;
        ribbon.position = 1.0f;
        const auto image = desktop::snapshot (ribbon, "ribbon-range-" + juce::String (range) + ".png");

        // Counts the columns at y 34 that are brighter than their left neighbour by more than
        // 0.03. Each visible tick must yield exactly one such column.
        auto tickColumns = 0;
        for (int x = 20; x < 360; ++x)
        {
            const auto background = image.getPixelAt (x - 1, 34);
            if (image.getPixelAt (x, 34).getBrightness() > background.getBrightness() + 0.03f)
                ++tickColumns;
        }

        // The thumb at the right end hides the ticks beyond x 360.
        auto expectedVisible = 0;
        // Tick s sits at the integer part of cx + s / range * halfSpan. With range 12 a semitone
        // is 16.25 pixels: s -11 lands at x 21 and s 9 at x 346, while s -12 at 4 and s 10 at 362
        // fall outside, so 21 ticks count. With range 24, s -22 to 19 give 42.
        for (int s = -range; s <= range; ++s)
        {
            const auto x = (int) (cx + (float) s / (float) range * halfSpan);
            if (x >= 20 && x < 360)
                ++expectedVisible;

            const auto background = image.getPixelAt (x - 2, 30);
            // Octave ticks are the nonzero multiples of 12, so range 12 has them only at its two
            // ends, and range 24 also has them at ±12.
            const auto isOctave = s != 0 && s % 12 == 0;

            // The centre tick is gold and reaches y 20 but not y 16. Octave ticks reach y 30 but
            // not y 22, and the rest reach y 34 but not y 29. Each expected colour is the pixel
            // two columns left blended with the palette colour at the given alpha, so the check
            // holds whatever the strip's shade.
            if (s == 0)
            {
                EXPECT_TRUE (desktop::pixelIs (image, x, 20, background.overlaidWith (paletteGold.withAlpha ((juce::uint8) 0xe6)))) << "range " << range;
                EXPECT_TRUE (desktop::pixelIs (image, x, 16, image.getPixelAt (x - 2, 16), 2)) << "range " << range;
            }
            else if (isOctave && x < 360)
            {
                EXPECT_TRUE (desktop::pixelIs (image, x, 30, background.overlaidWith (paletteTan.withAlpha ((juce::uint8) 0xb2)))) << "range " << range << " s " << s;
                EXPECT_TRUE (desktop::pixelIs (image, x, 22, image.getPixelAt (x - 2, 22), 2)) << "range " << range << " s " << s;
            }
            else if (x >= 20 && x < 360)
            {
                const auto shortBackground = image.getPixelAt (x - 2, 34);
                EXPECT_TRUE (desktop::pixelIs (image, x, 34, shortBackground.overlaidWith (paletteTan.withAlpha ((juce::uint8) 0x4c)))) << "range " << range << " s " << s;
                EXPECT_TRUE (desktop::pixelIs (image, x, 29, image.getPixelAt (x - 2, 29), 2)) << "range " << range << " s " << s;
            }
        }

        EXPECT_EQ (tickColumns, expectedVisible) << "range " << range;
    }
}

TEST (RibbonDrawing, ThumbFollowsPositionAndTouch)
{
    RibbonComponent ribbon;
    ribbon.setSize (400, 38);

    // Position and touch to draw, the expected thumb centre 200 + 199 * position (0.5 gives 299),
    // and the gold alpha: 0x59 at rest and 0xe6 while touched.
    struct Row
    {
        float position;
        bool touching;
        int thumbX;
        juce::uint8 alpha;
    };

    // Thumb centre 200 + position x 199, 10 wide, from y 4 for h - 6.
    const Row rows[] {
        { 0.0f, false, 200, 0x59 },
        { -1.0f, true, 1, 0xe6 },
        { 0.5f, true, 299, 0xe6 },
    };

    for (const auto& row : rows)
    {
        ribbon.position = row.position;
        ribbon.touching = row.touching;
        const auto image = desktop::snapshot (ribbon, "ribbon-thumb-" + juce::String (row.position) + (row.touching ? "-touched" : "") + ".png");

        // A ribbon at position 5 draws its thumb far off the right edge. Its snapshot is therefore
        // the bare strip, ticks included, that the thumb is blended over.
        RibbonComponent bare;
        bare.setSize (400, 38);
        bare.position = 5.0f;
        const auto background = bare.createComponentSnapshot (bare.getLocalBounds()).convertedToFormat (juce::Image::ARGB);

        // Two pixels right of the centre lies inside the thumb even at position -1, where the
        // centre is x 1.
        const auto x = row.thumbX + 2;
        EXPECT_TRUE (desktop::pixelIs (image, x, 8, background.getPixelAt (x, 8).overlaidWith (paletteGold.withAlpha (row.alpha)))) << "position " << row.position;
        // Nine pixels right of the centre must match the bare strip within 2, which bounds the
        // thumb's right side.
        EXPECT_TRUE (desktop::pixelIs (image, row.thumbX + 9, 8, background.getPixelAt (row.thumbX + 9, 8), 2)) << "position " << row.position;
    }
}
