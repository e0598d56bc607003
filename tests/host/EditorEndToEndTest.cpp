#include "HostSupport.h"

#include <deque>

// A person at the instrument's window: the bundle's editor in a real window on the X display, played with the
// mouse and the computer keyboard through xdotool, while the host renders blocks and reads what comes out.
namespace
{
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
}

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    return run (command);
}

juce::String output (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) ? process.readAllProcessOutput().trim() : juce::String();
}

// Where the window of the given title lies on the screen; empty while there is none.
juce::Rectangle<int> windowNamed (const juce::String& title)
{
    juce::StringPairArray values;

    for (const auto& line : juce::StringArray::fromLines (output ({ "xdotool", "search", "--name", "^" + title + "$", "getwindowgeometry", "--shell" })))
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
}

// The whole screen, kept as a PNG for a person to look at.
juce::Image screenshot (const juce::String& pngName)
{
    const auto file = host::outputDir().getChildFile (pngName);
    file.deleteFile();

    if (! run ({ "import", "-window", "root", file.getFullPathName() }))
        return {};

    return juce::ImageFileFormat::loadFrom (file);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";

        if (! xdotool ({ "version" }))
            GTEST_SKIP() << "xdotool is missing";

        // The preset folder lies in the user's documents folder, which follows HOME.
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory());
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        instance = host::load();
        ASSERT_NE (instance, nullptr);
        host::setPlainTone (*instance);
        instance->prepareToPlay (sampleRate, blockSize);
        ASSERT_NO_FATAL_FAILURE (openWindow());
    }

    void openWindow()
    {
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Shown once the instrument's own background is on the screen.
        ASSERT_TRUE (host::waitFor ([]
                                    {
                                        const auto screen = screenshot ("end-to-end-opening.png");
                                        return screen.isValid() && near (screen.getPixelAt (4, 4), juce::Colour (0xff451d15), 4); },
                                    20000));
    }

    // As a host closes the instrument's view: the window goes and the instrument's editor with it.
    void closeWindow()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
    }

    void TearDown() override
    {
        // A key or button still held by a failed step would reach the next test.
        xdotool ({ "keyup", "a", "mouseup", "1" });
        closeWindow();

        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // Renders blocks, with the message loop running between them so that the window sees its input, until done()
    // holds or the time is up.
    bool playUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return host::waitFor ([&]
                              {
                                  renderBlock();
                                  return done(); },
                              timeoutMs);
    }

    void renderBlock()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.swapWith (midiIn);
        instance->processBlock (buffer, midi);

        for (const auto metadata : midi)
            midiOut.push_back (metadata.getMessage());

        recent.insert (recent.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);

        while (recent.size() > (size_t) recentLength)
            recent.pop_front();
    }

    bool cameOut (const juce::MidiMessage& wanted) const
    {
        return std::any_of (midiOut.begin(), midiOut.end(), [&] (const juce::MidiMessage& m)
                            { return (wanted.isNoteOn() ? m.isNoteOn() : m.isNoteOff()) && m.getNoteNumber() == wanted.getNoteNumber(); });
    }

    // The pitch of the last tenth of a second.
    double recentPitch() const
    {
        const std::vector<float> samples (recent.begin(), recent.end());
        return host::pitchOf (samples.data(), (int) samples.size(), sampleRate);
    }

    float recentLevel() const
    {
        float peak = 0.0f;

        for (auto s : recent)
            peak = std::max (peak, std::abs (s));

        return peak;
    }

    std::unique_ptr<juce::XmlElement> state() const { return host::instrumentState (*instance); }

    // Holds a computer key until its note has come out of the instrument, sounding, then lets go of it.
    void playKey (const char* key, int expectedNote, const juce::String& pngName)
    {
        SCOPED_TRACE (juce::String ("key ") + key);
        midiOut.clear();
        ASSERT_TRUE (xdotool ({ "keydown", key }));
        EXPECT_TRUE (playUntil ([&]
                                { return cameOut (juce::MidiMessage::noteOn (1, expectedNote, 0.8f)) && recentLevel() > 0.01f; }))
            << "no sounding note " << expectedNote;
        settle();
        screenshot (pngName);
        ASSERT_TRUE (xdotool ({ "keyup", key }));
        EXPECT_TRUE (playUntil ([&]
                                { return cameOut (juce::MidiMessage::noteOff (1, expectedNote)); }));

        for (const auto& m : midiOut)
            EXPECT_TRUE (! m.isNoteOn() || m.getNoteNumber() == expectedNote) << m.getDescription();
    }

    // Types a file name into the framework's own file dialog and presses Return, as a person does.
    static void typeInFileDialog (const juce::String& title, const juce::String& fileName, const juce::String& pngName)
    {
        juce::Rectangle<int> dialog;
        ASSERT_TRUE (host::waitFor ([&]
                                    { return ! (dialog = windowNamed (title)).isEmpty(); }))
            << "no dialog \"" << title << "\"";
        // The file name box runs along the bottom of the dialog, above its buttons.
        // The dialog takes the keyboard when it opens; the click then moves it to the file name box.
        EXPECT_TRUE (host::waitFor ([&]
                                    { return output ({ "xdotool", "getwindowfocus" }) == output ({ "xdotool", "search", "--name", "^" + title + "$" }); }))
            << "the dialog did not get the keyboard";
        click (dialog.getCentreX(), dialog.getBottom() - fileBoxAboveBottom);
        ASSERT_TRUE (xdotool ({ "type", "--delay", "20", fileName }));
        settle();
        screenshot (pngName);
        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (host::waitFor ([&]
                                    { return windowNamed (title).isEmpty(); }))
            << "the dialog stayed open";
    }

    // Opens a box's list with a click and waits until the list covers the place of one of its items.
    static void openList (int boxX, int boxY, int itemX, int itemY)
    {
        const auto before = screenshot ("end-to-end-before-list.png").getPixelAt (itemX, itemY);
        click (boxX, boxY);
        ASSERT_TRUE (host::waitFor ([&]
                                    { return screenshot ("end-to-end-list.png").getPixelAt (itemX, itemY) != before; }))
            << "no list opened";
    }

    static void pickInList (int boxX, int boxY, int itemX, int itemY)
    {
        openList (boxX, boxY, itemX, itemY);
        click (itemX, itemY);
    }

    // Lets the window paint what the last step changed, for the screenshots only.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); }

    static void click (int x, int y) { ASSERT_TRUE (xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "1" })); }

    // Clicks a control that takes the keyboard, and waits until the window system gives it the keys: keys typed
    // before then would go to the window that had them.
    static void clickForKeys (int x, int y)
    {
        const auto focusedBefore = output ({ "xdotool", "getwindowfocus" });
        click (x, y);
        EXPECT_TRUE (host::waitFor ([&]
                                    { return output ({ "xdotool", "getwindowfocus" }) != focusedBefore; }))
            << "the click did not move the keyboard focus";
    }

    // Clicks the on-screen keyboard, which plays the key under the mouse and from then on takes the computer keys.
    void clickKeyboardForKeys (int x, int y)
    {
        clickForKeys (x, y);
        ASSERT_TRUE (playUntil ([&]
                                { return std::any_of (midiOut.begin(), midiOut.end(), [] (const juce::MidiMessage& m)
                                                      { return m.isNoteOff(); }); }))
            << "the click on the keyboard played nothing";
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;
    static constexpr int recentLength = 4800;
    static constexpr int fileBoxAboveBottom = 63;

    juce::File home;
    juce::String previousHome;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MidiBuffer midiIn;
    std::vector<juce::MidiMessage> midiOut;
    std::deque<float> recent;
};

// Places in the window, as the layout puts them.
constexpr int keyboardX = 1060, keyboardY = 830;
constexpr int octaveUpX = 357, octaveUpY = 655;
constexpr int pitchWheelX = 40, pitchWheelCentreY = 755, pitchWheelTopY = 672;
constexpr int presetBoxX = 365, presetBoxY = 27;
constexpr int intentX = 880, intentY = 27;
constexpr int saveX = 582, saveY = 27;
constexpr int loadX = 638, loadY = 27;
constexpr int retroVocoderX = 320, retroVocoderY = 445;
constexpr int waveBoxX = 499, waveBoxY = 122;
constexpr int waveListX = 450, squareY = 168;
} // namespace

TEST_F (EndToEnd, ComputerKeysPlayTheKeyboardAtItsOctave)
{
    ASSERT_NO_FATAL_FAILURE (clickKeyboardForKeys (keyboardX, keyboardY));

    playKey ("a", 48, "end-to-end-key-a-octave-1.png");

    click (octaveUpX, octaveUpY);
    playKey ("a", 60, "end-to-end-key-a-octave-2.png");
}

TEST_F (EndToEnd, PitchWheelBendsTheSoundWhileHeldAndSpringsBack)
{
    const auto rest = host::noteFrequency (60.0);
    const auto bent = host::noteFrequency (62.0);
    midiIn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    ASSERT_TRUE (playUntil ([&]
                            { return std::abs (recentPitch() - rest) < 0.002 * rest; }));

    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (pitchWheelX), juce::String (pitchWheelCentreY), "mousedown", "1" }));
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (pitchWheelX), juce::String (pitchWheelTopY) }));
    EXPECT_TRUE (playUntil ([&]
                            { return std::abs (recentPitch() - bent) < 0.002 * bent; }))
        << recentPitch();
    settle();
    screenshot ("end-to-end-pitch-wheel-held.png");

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (playUntil ([&]
                            { return std::abs (recentPitch() - rest) < 0.002 * rest; }))
        << recentPitch();
}

TEST_F (EndToEnd, AProgramPickedInThePresetBoxReachesTheHost)
{
    const auto before = screenshot ("end-to-end-preset-box.png");
    click (presetBoxX, presetBoxY);
    ASSERT_TRUE (host::waitFor ([&]
                                { return screenshot ("end-to-end-preset-list.png").getPixelAt (presetBoxX, 120) != before.getPixelAt (presetBoxX, 120); }));

    // "Retro Vocoder", program 12, in the list under its heading.
    click (retroVocoderX, retroVocoderY);
    auto* reverb = host::parameterNamed (*instance, "Reverb");
    auto* chorus = host::parameterNamed (*instance, "Chorus");
    ASSERT_NE (reverb, nullptr);
    ASSERT_NE (chorus, nullptr);
    EXPECT_TRUE (host::waitFor ([&]
                                { return std::abs (reverb->getValue() - 0.25f) < 1e-4f && std::abs (chorus->getValue() - 0.5f) < 1e-4f; }));
    const auto saved = state();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("program"), 12);
    EXPECT_NEAR (host::savedValue (*saved, "cutoff"), 6000.0, 0.1);
    EXPECT_NEAR (host::savedValue (*saved, "wobble"), 450.0, 1e-3);
    settle();
    screenshot ("end-to-end-preset-chosen.png");
}

TEST_F (EndToEnd, AnIntentTypedInItsBoxReshapesTheSoundAndTheKeysPlayOn)
{
    clickForKeys (intentX, intentY);
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "dark" }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    EXPECT_TRUE (playUntil ([&]
                            {
                                const auto saved = state();
                                return saved != nullptr && std::abs (host::savedValue (*saved, "cutoff") - 6400.0) < 0.5; }));
    const auto saved = state();
    ASSERT_NE (saved, nullptr);
    EXPECT_NEAR (host::savedValue (*saved, "vowel"), 0.85, 1e-6);
    EXPECT_NEAR (host::savedValue (*saved, "size"), -0.3, 1e-6);
    settle();
    screenshot ("end-to-end-intent.png");

    playKey ("a", 48, "end-to-end-key-a-after-intent.png");
}

TEST_F (EndToEnd, APresetSavedThroughTheDialogLoadsBack)
{
    auto* cutoff = host::parameterNamed (*instance, "Cutoff");
    ASSERT_NE (cutoff, nullptr);
    cutoff->setValueNotifyingHost (cutoff->getValueForText ("1234"));
    const auto savedCutoff = cutoff->getValue();

    click (saveX, saveY);
    typeInFileDialog ("Save preset", "Mine", "end-to-end-save-dialog.png");
    const auto saved = home.getChildFile ("Documents/VESKARO 52/Presets/Mine.v52preset");
    ASSERT_TRUE (host::waitFor ([&]
                                { return saved.existsAsFile(); }));

    cutoff->setValueNotifyingHost (cutoff->getValueForText ("300"));
    ASSERT_TRUE (host::waitFor ([&]
                                {
                                    const auto now = state();
                                    return now != nullptr && std::abs (host::savedValue (*now, "cutoff") - 300.0) < 0.01; }));

    click (loadX, loadY);
    typeInFileDialog ("Load preset", "Mine.v52preset", "end-to-end-load-dialog.png");
    EXPECT_TRUE (host::waitFor ([&]
                                { return std::abs (cutoff->getValue() - savedCutoff) < 1e-6f; }));
    const auto loaded = state();
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getIntAttribute ("program"), -1);
    EXPECT_NEAR (host::savedValue (*loaded, "cutoff"), 1234.0, 0.05);
    settle();
    screenshot ("end-to-end-preset-loaded.png");
}

TEST_F (EndToEnd, AfterAChoiceInAnyBoxTheComputerKeysPlayAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (clickKeyboardForKeys (keyboardX, keyboardY));

    const auto savedIs = [&] (const char* id, double value)
    {
        return playUntil ([&]
                          {
                              const auto saved = state();
                              return saved != nullptr && std::abs (host::savedValue (*saved, id) - value) < 1e-6; });
    };

    // "Retro Vocoder", program 12, picked with the mouse in the preset box's list.
    ASSERT_NO_FATAL_FAILURE (pickInList (presetBoxX, presetBoxY, retroVocoderX, retroVocoderY));
    ASSERT_TRUE (host::waitFor ([&]
                                {
                                    const auto saved = state();
                                    return saved != nullptr && saved->getIntAttribute ("program") == 12; }));
    playKey ("a", 48, "end-to-end-key-a-after-preset-box.png");

    // "Square" picked with the mouse in WAVE's list; Retro Vocoder plays a saw.
    ASSERT_NO_FATAL_FAILURE (pickInList (waveBoxX, waveBoxY, waveListX, squareY));
    ASSERT_TRUE (savedIs ("wave", 1.0));
    playKey ("a", 48, "end-to-end-key-a-after-wave-mouse.png");

    // "Triangle" picked with the keys in WAVE's list.
    ASSERT_NO_FATAL_FAILURE (openList (waveBoxX, waveBoxY, waveListX, squareY));
    ASSERT_TRUE (xdotool ({ "key", "--delay", "50", "Down", "Return" }));
    ASSERT_TRUE (savedIs ("wave", 2.0));
    playKey ("a", 48, "end-to-end-key-a-after-wave-keys.png");

    // The arrow keys then reach no box: the note after them plays, and the wave and the program stay.
    ASSERT_TRUE (xdotool ({ "key", "--delay", "50", "Up", "Left", "Down", "Right" }));
    playKey ("a", 48, "end-to-end-key-a-after-arrows.png");
    const auto saved = state();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (host::savedValue (*saved, "wave"), 2.0);
    EXPECT_EQ (saved->getIntAttribute ("program"), 12);
}

TEST_F (EndToEnd, ClosingTheWindowEndsTheNotesItsKeysHold)
{
    struct Row
    {
        const char* name;
        juce::StringArray press, release;
        bool needsTheKeys;
    };
    const Row rows[] {
        { "the computer's \"a\"", { "keydown", "a" }, { "keyup", "a" }, true },
        { "a key of the on-screen keyboard held with the mouse",
          { "mousemove", juce::String (keyboardX), juce::String (keyboardY), "mousedown", "1" },
          { "mouseup", "1" },
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        if (editor == nullptr)
        {
            ASSERT_NO_FATAL_FAILURE (openWindow());
        }

        if (row.needsTheKeys)
        {
            ASSERT_NO_FATAL_FAILURE (clickKeyboardForKeys (keyboardX, keyboardY));
        }

        midiOut.clear();
        ASSERT_TRUE (xdotool (row.press));
        ASSERT_TRUE (playUntil ([&]
                                { return std::any_of (midiOut.begin(), midiOut.end(), [] (const juce::MidiMessage& m)
                                                      { return m.isNoteOn(); })
                                         && recentLevel() > 0.01f; }))
            << "the key played nothing";

        closeWindow();
        ASSERT_TRUE (xdotool (row.release));

        // The plain tone releases in 20 ms: the last tenth of a second falls silent.
        EXPECT_TRUE (playUntil ([&]
                                { return recentLevel() < 1e-5f; }))
            << "the note sounds on, at " << recentLevel();
    }
}
