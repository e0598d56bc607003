#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A knob with its value box and caption. The attachment is declared last so that it goes first.
struct LabelledKnob
{
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

// A drop-down box of one choice parameter with its caption.
struct LabelledChoice
{
    juce::ComboBox box;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

// The bare number of a knob value, with the decimals chosen from its unrounded magnitude.
juce::String knobValueToText (double value);

// The number that typed text begins with ("440 Hz" gives 440, text without digits 0). The framework's
// parser also reads "nan" and "inf": text that gives no finite number yields currentValue, so the
// value stays as it was.
double knobTextToValue (const juce::String& text, double currentValue);

// Builds a knob for a float parameter, attaches it and makes it and its caption children of editor.
// An identifier that the tree does not hold gives a knob bound to nothing.
std::unique_ptr<LabelledKnob> createLabelledKnob (juce::Component& editor,
                                                  juce::AudioProcessorValueTreeState& apvts,
                                                  juce::LookAndFeel& look,
                                                  const juce::String& paramId,
                                                  const juce::String& caption);

// Builds a box listing items (the parameter's choice texts, in its order), attaches it and makes it and
// its caption children of editor. An identifier that the tree does not hold gives a box bound to nothing.
std::unique_ptr<LabelledChoice> createLabelledChoice (juce::Component& editor,
                                                      juce::AudioProcessorValueTreeState& apvts,
                                                      juce::LookAndFeel& look,
                                                      const juce::String& paramId,
                                                      const juce::String& caption,
                                                      const juce::StringArray& items);
