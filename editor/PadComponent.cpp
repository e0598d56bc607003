/*
 * Draws the XY pad's formant curve, writes its parameters from the mouse and closes any open
 * gesture. A press opens a change gesture on each parameter that exists, and drags map the mouse
 * to vowel across and bend up and down. The release ends the gesture. The timer repaints every 33
 * ms, reading the live parameter values, so paint shows whatever set them last. The curve is a sum
 * of one peak per formant over a logarithmic frequency axis, scaled by the size parameter.
 */
#include "PadComponent.h"

#include "FormantTable.h"
#include "LacquerLook.h"

#include <cmath>

namespace
{
// The frequency of point i is 100 × 35^(i / 120), so the axis runs from 100 Hz to 3500 Hz. The
// middle point, i = 60, is about 592 Hz.
constexpr int responsePoints = 121;
constexpr float lowestHz = 100.0f;
constexpr float highestOverLowest = 35.0f;

// The formant curve over 100 to 3500 Hz, on a logarithmic axis, as the voice section shapes it.
juce::Path formantResponse (const FormantSet& formants, float size, float width, float height)
{
    // Each step of size is an octave: size 1 doubles every centre and bandwidth.
    const auto headScale = std::pow (2.0f, size);
    std::array<float, numFormants> centre {}, bandwidth {}, gain {};

    for (size_t k = 0; k < numFormants; ++k)
    {
        centre[k] = formants.freqHz[k] * headScale;
        bandwidth[k] = formants.bandwidthHz[k] * headScale;
        // Decibels to a linear gain. For example, -6 dB gives about 0.5.
        gain[k] = std::pow (10.0f, formants.gainDb[k] / 20.0f);
    }

    juce::Path path;
    path.startNewSubPath (0.0f, height);

    for (int i = 0; i < responsePoints; ++i)
    {
        const auto step = (float) i / (float) (responsePoints - 1);
        const auto f = lowestHz * std::pow (highestOverLowest, step);
        // The floor keeps the curve off the bottom edge.
        auto sum = 0.02f;

        for (size_t k = 0; k < numFormants; ++k)
        {
            const auto detune = (f - centre[k]) / bandwidth[k];
            // Each peak adds its full gain at its centre and half of it at one bandwidth away.
            sum += gain[k] / (1.0f + detune * detune);
        }

        // Halved, then clamped below 85 % of the height, so the curve never reaches the top edge.
        const auto response = 0.5f * sum;
        path.lineTo ((float) i * width / (float) (responsePoints - 1), height - std::min (response, 0.85f) * height);
    }

    // Dropping to the bottom corner and closing makes a region that can be filled as well as
    // stroked.
    path.lineTo (width, height);
    path.closeSubPath();
    return path;
}
} // namespace

PadComponent::PadComponent (VeskaroProcessor& processorToPlay) :
    processor (processorToPlay)
{
    // About 30 repaints a second.
    startTimer (33);
}

PadComponent::~PadComponent()
{
    // A window closed in the middle of a stroke must not leave the host's gestures open.
    if (dragging)
        forEachPlayedParameter ([] (juce::RangedAudioParameter& p)
                                { p.endChangeGesture(); });
}

template <typename Action>
void PadComponent::forEachPlayedParameter (Action action)
{
    // Ids the tree lacks are skipped, so a missing parameter gets no gesture calls.
    for (auto* id : { "vowel", "bend" })
        if (auto* parameter = processor.apvts.getParameter (id))
            action (*parameter);
}

void PadComponent::mouseDown (const juce::MouseEvent& event)
{
    // The gestures open before the first value is written, so the host groups the whole stroke
    // into one change.
    forEachPlayedParameter ([] (juce::RangedAudioParameter& p)
                            { p.beginChangeGesture(); });
    dragging = true;
    updateFromMouse (event);
}

void PadComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Only a stroke that began in mouseDown writes values.
    if (dragging)
        updateFromMouse (event);
}

void PadComponent::mouseUp (const juce::MouseEvent&)
{
    // The release position is not applied: the last drag's values stay.
    dragging = false;
    forEachPlayedParameter ([] (juce::RangedAudioParameter& p)
                            { p.endChangeGesture(); });
}

void PadComponent::updateFromMouse (const juce::MouseEvent& event)
{
    // Across the pad, vowel goes from 0 at the left to 1 at the right. Bend is +5 at the top, 0 in
    // the middle and -5 at the bottom: for a 200-pixel pad, y = 50 gives (0.5 - 0.25) × 10 = 2.5.
    // Points dragged outside are clamped.
    const auto vowel = juce::jlimit (0.0f, 1.0f, event.position.x / (float) getWidth());
    const auto bend = juce::jlimit (-5.0f, 5.0f, (0.5f - event.position.y / (float) getHeight()) * 10.0f);
    setParameter ("vowel", vowel);
    setParameter ("bend", bend);
}

void PadComponent::setParameter (const char* id, float plainValue)
{
    // The plain value is normalised before it is sent, and the host is notified of the change.
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void PadComponent::timerCallback() { repaint(); }

void PadComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a1a12), w / 2.0f, h / 2.0f, paletteDark, 0.0f, 0.0f, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (paletteTan);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    // The raw values are plain values, not normalised ones, which is what the mapping below
    // expects.
    const auto vowel = processor.apvts.getRawParameterValue ("vowel")->load();
    const auto bend = processor.apvts.getRawParameterValue ("bend")->load();
    const auto size = processor.apvts.getRawParameterValue ("size")->load();

    const auto response = formantResponse (vowelToFormants (vowel), size, w, h);
    g.setColour (paletteGold.withAlpha ((juce::uint8) 0x2e));
    g.fillPath (response);
    g.setColour (paletteGold.withAlpha ((juce::uint8) 0x99));
    g.strokePath (response, juce::PathStrokeType (1.2f));

    // "A" and "U" sit inside the edges, the others centred on the quarter points.
    g.setColour (paletteTan);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    const juce::String letters ("AEIOU");
    const float inset[] { 10.0f, 0.0f, 0.0f, 0.0f, -10.0f };

    for (int j = 0; j < letters.length(); ++j)
    {
        // Each label box is 20 pixels wide. Letter 0 gets -10 + 10 = 0, letter 4 ends at exactly w
        // and letter 2 is centred on w / 2.
        const auto x = (int) ((float) j * 0.25f * w - 10.0f + inset[j]);
        g.drawText (letters.substring (j, j + 1), x, 4, 20, 14, juce::Justification::centred, true);
    }

    g.setColour (paletteTan.withAlpha ((juce::uint8) 0x80));
    g.drawHorizontalLine ((int) (h / 2.0f), 0.0f, w);

    const auto px = w * vowel;
    // The inverse of the mapping in updateFromMouse: bend 5 is at the top, 0 in the middle and -5
    // at the bottom.
    const auto py = h / 2.0f - (bend / 5.0f) * (h / 2.0f);
    g.setColour (paletteGold.withAlpha ((juce::uint8) 0x40));
    g.fillEllipse (px - 15.0f, py - 15.0f, 30.0f, 30.0f);
    g.setColour (paletteGold);
    g.fillEllipse (px - 7.0f, py - 7.0f, 14.0f, 14.0f);
}
