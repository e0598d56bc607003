#pragma once

#include "VeskaroProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The XY pad: across plays "vowel" (0 to 1), up and down plays "bend" (+5 at the top, -5 at the bottom),
// over a drawing of the current formant response. It repaints itself from the parameters every 33 ms,
// so it also follows changes from the host, programs, preset files and intents.
class PadComponent : public juce::Component, public juce::Timer
{
public:
    explicit PadComponent (VeskaroProcessor& processor);
    ~PadComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    void updateFromMouse (const juce::MouseEvent& event);
    void setParameter (const char* id, float plainValue);
    template <typename Action>
    void forEachPlayedParameter (Action action);

    VeskaroProcessor& processor;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadComponent)
};
