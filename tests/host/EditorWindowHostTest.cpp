#include "HostSupport.h"

#if JUCE_LINUX
    #include <dlfcn.h>
#endif

namespace
{
#if JUCE_LINUX
// What a JUCE application does for itself before its first window, which this console host is not: thread support
// in Xlib and an error handler that ignores the errors of windows that went away (Xlib's own one ends the process).
// And with no window manager on the test display JUCE finds none of the window-manager atoms, and a new window fails
// with BadAtom; interning them on a connection that stays open for the whole run makes them exist.
struct XlibSetup
{
    XlibSetup()
    {
        using InitThreads = int (*)();
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);

        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (x11 == nullptr)
            return;

        auto initThreads = reinterpret_cast<InitThreads> (dlsym (x11, "XInitThreads"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

        if (initThreads == nullptr || setErrorHandler == nullptr || openDisplay == nullptr || internAtom == nullptr)
            return;

        initThreads();
        setErrorHandler ([] (void*, void*)
                         { return 0; });
        display = openDisplay (nullptr);

        if (display == nullptr)
            return;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" })
            internAtom (display, name, 0);
    }

    // Kept here, where the leak checker sees that the connection is still held.
    void* display = nullptr;
};

const XlibSetup xlibSetup;

// The window as the X server shows it, photographed by its id and kept as a PNG.
juce::Image screenshotOf (juce::ComponentPeer& peer)
{
    const auto screenshot = host::outputDir().getChildFile ("editor-window.png");
    screenshot.deleteFile();
    juce::ChildProcess grab;
    const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) peer.getNativeHandle());

    if (! grab.start (juce::StringArray { "import", "-window", "0x" + windowId, screenshot.getFullPathName() }))
        return {};

    grab.waitForProcessToFinish (20000);
    EXPECT_EQ (grab.getExitCode(), 0u) << grab.readAllProcessOutput();
    return juce::ImageFileFormat::loadFrom (screenshot);
}
#else
bool isBackground (juce::Colour colour, juce::Colour background)
{
    return std::abs (colour.getRed() - background.getRed()) <= 4 && std::abs (colour.getGreen() - background.getGreen()) <= 4
           && std::abs (colour.getBlue() - background.getBlue()) <= 4;
}

// wine draws the window on the X display; a snapshot from inside the host comes out black, as the plug-in paints
// in a child window of its own. So the test's wrapper (tests/windows/screenshot-while-running.sh) photographs the
// whole screen again and again while the test runs, and the window is cut out of the latest picture once the
// painted background shows in it.
juce::Image screenshotOf (juce::ComponentPeer& peer)
{
    const juce::Colour top { 0xff451d15 }, bottom { 0xff2b1210 };
    const auto window = peer.getBounds();
    const auto screenshot = host::outputDir().getChildFile ("editor-window-wine.png");
    juce::Image screen;

    if (! host::waitFor ([&]
                         {
                             screen = juce::ImageFileFormat::loadFrom (screenshot);
                             return screen.isValid() && isBackground (screen.getPixelAt (window.getX() + 4, window.getY() + 4), top); },
                         30000))
        return {};

    // The background reaches the bottom corners and ends at the window's edges.
    EXPECT_TRUE (isBackground (screen.getPixelAt (window.getX() + 4, window.getBottom() - 3), bottom));
    EXPECT_TRUE (isBackground (screen.getPixelAt (window.getRight() - 5, window.getBottom() - 3), bottom));
    EXPECT_FALSE (isBackground (screen.getPixelAt (window.getRight() + 4, window.getY() + 4), top));
    EXPECT_FALSE (isBackground (screen.getPixelAt (window.getX() + 4, window.getBottom() + 4), bottom));
    return screen.getClippedImage (window);
}
#endif
} // namespace

TEST (EditorWindow, OpensAtItsFixedSizeAndShowsItsPaintedWindow)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 870);

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 870);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    const auto image = screenshotOf (*peer);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1100);
    EXPECT_EQ (image.getHeight(), 870);

    // The top left corner shows the window's own background, not an empty or black window.
    const auto corner = image.getPixelAt (4, 4);
    EXPECT_NEAR (corner.getRed(), 0x45, 4);
    EXPECT_NEAR (corner.getGreen(), 0x1d, 4);
    EXPECT_NEAR (corner.getBlue(), 0x15, 4);

    editor->removeFromDesktop();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

TEST (EditorWindow, OpensAndClosesManyTimesOnOneInstance)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);

    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        EXPECT_EQ (editor->getBounds().getWidth(), 1100);
        editor->removeFromDesktop();
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    // The instance still answers and plays after its windows are gone.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    instance->prepareToPlay (48000.0, 512);
    instance->processBlock (buffer, midi);
    EXPECT_NE (host::instrumentState (*instance), nullptr);
    instance->releaseResources();
}
