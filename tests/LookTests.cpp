/*
 * Renders LacquerLook's colours, button backgrounds, combo boxes and rotary knob into images and
 * checks chosen pixels against the palette constants. Each drawing test paints into a fresh image
 * and probes it with desktop::pixelIs. It then copies the image into a strip, or takes it from
 * desktop::snapshot, and saves it as a PNG for inspection. The knob test finds its probe points
 * with polar, which measures angles clockwise from twelve o'clock, so knobStart and knobEnd sit at
 * about seven and five o'clock. Only the focus test needs a display, and it skips when
 * desktop::available reports none.
 */
#include "DesktopSupport.h"
#include "LacquerLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A point at distance d from the centre, at an angle measured clockwise from twelve o'clock.
juce::Point<int> polar (float cx, float cy, float d, float angle)
{
    // The sine gives the horizontal offset and minus the cosine the vertical one, because screen y
    // grows downward; d 36 at angle 0 from (40, 40) gives (40, 4). floor picks the pixel whose
    // square holds the point.
    return { (int) std::floor (cx + d * std::sin (angle)), (int) std::floor (cy - d * std::cos (angle)) };
}

// 1.2π and 2.8π make a clockwise sweep of 1.6π, from about seven o'clock through twelve to about
// five o'clock, passed to drawRotarySlider as its start and end angles.
constexpr float knobStart = juce::MathConstants<float>::pi * 1.2f;
constexpr float knobEnd = juce::MathConstants<float>::pi * 2.8f;
} // namespace

TEST (LacquerLook, SetsThePaletteOnTheFrameworkColourIds)
{
    LacquerLook look;
    const juce::LookAndFeel_V4 plainDark;

    // Each row pairs a framework colour id with the colour LacquerLook must return for it; the
    // slider text box outline is expected to be fully transparent rather than any palette colour.
    const std::vector<std::pair<int, juce::Colour>> rows {
        { juce::ComboBox::backgroundColourId, paletteDark },
        { juce::ComboBox::textColourId, paletteCream },
        { juce::ComboBox::outlineColourId, paletteTan },
        { juce::ComboBox::arrowColourId, paletteGold },
        { juce::PopupMenu::backgroundColourId, paletteDark },
        { juce::PopupMenu::textColourId, paletteCream },
        { juce::PopupMenu::highlightedBackgroundColourId, paletteGold },
        { juce::PopupMenu::highlightedTextColourId, paletteBlack },
        { juce::Slider::textBoxTextColourId, paletteCream },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        { juce::Label::textColourId, paletteTan },
        { juce::TextEditor::backgroundColourId, paletteDark },
        { juce::TextEditor::textColourId, paletteCream },
        { juce::TextEditor::outlineColourId, paletteTan },
        { juce::TextEditor::focusedOutlineColourId, paletteGold },
        { juce::TextButton::textColourOffId, paletteCream },
        { juce::TextButton::textColourOnId, paletteCream },
    };

    for (const auto& [id, colour] : rows)
        EXPECT_EQ (look.findColour (id), colour) << "colour id 0x" << juce::String::toHexString (id);

    // Ids the look does not set must keep the values of a plain LookAndFeel_V4, so a look that
    // overrides more than its table fails here.
    for (auto untouched : { (int) juce::Slider::thumbColourId, (int) juce::TextButton::buttonColourId, (int) juce::ScrollBar::thumbColourId })
        EXPECT_EQ (look.findColour (untouched), plainDark.findColour (untouched)) << "colour id 0x" << juce::String::toHexString (untouched);

    // The palette constants are pinned to exact ARGB words, each with a full alpha byte, so a
    // change of shade fails here and not only in the pixel probes below.
    EXPECT_EQ (paletteTan.getARGB(), 0xff9b8460u);
    EXPECT_EQ (paletteGold.getARGB(), 0xffd9a648u);
    EXPECT_EQ (paletteBlack.getARGB(), 0xff000000u);
    EXPECT_EQ (paletteCream.getARGB(), 0xffeadfc8u);
    EXPECT_EQ (paletteDark.getARGB(), 0xff160b09u);
    EXPECT_EQ (paletteHover.getARGB(), 0xff3a1c14u);
    EXPECT_EQ (paletteTrack.getARGB(), 0xff4a3426u);
}

TEST (LacquerLook, ButtonBackgroundShowsPlainHoverAndPressed)
{
    LacquerLook look;
    juce::TextButton button ("SAVE");
    button.setSize (60, 24);

    struct Row
    {
        const char* state;
        bool highlighted;
        bool down;
        juce::Colour fill;
    };

    // Hover swaps the fill to paletteHover, while any press, under the mouse or not, gives gold at
    // alpha 0x80, so pressed takes precedence over highlighted.
    const Row rows[] {
        { "plain", false, false, paletteDark },
        { "hover", true, false, paletteHover },
        { "pressed", false, true, paletteGold.withAlpha ((juce::uint8) 0x80) },
        { "pressed under the mouse", true, true, paletteGold.withAlpha ((juce::uint8) 0x80) },
    };

    // Each 60-pixel rendering gets a 70-pixel slot in the strip, leaving a 10-pixel clear gap
    // between the four states.
    juce::Image strip (juce::Image::ARGB, 4 * 70, 24, true);

    for (int i = 0; i < 4; ++i)
    {
        const auto& row = rows[i];
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        {
            juce::Graphics g (image);
            // The button's own colour is ignored: every button looks alike.
            look.drawButtonBackground (g, button, juce::Colours::red, row.highlighted, row.down);
        }

        // (30, 12) is the middle of the 60x24 button, inside the fill; the next three probes sit
        // on the left, right and top edges, where the tan outline lies.
        EXPECT_TRUE (desktop::pixelIs (image, 30, 12, row.fill)) << row.state;
        EXPECT_TRUE (desktop::pixelIs (image, 0, 12, paletteTan)) << row.state;
        EXPECT_TRUE (desktop::pixelIs (image, 59, 12, paletteTan)) << row.state;
        EXPECT_TRUE (desktop::pixelIs (image, 30, 0, paletteTan)) << row.state;
        // The rounded corner leaves the very corner pixel almost clear.
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << row.state;

        juce::Graphics g (strip);
        // Drawing at i * 70 puts the i-th state in its own slot of the strip.
        g.drawImageAt (image, i * 70, 0);
    }

    desktop::writePng (strip, "look-buttons-plain-hover-pressed-both.png");
}

TEST (LacquerLook, ComboBoxIsDarkWithTanOutlineAndGoldArrow)
{
    LacquerLook look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    box.addItemList ({ "Saw", "Square", "Triangle" }, 1);
    // Id 2 selects Square, because addItemList numbered the items from 1.
    box.setSelectedId (2, juce::dontSendNotification);
    box.setSize (120, 24);

    const auto image = desktop::snapshot (box, "look-combo-box.png");

    // (100, 5) lies right of the text and above the arrow, where only the background fill shows.
    EXPECT_TRUE (desktop::pixelIs (image, 100, 5, paletteDark));
    EXPECT_TRUE (desktop::pixelIs (image, 0, 12, paletteTan));
    EXPECT_TRUE (desktop::pixelIs (image, 119, 12, paletteTan));
    // The arrow: 8 wide and 5 high, its tip 12 pixels left of the right edge.
    EXPECT_TRUE (desktop::pixelIs (image, 120 - 12, 11, paletteGold));
    EXPECT_TRUE (desktop::pixelIs (image, 120 - 15, 10, paletteGold, 40));
    // A point below the tip and one 8 pixels left of it must stay background, which bounds the
    // arrow's size from outside.
    EXPECT_TRUE (desktop::pixelIs (image, 120 - 12, 16, paletteDark));
    EXPECT_TRUE (desktop::pixelIs (image, 120 - 20, 11, paletteDark));

    // The framework draws the text in cream.
    auto creamPixels = 0;
    // Counting near-cream pixels in the left 80 columns, rows 4 to 19, shows the selected text was
    // drawn in cream without pinning its font or position.
    for (int x = 0; x < 80; ++x)
        for (int y = 4; y < 20; ++y)
            if (desktop::pixelIs (image, x, y, paletteCream, 20))
                ++creamPixels;

    EXPECT_GT (creamPixels, 5);

    box.setLookAndFeel (nullptr);
}

TEST (LacquerLook, KnobShowsTrackValueArcBodyAndPointer)
{
    LacquerLook look;
    juce::Slider slider;
    constexpr int size = 80;
    // Area reduced by 4: centre (40, 40), outer radius 36, body radius 0.74 x 36.
    constexpr float cx = 40.0f, cy = 40.0f, radius = 36.0f, body = 0.74f * 36.0f;

    juce::Image strip (juce::Image::ARGB, 2 * size, size, true);

    // At position 0 the whole sweep should show the track colour, and at 1 the whole sweep should
    // be the gold value arc.
    for (const auto position : { 0.0f, 1.0f })
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            look.drawRotarySlider (g, 0, 0, size, size, position, knobStart, knobEnd, slider);
        }

        // Twelve o'clock on the outer radius and a point 0.3 radians clockwise of the start both
        // lie on the sweep, so both take arcColour; the point near the start is matched more
        // loosely.
        const auto top = polar (cx, cy, radius, 0.0f);
        const auto nearStart = polar (cx, cy, radius, knobStart + 0.3f);
        const auto arcColour = position == 0.0f ? paletteTrack : paletteGold;
        EXPECT_TRUE (desktop::pixelIs (image, top.x, top.y, arcColour)) << "position " << position;
        EXPECT_TRUE (desktop::pixelIs (image, nearStart.x, nearStart.y, arcColour, 12)) << "position " << position;

        // The track stops at both ends: nothing below the centre, between five and seven o'clock.
        const auto bottom = polar (cx, cy, radius, juce::MathConstants<float>::pi);
        EXPECT_EQ (image.getPixelAt (bottom.x, bottom.y).getAlpha(), 0) << "position " << position;

        // The pointer angle is linear in position: 0.5 would give 1.2π + 0.8π = 2π, straight up.
        const auto angle = knobStart + position * (knobEnd - knobStart);
        // 0.47 of the body radius is about 12.5 pixels: the pointer must be cream there, while the
        // opposite side and a point 5 below the centre stay dark.
        const auto pointer = polar (cx, cy, 0.47f * body, angle);
        const auto opposite = polar (cx, cy, 0.47f * body, angle + juce::MathConstants<float>::pi);
        EXPECT_TRUE (desktop::pixelIs (image, pointer.x, pointer.y, paletteCream)) << "position " << position;
        EXPECT_TRUE (desktop::pixelIs (image, opposite.x, opposite.y, paletteDark)) << "position " << position;
        EXPECT_TRUE (desktop::pixelIs (image, (int) cx, (int) cy + 5, paletteDark)) << "position " << position;

        // The gold body ring between the cap and the rim, lit at the upper left.
        const auto lit = image.getPixelAt ((int) (cx - 0.6f * body), (int) (cy - 0.6f * body));
        const auto shaded = image.getPixelAt ((int) (cx + 0.6f * body), (int) (cy + 0.6f * body));
        // The upper-left sample at 0.6 of the body radius, about 16 pixels out on each axis, must
        // be opaque and at least 0.1 brighter than its lower-right mirror.
        EXPECT_EQ (lit.getAlpha(), 0xff);
        EXPECT_GT (lit.getBrightness(), shaded.getBrightness() + 0.1f);

        juce::Graphics g (strip);
        g.drawImageAt (image, position == 0.0f ? 0 : size, 0);
    }

    // The pointer at the start angle points down and to the left, at the end down and to the right.
    const auto start = polar (cx, cy, 0.47f * body, knobStart);
    const auto end = polar (cx, cy, 0.47f * body, knobEnd);
    // At knobStart both sine and cosine are negative, so x < cx and y > cy; at knobEnd the sine is
    // positive and the cosine still negative.
    EXPECT_LT (start.x, cx);
    EXPECT_GT (start.y, cy);
    EXPECT_GT (end.x, cx);
    EXPECT_GT (end.y, cy);

    desktop::writePng (strip, "look-knob-at-0-and-1.png");
}

TEST (LacquerLook, FocusedComboBoxIsOutlinedInGold)
{
    // Keyboard focus needs a real window, so with no display the test is skipped rather than
    // failed.
    if (! desktop::available())
        GTEST_SKIP() << "no display";

    LacquerLook look;
    juce::Component holder;
    holder.setSize (300, 40);
    juce::ComboBox plain, focused, editing;

    for (auto* box : { &plain, &focused, &editing })
    {
        box->setLookAndFeel (&look);
        box->addItemList ({ "MIX", "RING" }, 1);
        box->setSelectedId (1, juce::dontSendNotification);
        holder.addAndMakeVisible (*box);
    }

    plain.setBounds (0, 8, 90, 24);
    focused.setBounds (100, 8, 90, 24);
    editing.setBounds (200, 8, 90, 24);
    // Only the third box takes editable text, so only a click on it opens an editor inside it.
    editing.setEditableText (true);

    desktop::TestWindow window (holder);
    // If the window cannot take focus, every later focus check would fail for that reason alone,
    // so the test stops here.
    ASSERT_TRUE (window.focus());

    focused.grabKeyboardFocus();
    // false asks whether the box itself holds the focus, not one of its children.
    ASSERT_TRUE (focused.hasKeyboardFocus (false));
    auto image = desktop::snapshot (holder, "look-combo-box-focus.png");
    // x 0, 100 and 200 are the left edges of the three boxes at mid-height, and only the focused
    // box's outline turns gold.
    EXPECT_TRUE (desktop::pixelIs (image, 0, 20, paletteTan));
    EXPECT_TRUE (desktop::pixelIs (image, 100, 20, paletteGold));
    EXPECT_TRUE (desktop::pixelIs (image, 200, 20, paletteTan));

    // A click on an editable box's text opens its editor: the focus is then inside the box.
    window.click ({ 220.0f, 20.0f });
    // The editor, a child, now holds the focus, so only the child-inclusive query is true; the
    // gold outline moves to that box, and the previously focused one returns to tan.
    ASSERT_FALSE (editing.hasKeyboardFocus (false));
    ASSERT_TRUE (editing.hasKeyboardFocus (true));
    image = desktop::snapshot (holder, "look-combo-box-focus-inside.png");
    EXPECT_TRUE (desktop::pixelIs (image, 100, 20, paletteTan));
    EXPECT_TRUE (desktop::pixelIs (image, 200, 20, paletteGold));

    for (auto* box : { &plain, &focused, &editing })
        box->setLookAndFeel (nullptr);
}
