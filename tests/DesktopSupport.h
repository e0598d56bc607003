#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Real input for components in the tests: the component sits in a borderless window on the X display
// (Xvfb in CI) and receives mouse and key events through the window's peer, as from the user.
namespace desktop
{
// False when the tests run without a display; window tests skip then.
bool available();

// Runs the message loop for a while, so that the X server and the framework settle.
void pump (int milliseconds);

// Runs the message loop until done() holds or the time is up; returns done().
bool pumpUntil (const std::function<bool()>& done, int timeoutMilliseconds = 2000);

// Renders a component and writes it as a PNG into the tests' output folder for a person to look at.
juce::Image snapshot (juce::Component& component, const juce::String& pngName);
void writePng (const juce::Image& image, const juce::String& pngName);

// Compares the pixel at (x, y) with a colour, channel by channel, allowing for antialiasing and blending.
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3);

// Holds one component in a window with a margin around it; positions are in the component's coordinates
// and may lie beyond its edges, inside the margin.
class TestWindow
{
public:
    explicit TestWindow (juce::Component& content, int margin = 40);
    ~TestWindow();

    juce::ComponentPeer& peer() const;

    // Gives the window the X input focus, which the framework needs before any child can take the keyboard focus.
    bool focus();

    void mouseMove (juce::Point<float> position);
    void mouseDown (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void mouseDrag (juce::Point<float> position);
    void mouseUp (juce::Point<float> position);
    void click (juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void doubleClick (juce::Point<float> position);

    void type (const juce::String& text);
    void press (const juce::KeyPress& key);

private:
    void send (juce::Point<float> position, juce::ModifierKeys buttons);

    juce::Component& content;
    int margin;
    juce::Component frame;
    juce::ModifierKeys held;
    juce::int64 eventTime;
};
} // namespace desktop
