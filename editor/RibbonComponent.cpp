/*
 * A spring-loaded pitch strip. Pressing and dragging set a position from -1 at the left to +1 at
 * the right. Releasing returns it to 0. Every change is reported through onChange and repainted.
 * The painting marks each semitone of rangeSemitones on either side of the centre, with longer
 * ticks at the centre and at octaves.
 */
#include "RibbonComponent.h"

#include "LacquerLook.h"

void RibbonComponent::mouseDown (const juce::MouseEvent& event)
{
    // Setting touching first means the first repaint already draws the bright thumb.
    touching = true;
    setFromMouse (event);
}

void RibbonComponent::mouseDrag (const juce::MouseEvent& event) { setFromMouse (event); }

void RibbonComponent::mouseUp (const juce::MouseEvent&)
{
    touching = false;
    // Release always reports 0, whatever the last drag position was.
    position = 0.0f;
    sendChange();
}

void RibbonComponent::setFromMouse (const juce::MouseEvent& event)
{
    // For example, on a 400-pixel strip, x = 300 gives 300 / 400 × 2 - 1 = 0.5.
    position = juce::jlimit (-1.0f, 1.0f, event.position.x / (float) getWidth() * 2.0f - 1.0f);
    sendChange();
}

void RibbonComponent::sendChange()
{
    // onChange may be empty, in which case only the repaint happens.
    if (onChange)
        onChange (position);

    repaint();
}

void RibbonComponent::paint (juce::Graphics& g)
{
    const auto w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> strip (1.0f, 1.0f, w, h);
    const auto cx = 1.0f + w / 2.0f;
    const auto bottom = 1.0f + h;

    g.setGradientFill (juce::ColourGradient (paletteTrack, 0.0f, 1.0f, juce::Colour (0xff120a07), 0.0f, bottom, false));
    g.fillRoundedRectangle (strip, 6.0f);
    g.setColour (paletteTan);
    g.drawRoundedRectangle (strip, 6.0f, 1.0f);

    // The outermost ticks sit at 98 % of the half-width, clear of the rounded ends.
    const auto range = juce::jmax (rangeSemitones, 1);
    for (int s = -range; s <= range; ++s)
    {
        const auto isCentre = s == 0;
        // Every twelfth semitone away from the centre is an octave and gets a mid-length tick.
        const auto isOctave = ! isCentre && s % 12 == 0;
        const auto length = isCentre ? 20.0f : (isOctave ? 14.0f : 7.0f);
        g.setColour (isCentre ? paletteGold.withAlpha (0.9f) : paletteTan.withAlpha (isOctave ? 0.7f : 0.3f));
        // For example, with a range of 12 on a 398-pixel strip, s = 12 sits about 195 pixels right
        // of the centre.
        const auto x = (int) (cx + (float) s / (float) range * w * 0.5f * 0.98f);
        g.drawVerticalLine (x, bottom - length, bottom - 2.0f);
    }

    g.setColour (paletteTan);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText ("RIBBON  -  slide along the strip, release = back to pitch",
                juce::Rectangle<float> (11.0f, 1.0f, juce::jmax (w - 20.0f, 0.0f), h),
                juce::Justification::centredLeft,
                true);

    const auto thumbX = cx + position * w / 2.0f;
    // The thumb is bright while touched and faint at rest.
    g.setColour (paletteGold.withAlpha (touching ? 0.9f : 0.35f));
    g.fillRoundedRectangle (thumbX - 5.0f, 4.0f, 10.0f, h - 6.0f, 4.0f);
}
