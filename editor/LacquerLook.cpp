/*
 * Paints the editor's controls in the shared palette. The constructor maps the framework's colour
 * ids for combo boxes, menus, labels, text fields and buttons onto palette colours. The draw
 * overrides then paint buttons, combo boxes and rotary knobs on their own, ignoring any colour
 * passed in. The slider text box is patched each time its editor opens, so typed values fit a
 * small box. outlineArea insets every outline by half a pixel.
 */
#include "LacquerLook.h"

namespace
{
// The two ends of the knob body's radial gradient.
const juce::Colour knobLight { 0xffe9c56d };
const juce::Colour knobDeep { 0xff6a4a1c };

constexpr float cornerSize = 4.0f;

// Half a pixel in from the edge, so that a 1-pixel outline lies on whole pixels.
juce::Rectangle<float> outlineArea (int width, int height)
{
    // For a 60 × 20 button this gives (0.5, 0.5, 59, 19), and a zero or negative size clamps to an
    // empty area.
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}
} // namespace

LacquerLook::LacquerLook()
{
    setColour (juce::ComboBox::backgroundColourId, paletteDark);
    setColour (juce::ComboBox::textColourId, paletteCream);
    setColour (juce::ComboBox::outlineColourId, paletteTan);
    setColour (juce::ComboBox::arrowColourId, paletteGold);
    setColour (juce::PopupMenu::backgroundColourId, paletteDark);
    setColour (juce::PopupMenu::textColourId, paletteCream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, paletteGold);
    setColour (juce::PopupMenu::highlightedTextColourId, paletteBlack);
    setColour (juce::Slider::textBoxTextColourId, paletteCream);
    // A fully transparent outline, so knob value boxes show no frame.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, paletteTan);
    setColour (juce::TextEditor::backgroundColourId, paletteDark);
    setColour (juce::TextEditor::textColourId, paletteCream);
    setColour (juce::TextEditor::outlineColourId, paletteTan);
    setColour (juce::TextEditor::focusedOutlineColourId, paletteGold);
    setColour (juce::TextButton::textColourOffId, paletteCream);
    setColour (juce::TextButton::textColourOnId, paletteCream);

    // A value box being typed into is a field of the palette, not the framework's blue-grey one.
    setColour (juce::Label::backgroundWhenEditingColourId, paletteDark);
    setColour (juce::Label::textWhenEditingColourId, paletteCream);
    setColour (juce::Label::outlineWhenEditingColourId, paletteGold);
    // An alpha of 0x66 is 102 of 255, about 40 %, so the selected text stays readable over the
    // gold.
    setColour (juce::Slider::textBoxHighlightColourId, paletteGold.withAlpha ((juce::uint8) 0x66));
    setColour (juce::TextEditor::highlightColourId, paletteGold.withAlpha ((juce::uint8) 0x66));
    setColour (juce::TextEditor::highlightedTextColourId, paletteCream);
    setColour (juce::CaretComponent::caretColourId, paletteGold);
}

juce::Label* LacquerLook::createSliderTextBox (juce::Slider& slider)
{
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);

    // The framework's field keeps a border and indents that push the text of a 14-pixel box below its edge: the
    // field fills the box instead, with the text centred and no taller than the box.
    box->onEditorShow = [box]
    {
        // No text editor may exist at the time the callback runs, hence the check.
        if (auto* field = box->getCurrentTextEditor())
        {
            field->setBorder ({});
            field->setIndents (2, 0);
            field->setJustification (juce::Justification::centred);
            // For example, a 15-pixel font in a 14-pixel box is drawn at 14 pixels.
            field->applyFontToAllText (box->getFont().withHeight (juce::jmin (box->getFont().getHeight(), (float) box->getHeight())));
        }
    };

    return box;
}

// The colour argument is unused: the fill depends only on the pressed and hover states.
void LacquerLook::drawButtonBackground (juce::Graphics& g,
                                        juce::Button& button,
                                        const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    const auto area = outlineArea (button.getWidth(), button.getHeight());

    // Every button looks alike whatever its own colour ids hold; pressed wins over hover.
    if (shouldDrawButtonAsDown)
        g.setColour (paletteGold.withAlpha ((juce::uint8) 0x80));
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (paletteHover);
    else
        g.setColour (paletteDark);

    g.fillRoundedRectangle (area, cornerSize);
    g.setColour (paletteTan);
    g.drawRoundedRectangle (area, cornerSize, 1.0f);
}

// The button-down flag and the arrow-button rectangle are ignored, and the arrow is always drawn
// at a fixed place near the right edge.
void LacquerLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto area = outlineArea (width, height);

    g.setColour (paletteDark);
    g.fillRoundedRectangle (area, cornerSize);
    // true counts focus held by a child, such as the box's own text label.
    g.setColour (box.hasKeyboardFocus (true) ? paletteGold : paletteTan);
    g.drawRoundedRectangle (area, cornerSize, 1.0f);

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    // An 8-pixel-wide, 5-pixel-tall downward triangle. For a 100 × 20 box its corners are (84, 8),
    // (92, 8) and (88, 13).
    arrow.addTriangle (w - 16.0f, midY - 2.0f, w - 8.0f, midY - 2.0f, w - 12.0f, midY + 3.0f);
    g.setColour (paletteGold);
    g.fillPath (arrow);
}

void LacquerLook::drawRotarySlider (juce::Graphics& g,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    float sliderPosProportional,
                                    float rotaryStartAngle,
                                    float rotaryEndAngle,
                                    juce::Slider&)
{
    // A 4-pixel margin on every side keeps the 3-pixel arc inside the bounds. For example, 62 × 50
    // gives w = 54, h = 42 and a radius of 21.
    const auto w = (float) juce::jmax (width - 8, 0);
    const auto h = (float) juce::jmax (height - 8, 0);
    const auto cx = (float) x + 4.0f + w / 2.0f;
    const auto cy = (float) y + 4.0f + h / 2.0f;
    const auto radius = juce::jmin (w, h) / 2.0f;

    // Flat ends, unlike the framework's own rounded knob arcs.
    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (paletteTrack);
    g.strokePath (track, arcStroke);

    // Linear in the slider's proportion. With the knob's range of 1.2π to 2.8π, position 0.5 gives
    // 2π, which points straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (paletteGold);
    g.strokePath (valueArc, arcStroke);

    // The light spot sits up and to the left of the body's centre.
    const auto r = 0.74f * radius;
    g.setGradientFill (juce::ColourGradient (knobLight, cx - 0.4f * r, cy - 0.6f * r, knobDeep, cx + 0.6f * r, cy + r, true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (paletteDark);
    // The dark disc at 72 % of the body leaves a gold-gradient rim.
    g.fillEllipse (cx - 0.72f * r, cy - 0.72f * r, 1.44f * r, 1.44f * r);

    juce::Path pointer;
    // Built pointing up from the centre (y from -0.68r to -0.26r), so rotating by the arc's angle
    // lines it up with the value arc's end.
    pointer.addRoundedRectangle (-1.6f, -0.68f * r, 3.2f, 0.42f * r, 1.2f);
    g.setColour (paletteCream);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}
