#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A horizontal pitch strip from -1 to 1 that returns to 0 when released.
class RibbonComponent : public juce::Component
{
public:
    RibbonComponent() = default;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    std::function<void (float)> onChange;
    float position = 0.0f;
    // Semitone ticks drawn each side of the centre; it does not scale position.
    int rangeSemitones = 12;
    bool touching = false;

private:
    void setFromMouse (const juce::MouseEvent& event);
    void sendChange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RibbonComponent)
};
