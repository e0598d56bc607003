/*
 * Builds the editor's labelled knobs and drop-down boxes and binds each to a parameter of the
 * value tree. A knob is styled, given its double-click default and then attached. After that, its
 * own text functions replace the ones the attachment installs, and updateText redraws the value
 * box in the new format. An identifier missing from the tree skips both the default and the
 * attachment. The two text helpers format values by magnitude and parse typed text, keeping the
 * current value when the text gives no finite number.
 */
#include "LabelledKnob.h"

#include <cmath>

juce::String knobValueToText (double value)
{
    // NaN fails both comparisons and takes two decimals.
    const auto magnitude = std::abs (value);
    const auto decimals = magnitude >= 100.0 ? 0 : (magnitude >= 10.0 ? 1 : 2);
    return juce::String (value, decimals);
}

double knobTextToValue (const juce::String& text, double currentValue)
{
    // getDoubleValue reads the leading number and ignores the rest.
    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? value : currentValue;
}

std::unique_ptr<LabelledKnob> createLabelledKnob (juce::Component& editor,
                                                  juce::AudioProcessorValueTreeState& apvts,
                                                  juce::LookAndFeel& look,
                                                  const juce::String& paramId,
                                                  const juce::String& caption)
{
    auto knob = std::make_unique<LabelledKnob>();
    auto& slider = knob->slider;

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 62, 14);
    // 288 degrees through the top, from about seven to about five o'clock.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    slider.setLookAndFeel (&look);

    // A null parameter leaves the knob without a double-click default and without an attachment.
    auto* parameter = apvts.getParameter (paramId);

    if (parameter != nullptr)
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));

    auto& label = knob->label;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (11.0f, juce::Font::plain));
    // Clicks on the caption reach whatever lies under it.
    label.setInterceptsMouseClicks (false, false);

    // addAndMakeVisible does not take ownership: the returned object owns both components and must
    // outlive their place in the editor.
    editor.addAndMakeVisible (slider);
    editor.addAndMakeVisible (label);

    if (parameter != nullptr)
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramId, slider);

    // The attachment installs text functions of its own, so ours go in after it.
    slider.textFromValueFunction = knobValueToText;
    // The slider lives inside the heap-allocated knob, so this reference stays valid when the
    // unique_ptr is moved.
    slider.valueFromTextFunction = [&slider] (const juce::String& text)
    { return knobTextToValue (text, slider.getValue()); };
    // Redraws the value box at once with the new format instead of waiting for the next value
    // change.
    slider.updateText();

    return knob;
}

std::unique_ptr<LabelledChoice> createLabelledChoice (juce::Component& editor,
                                                      juce::AudioProcessorValueTreeState& apvts,
                                                      juce::LookAndFeel& look,
                                                      const juce::String& paramId,
                                                      const juce::String& caption,
                                                      const juce::StringArray& items)
{
    auto choice = std::make_unique<LabelledChoice>();
    auto& box = choice->box;

    // Item IDs start at 1, so item k (from zero) gets ID k + 1.
    box.addItemList (items, 1);
    box.setLookAndFeel (&look);

    auto& label = choice->label;
    label.setText (caption, juce::dontSendNotification);
    label.setFont (juce::Font (11.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);

    editor.addAndMakeVisible (box);
    editor.addAndMakeVisible (label);

    // The attachment maps item positions to choice indices, so the items must be in place first.
    if (apvts.getParameter (paramId) != nullptr)
        choice->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, paramId, box);

    return choice;
}
