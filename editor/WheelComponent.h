#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A vertical performance wheel: bipolar with a dead zone about 0, or unipolar; it may spring back on release.
class WheelComponent : public juce::Component
{
public:
    WheelComponent (bool springsBack, bool bipolar);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    std::function<void (float)> onChange;
    float value = 0.0f;
    bool springsBack;
    bool bipolar;

private:
    void setFromMouse (const juce::MouseEvent& event);
    void sendChange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WheelComponent)
};
