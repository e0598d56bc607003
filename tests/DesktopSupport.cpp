#include "DesktopSupport.h"

#include <dlfcn.h>

namespace juce
{
// The framework's own message pump step; its public loop needs modal loops, which the plug-in build disables.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Without a window manager these atoms do not exist, and the framework's X code, which looks them up
// only if they exist, then fails with BadAtom. They live as long as one connection stays open, so this
// one is never closed. It must run before the framework opens its display, hence a static initialiser.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using Flush = int (*) (void*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        auto flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));

        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
            return;

        display = openDisplay (nullptr);

        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS",
                            "WM_TAKE_FOCUS",
                            "WM_DELETE_WINDOW",
                            "WM_CHANGE_STATE",
                            "WM_STATE",
                            "_NET_WM_PING",
                            "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN",
                            "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO",
                            "_NET_WM_ALLOWED_ACTIONS",
                            "_NET_FRAME_EXTENTS",
                            "_NET_WORKAREA",
                            "_MOTIF_WM_HINTS",
                            "_WIN_HINTS",
                            "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                            "KWM_WIN_DECORATION" })
            internAtom (display, name, 0);

        flush (display);
    }

    // Kept here, where the leak checker sees that the connection is still held.
    void* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace

namespace desktop
{
bool available()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void pump (int milliseconds)
{
    pumpUntil ([]
               { return false; },
               milliseconds);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

void writePng (const juce::Image& image, const juce::String& pngName)
{
    const juce::File folder (VESKARO_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (pngName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    const auto channelsClose = std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance
                               && std::abs (actual.getRed() - expected.getRed()) <= tolerance
                               && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
                               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;

    if (channelsClose)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

juce::Image snapshot (juce::Component& component, const juce::String& pngName)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                     .convertedToFormat (juce::Image::ARGB);
    writePng (image, pngName);
    return image;
}

TestWindow::TestWindow (juce::Component& contentToHold, int marginAround) :
    content (contentToHold),
    margin (marginAround),
    eventTime (juce::Time::currentTimeMillis())
{
    frame.setBounds (20, 20, content.getWidth() + 2 * margin, content.getHeight() + 2 * margin);
    content.setTopLeftPosition (margin, margin);
    frame.addAndMakeVisible (content);
    frame.addToDesktop (0);
    frame.setVisible (true);
    pumpUntil ([this]
               { return frame.isShowing(); });
}

TestWindow::~TestWindow()
{
    // The framework's mouse source outlives the window: a button left held would turn the next test's press into a drag.
    if (held.isAnyMouseButtonDown())
        mouseUp ({ 1.0f - (float) margin, 1.0f - (float) margin });

    frame.removeFromDesktop();
    frame.removeChildComponent (&content);
}

juce::ComponentPeer& TestWindow::peer() const
{
    return *frame.getPeer();
}

bool TestWindow::focus()
{
    return pumpUntil ([this]
                      {
                          peer().grabFocus();
                          return peer().isFocused(); });
}

void TestWindow::send (juce::Point<float> position, juce::ModifierKeys buttons)
{
    held = buttons;
    // Mouse events take their keyboard modifiers from the framework's global state, not from the event.
    juce::ModifierKeys::currentModifiers = buttons;
    // Each event a little later than the last, so that two clicks count as a double-click only on purpose.
    eventTime += 20;
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                             position + juce::Point<float> ((float) margin, (float) margin),
                             buttons,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             eventTime);
}

void TestWindow::mouseMove (juce::Point<float> position) { send (position, {}); }

void TestWindow::mouseDown (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    send (position, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier));
}

void TestWindow::mouseDrag (juce::Point<float> position) { send (position, held); }

void TestWindow::mouseUp (juce::Point<float> position) { send (position, {}); }

void TestWindow::click (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    mouseMove (position);
    mouseDown (position, modifiers);
    mouseUp (position);
    // Keeps the next click from joining this one into a double-click.
    eventTime += 1000;
}

void TestWindow::doubleClick (juce::Point<float> position)
{
    mouseMove (position);
    mouseDown (position);
    mouseUp (position);
    mouseDown (position);
    mouseUp (position);
    eventTime += 1000;
}

void TestWindow::type (const juce::String& text)
{
    for (auto character : text)
        peer().handleKeyPress (juce::KeyPress ((int) character, {}, character));
}

void TestWindow::press (const juce::KeyPress& key) { peer().handleKeyPress (key); }
} // namespace desktop
