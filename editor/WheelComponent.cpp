#include "WheelComponent.h"

#include "LacquerLook.h"

namespace
{
// Rows of the wheel above and below its travel, where the thumb cannot go.
constexpr float margin = 13.0f;

// Keeps a resting pitch wheel at exactly 0 when it is let go a little off the centre.
constexpr float deadZone = 0.04f;
} // namespace

WheelComponent::WheelComponent (bool springsBackOnRelease, bool isBipolar) :
    springsBack (springsBackOnRelease),
    bipolar (isBipolar)
{
}

void WheelComponent::mouseDown (const juce::MouseEvent& event) { setFromMouse (event); }

void WheelComponent::mouseDrag (const juce::MouseEvent& event) { setFromMouse (event); }

void WheelComponent::mouseUp (const juce::MouseEvent&)
{
    if (! springsBack)
        return;

    value = 0.0f;
    sendChange();
}

void WheelComponent::setFromMouse (const juce::MouseEvent& event)
{
    const auto travel = juce::jmax ((float) getHeight() - 2.0f * margin, 1.0f);
    const auto t = juce::jlimit (0.0f, 1.0f, (event.position.y - margin) / travel);

    if (bipolar)
    {
        const auto v = 1.0f - 2.0f * t;
        value = std::abs (v) < deadZone ? 0.0f : v;
    }
    else
    {
        value = 1.0f - t;
    }

    sendChange();
}

void WheelComponent::sendChange()
{
    if (onChange)
        onChange (value);

    repaint();
}

void WheelComponent::paint (juce::Graphics& g)
{
    const auto w = juce::jmax ((float) getWidth() - 6.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 6.0f, 0.0f);
    const juce::Rectangle<float> slot (3.0f, 3.0f, w, h);

    // A radial fill centred on the left edge: dark at the left, lit across the rest.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0605), 3.0f, 0.0f, juce::Colour (0xff3c2318), 3.0f + w / 2.0f, 0.0f, true));
    g.fillRoundedRectangle (slot, 8.0f);

    g.setColour (paletteBlack.withAlpha ((juce::uint8) 0x73));
    for (int i = 0; i < 30; ++i)
        g.drawHorizontalLine ((int) ((h - 12.0f) * (float) i / 29.0f + 9.0f), 6.0f, w);

    g.setColour (paletteTan);
    g.drawRoundedRectangle (slot, 8.0f, 1.0f);

    if (bipolar)
    {
        g.setColour (paletteGold.withAlpha ((juce::uint8) 0x80));
        g.drawHorizontalLine ((int) (3.0f + h / 2.0f), 3.0f, 3.0f + w);
    }

    const auto k = bipolar ? 0.5f - value / 2.0f : 1.0f - value;
    const auto thumbCentre = margin + (h - 20.0f) * k;

    g.setColour (paletteGold);
    g.fillRoundedRectangle (5.0f, thumbCentre - 5.0f, w - 4.0f, 10.0f, 4.0f);
    g.setColour (paletteDark);
    g.fillRect (11.0f, thumbCentre - 1.0f, w - 16.0f, 2.0f);
}
