/*
 * Declares the palette that the editor's painting and the look share, and the look that draws
 * buttons, combo boxes and knobs with it. Each colour is an inline constant, so every file that
 * includes this header uses the same object.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's painting and LacquerLook share these; a use with another alpha keeps the RGB.
inline const juce::Colour paletteTan { 0xff9b8460 };
// Used for the knobs' value arcs and pointers, focus outlines, highlights and the combo-box arrow.
inline const juce::Colour paletteGold { 0xffd9a648 };
inline const juce::Colour paletteBlack { 0xff000000 };
inline const juce::Colour paletteCream { 0xffeadfc8 };
inline const juce::Colour paletteDark { 0xff160b09 };
// The fill of a button under the mouse.
inline const juce::Colour paletteHover { 0xff3a1c14 };
// The unlit part of a knob's arc and the top of the ribbon's gradient.
inline const juce::Colour paletteTrack { 0xff4a3426 };

// Dark, gold-trimmed buttons, combo boxes and knobs; everything else is the framework's dark scheme in the palette.
struct LacquerLook : public juce::LookAndFeel_V4
{
    // Sets the colour ids of the framework's own components, so that controls this look does not
    // draw itself still follow the palette.
    LacquerLook();

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics& g,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox& box) override;

    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;

    // Returns the framework's value box with a hook that refits its text field every time editing
    // begins.
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
};
