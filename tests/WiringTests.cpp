/*
 * Opens the instrument's editor on a processor and checks that its controls reach the sound and
 * that processor changes reach the controls. WindowInput cases put the editor in a real desktop
 * window and drive it with mouse clicks and X key events from xdotool. NoteLog records the notes
 * arriving in the processor's keyboard state. Other cases call buttons, boxes and EditorTestAccess
 * hooks directly, and read parameters back through plainValue. PresetFolder gives each file case a
 * temporary folder holding one good preset and one foreign XML file, into which the save and load
 * dialog results are pointed.
 */
#include "DesktopSupport.h"
#include "EditorTestAccess.h"
#include "FactoryPresets.h"
#include "ProcessorTestAccess.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
using Access = EditorTestAccess;

// Reads the parameter in its own units, not in the 0 to 1 range the host sees.
float plainValue (VeskaroProcessor& proc, const char* id) { return proc.apvts.getRawParameterValue (id)->load(); }

// Converts a value in the parameter's own units to 0 to 1 and sets it through the host-facing
// call, which notifies the parameter's listeners.
void setPlain (VeskaroProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The notes that reach the processor's keyboard state, in order.
struct NoteLog : juce::MidiKeyboardState::Listener
{
    // Registers on construction and removes itself on destruction, so a log sees only the notes
    // sent during its own scope. The watched state must outlive it.
    explicit NoteLog (juce::MidiKeyboardState& stateToWatch) :
        state (stateToWatch) { state.addListener (this); }
    ~NoteLog() override { state.removeListener (this); }

    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { on.push_back (note); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { off.push_back (note); }

    static bool has (const std::vector<int>& notes, int note) { return std::find (notes.begin(), notes.end(), note) != notes.end(); }

    juce::MidiKeyboardState& state;
    // Note numbers in arrival order. Channel and velocity are ignored.
    std::vector<int> on, off;
};

// Real key presses on the X display, which the keyboard needs: it asks the window system which keys are down.
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess process;
    // True only if xdotool started, finished within 10 seconds and exited with 0. SetUp probes
    // with "version".
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

// getBounds is relative to the parent, so the point is in the parent's coordinates.
juce::Point<float> centreOf (const juce::Component& c) { return c.getBounds().getCentre().toFloat(); }

class WindowInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! desktop::available())
            GTEST_SKIP() << "no display";

        if (! xdotool ({ "version" }))
            GTEST_SKIP() << "xdotool is missing";

        // The window must take focus, because xdotool key events go to the focused window.
        editor = openEditor (proc);
        window = std::make_unique<desktop::TestWindow> (*editor);
        ASSERT_TRUE (window->focus());
    }

    void TearDown() override
    {
        // The window is reset before the editor it shows, so it never refers to a deleted editor.
        window.reset();
        editor.reset();
    }

    VeskaroProcessor proc;
    EditorWindow editor;
    std::unique_ptr<desktop::TestWindow> window;
};
} // namespace

TEST_F (WindowInput, OctaveButtonsStepTheViewTheLabelAndTheComputerKeysAndLeaveThemPlaying)
{
    auto& keyboard = Access::keyboard (*editor);
    // Clicking near the bottom right of the strip gives the keyboard focus before any button is
    // pressed.
    window->click (keyboard.getBounds().getBottomRight().toFloat() - juce::Point<float> (20.0f, 10.0f));
    ASSERT_TRUE (keyboard.hasKeyboardFocus (false));

    struct Row
    {
        juce::TextButton& (*button) (VeskaroEditor&);
        int octave, lowestVisibleKey, noteOfA;
        juce::String label;
    };
    // At the top octaves the view starts lower, so that the keys still fill the strip up to the last note.
    const Row rows[] {
        { Access::octaveUp, 2, 48, 60, "OCTAVE  C4" },
        { Access::octaveUp, 3, 60, 72, "OCTAVE  C5" },
        { Access::octaveUp, 4, 60, 84, "OCTAVE  C6" },
        { Access::octaveUp, 5, 60, 96, "OCTAVE  C7" },
        { Access::octaveUp, 5, 60, 96, "OCTAVE  C7" },
        { Access::octaveDown, 4, 60, 84, "OCTAVE  C6" },
        { Access::prevButton, 4, 60, 84, "OCTAVE  C6" },
        { Access::nextButton, 4, 60, 84, "OCTAVE  C6" },
        { Access::octaveDown, 3, 60, 72, "OCTAVE  C5" },
        { Access::octaveDown, 2, 48, 60, "OCTAVE  C4" },
        { Access::octaveDown, 1, 36, 48, "OCTAVE  C3" },
        { Access::octaveDown, 0, 24, 36, "OCTAVE  C2" },
        { Access::octaveDown, 0, 24, 36, "OCTAVE  C2" },
    };

    // The rows go from the starting octave 1 up to 5 and down to 0, and the repeats at both ends
    // show the clamp. The preset buttons in between leave the octave alone. Key a plays 12 *
    // (octave + 3), so octave 2 gives 60, named C4. The lowest visible key is a's note minus 12
    // but never above 60, so octaves 4 and 5 both start the view at 60.
    for (const auto& row : rows)
    {
        auto& button = row.button (*editor);
        SCOPED_TRACE (button.getButtonText() + " to octave " + juce::String (row.octave));
        window->click (centreOf (button));
        // Runs the message loop briefly so the click's effects arrive before the checks.
        desktop::pump (20);

        EXPECT_EQ (Access::octave (*editor), row.octave);
        EXPECT_EQ (keyboard.getLowestVisibleKey(), row.lowestVisibleKey);
        EXPECT_EQ (Access::octaveLabel (*editor).getText(), row.label);
        // The label names the C that "a" plays as the key on the strip names it.
        EXPECT_EQ (Access::octaveLabel (*editor).getText(), "OCTAVE  " + keyboard.getWhiteNoteText (row.noteOfA));
        EXPECT_TRUE (keyboard.hasKeyboardFocus (false));

        // The view keeps the octave through a new layout; the keyboard lays itself out only when its size changes.
        keyboard.setBounds (keyboard.getBounds().withWidth (keyboard.getWidth() / 2));
        editor->resized();
        EXPECT_EQ (keyboard.getLowestVisibleKey(), row.lowestVisibleKey);

        // The log is created after the click and the resize, so it holds only key a's notes.
        // Exactly one note on, the one the label names, must come before its note off.
        NoteLog log (proc.keyboardState);
        ASSERT_TRUE (xdotool ({ "key", "a" }));
        EXPECT_TRUE (desktop::pumpUntil ([&]
                                         { return NoteLog::has (log.off, row.noteOfA); }));
        EXPECT_EQ (log.on, std::vector<int> { row.noteOfA });
    }
}

TEST (Wiring, KeyboardStripIsFullOfKeysAtEveryOctaveWithTheComputerKeysInView)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& keyboard = Access::keyboard (*editor);
    const auto width = keyboard.getWidth();
    const auto height = keyboard.getHeight();
    const auto keyWidth = juce::roundToInt (keyboard.getKeyWidth());
    const juce::Colour blackKey (0xff1a0e0a);

    for (int octave = 0; octave <= 5; ++octave)
    {
        SCOPED_TRACE ("octave " + juce::String (octave));
        Access::setOctave (*editor, octave);
        const auto image = desktop::snapshot (keyboard, "keyboard-octave-" + juce::String (octave) + ".png");

        // Where the keys end, the strip goes on in one flat cream. Near the bottom, where only white keys lie, the
        // last key's width holds the line between two keys; along the top, three keys' width holds a black key.
        auto keyEdges = 0, blackKeyPixels = 0;

        // Anything other than cream at height - 4 within the last key's width means a key edge
        // reaches the right end of the strip.
        for (int x = width - keyWidth; x < width; ++x)
            keyEdges += desktop::pixelIs (image, x, height - 4, paletteCream, 8) ? 0 : 1;

        for (int x = width - 3 * keyWidth; x < width; ++x)
            blackKeyPixels += desktop::pixelIs (image, x, 10, blackKey, 8) ? 1 : 0;

        EXPECT_GT (keyEdges, 0);
        EXPECT_GT (blackKeyPixels, 0);

        // Key a plays 12 * (octave + 3), and the computer keys span 17 notes from it. Every one of
        // those keys must lie wholly inside the strip.
        const auto noteOfA = 12 * (octave + 3);

        for (int note = noteOfA; note <= noteOfA + 16; ++note)
            EXPECT_TRUE (keyboard.getLocalBounds().toFloat().contains (keyboard.getRectangleForKey (note))) << "note " << note;
    }
}

TEST_F (WindowInput, AKeyHeldAcrossAnOctaveChangeEndsItsNote)
{
    auto& keyboard = Access::keyboard (*editor);
    keyboard.grabKeyboardFocus();
    ASSERT_TRUE (desktop::pumpUntil ([&]
                                     { return keyboard.hasKeyboardFocus (false); }));

    // keydown holds a down, so note 48 at the starting octave sounds on channel 1 across the
    // octave click.
    ASSERT_TRUE (xdotool ({ "keydown", "a" }));
    EXPECT_TRUE (desktop::pumpUntil ([&]
                                     { return proc.keyboardState.isNoteOn (1, 48); }));
    window->click (centreOf (Access::octaveUp (*editor)));
    // The key comes up after the octave changed, when a would play 60. The 48 started earlier must
    // still end, which the scan of all 128 notes checks.
    ASSERT_TRUE (xdotool ({ "keyup", "a" }));

    const auto allReleased = [&]
    {
        for (int note = 0; note < 128; ++note)
            if (proc.keyboardState.isNoteOn (1, note))
                return false;

        return true;
    };
    EXPECT_TRUE (desktop::pumpUntil (allReleased));
}

TEST_F (WindowInput, EnterInTheIntentBoxReshapesTheSoundAndGivesTheKeysBackToTheKeyboard)
{
    auto& intent = Access::intentEditor (*editor);
    window->click (centreOf (intent));
    ASSERT_TRUE (intent.hasKeyboardFocus (false));
    // The typed text and the return key go through the window to the focused text box.
    window->type ("Dark");
    window->press (juce::KeyPress (juce::KeyPress::returnKey));

    // The text box hands its return key on through the message loop.
    EXPECT_TRUE (desktop::pumpUntil ([&]
                                     { return Access::keyboard (*editor).hasKeyboardFocus (false); }));
    // Return applies the text: "Dark" must set the cutoff near 280 and the vowel to 0.85, and the
    // text stays in the box.
    EXPECT_NEAR (plainValue (proc, "cutoff"), 280.0f, 0.05f);
    EXPECT_NEAR (plainValue (proc, "vowel"), 0.85f, 1e-6f);
    EXPECT_EQ (intent.getText(), "Dark");

    // The keys play from the keyboard again: a gives 48 at the unchanged starting octave.
    NoteLog log (proc.keyboardState);
    ASSERT_TRUE (xdotool ({ "key", "a" }));
    EXPECT_TRUE (desktop::pumpUntil ([&]
                                     { return NoteLog::has (log.off, 48); }));
    EXPECT_EQ (log.on, std::vector<int> { 48 });
}

TEST_F (WindowInput, EveryBoxLeavesTheKeysWithTheKeyboardAndItsListTakesTheArrowKeys)
{
    auto& keyboard = Access::keyboard (*editor);
    window->click (keyboard.getBounds().getBottomRight().toFloat() - juce::Point<float> (20.0f, 10.0f));
    ASSERT_TRUE (keyboard.hasKeyboardFocus (false));

    // Any modal component counts as an open list, because the box's pop-up list is shown modally.
    const auto listIsOpen = []
    { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };

    struct Row
    {
        const char* name;
        juce::ComboBox& box;
    };
    const Row rows[] {
        { "preset box", Access::presetBox (*editor) },
        { "WAVE", Access::choiceBox (*editor, 0) },
        { "FILTER", Access::choiceBox (*editor, 1) },
        { "STRUCTURE", Access::choiceBox (*editor, 2) },
        { "MODE", Access::choiceBox (*editor, 3) },
        { "DELAY SYNC", Access::choiceBox (*editor, 4) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& box = row.box;
        // Each box's index is compared with its own starting value, so the rows work whatever each
        // box starts on.
        const auto before = box.getSelectedItemIndex();

        // Opened and closed again without a choice: the keys stay with the keyboard and the arrows reach no box.
        window->click (centreOf (box));
        ASSERT_TRUE (desktop::pumpUntil (listIsOpen));
        EXPECT_TRUE (keyboard.hasKeyboardFocus (false));
        window->press (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (desktop::pumpUntil ([&]
                                         { return ! listIsOpen() && ! box.isPopupActive(); }));

        // Arrows pressed after the list closed must change no box, which shows the box never took
        // the keys.
        for (auto arrow : { juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::rightKey })
            window->press (juce::KeyPress (arrow));

        EXPECT_EQ (box.getSelectedItemIndex(), before);
        EXPECT_TRUE (keyboard.hasKeyboardFocus (false));

        // A choice with the keys in the list: the next item, and the keys go back to the keyboard.
        window->click (centreOf (box));
        ASSERT_TRUE (desktop::pumpUntil (listIsOpen));
        window->press (juce::KeyPress (juce::KeyPress::downKey));
        window->press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (desktop::pumpUntil ([&]
                                         { return box.getSelectedItemIndex() == before + 1 && ! box.isPopupActive() && keyboard.hasKeyboardFocus (false); }));

        // An up arrow after the choice goes to the keyboard, not the box, so the index stays put.
        window->press (juce::KeyPress (juce::KeyPress::upKey));
        EXPECT_EQ (box.getSelectedItemIndex(), before + 1);
    }

    // Each box moved one item down, and the program, wave and dsync all end at 1, so each of them
    // started at 0.
    EXPECT_EQ (proc.getCurrentProgram(), 1);
    EXPECT_EQ (plainValue (proc, "wave"), 1.0f);
    EXPECT_EQ (plainValue (proc, "dsync"), 1.0f);
}

TEST_F (WindowInput, WheelsAndRibbonHandTheirValuesToTheSound)
{
    struct Row
    {
        const char* name;
        juce::Component& control;
        std::atomic<float>& target;
        float whileHeld;
        float afterRelease;
    };
    // whileHeld is each target's value with the control at its largest. afterRelease is 0 for the
    // pitch wheel and ribbon, which spring back, and 1 for the modulation wheel, which stays.
    const Row rows[] {
        { "pitch wheel", Access::pitchWheel (*editor), proc.wheelBend, 1.0f, 0.0f },
        { "mod wheel", Access::modWheel (*editor), proc.wheelMod, 1.0f, 1.0f },
        { "ribbon", Access::ribbon (*editor), proc.ribbonPos, 1.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto bounds = row.control.getBounds().toFloat();
        window->mouseDown (bounds.getCentre());
        // Past the top of a wheel and the right end of the ribbon: each control's largest value.
        window->mouseDrag (bounds.getTopRight() + juce::Point<float> (20.0f, -20.0f));
        // The target is read right after the drag without pumping the message loop, so it must be
        // set during the drag itself.
        EXPECT_EQ (row.target.load(), row.whileHeld);
        window->mouseUp (bounds.getTopRight() + juce::Point<float> (20.0f, -20.0f));
        EXPECT_EQ (row.target.load(), row.afterRelease);
    }
}

TEST (Wiring, RibbonTicksAndRangeBoxFollowTheRibbonRangeParameter)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& slider = Access::ribbonRangeSlider (*editor);
    auto& ribbon = Access::ribbon (*editor);

    struct Row
    {
        const char* name;
        std::function<void()> change;
        juce::String text;
        int ticks;
        float soundRange;
    };
    // The rows set the range from the host side, from the slider and by a program change. The
    // slider text and tick count show the whole semitones below the value, so 12.7 gives 12 and
    // 5.5 gives 5. The sound takes the exact value.
    const Row rows[] {
        { "between whole semitones", [&]
          { setPlain (proc, "ribrange", 12.7f); },
          "12",
          12,
          12.7f },
        { "widest", [&]
          { setPlain (proc, "ribrange", 24.0f); },
          "24",
          24,
          24.0f },
        { "narrowest", [&]
          { setPlain (proc, "ribrange", 1.0f); },
          "1",
          1,
          1.0f },
        { "dragged on the slider", [&]
          { slider.setValue (5.5, juce::sendNotificationSync); },
          "5",
          5,
          5.5f },
        { "a program resets it", [&]
          { proc.setCurrentProgram (3); },
          "12",
          12,
          12.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.change();
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), row.text);
        EXPECT_EQ (ribbon.rangeSemitones, row.ticks);
        // The sound's range is read from a snapshot, so one is taken after each change.
        ProcessorTestAccess::takeSnapshot (proc);
        EXPECT_NEAR (ProcessorTestAccess::ribbonRange (proc), row.soundRange, 1e-5f);
    }
}

TEST (Wiring, PresetBoxListsTheBankUnderItsFourHeadings)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& box = Access::presetBox (*editor);

    juce::StringArray entries;

    // Walks the preset box's menu, writing separators as ---, headings in brackets and items by
    // their ID.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            entries.add ("---");
        else if (item.isSectionHeader)
            entries.add ("[" + item.text + "]");
        else
            entries.add (juce::String (item.itemID));
    }

    // IDs are index + 1, so index 0 is ID 1, and the 20 items fall into four sections.
    EXPECT_EQ (entries.joinIntoString (" "),
               "[Chant] 1 2 3 4 5 6 --- [Bells & Metal] 7 8 9 10 --- [Robot & Acid] 11 12 13 14 15 --- [Breath & Pads] 16 17 18 19 20");
    EXPECT_EQ (box.getItemText (0), "Evening Monk");
    EXPECT_EQ (box.getItemText (19), "Murmur");
    EXPECT_EQ (box.getNumItems(), 20);
}

TEST (Wiring, PreviousAndNextStepThroughTheBankFromAnyProgramNumber)
{
    struct Row
    {
        int current;
        juce::TextButton& (*button) (VeskaroEditor&);
        int expected;
    };
    // Stepping wraps within the 20-program bank. A number past the end counts modulo 20: 25 counts
    // as 5, and INT_MAX counts as 7. A negative number sits between two programs: -7 steps forward
    // to 14 and back to 13, -1 to 0 and 19, and INT_MIN to 13 and 12.
    const Row rows[] {
        { 5, Access::nextButton, 6 },
        { 5, Access::prevButton, 4 },
        { 19, Access::nextButton, 0 },
        { 0, Access::prevButton, 19 },
        { -1, Access::nextButton, 0 },
        { -1, Access::prevButton, 19 },
        { 25, Access::nextButton, 6 },
        { 25, Access::prevButton, 4 },
        { -7, Access::nextButton, 14 },
        { -7, Access::prevButton, 13 },
        { INT_MAX, Access::nextButton, 8 },
        { INT_MAX, Access::prevButton, 6 },
        { INT_MIN, Access::nextButton, 13 },
        { INT_MIN, Access::prevButton, 12 },
    };

    VeskaroProcessor proc;
    auto editor = openEditor (proc);

    for (const auto& row : rows)
    {
        auto& button = row.button (*editor);
        SCOPED_TRACE (juce::String (row.current) + " " + button.getButtonText());
        // Writes the program number directly, so numbers outside 0 to 19 can reach the buttons.
        ProcessorTestAccess::setProgramNumber (proc, row.current);
        // Calls the click handler directly, so no window is needed.
        button.onClick();
        EXPECT_EQ (proc.getCurrentProgram(), row.expected);
    }
}

TEST (Wiring, ChoosingInTheBoxSelectsAProgramButNeverTheCurrentOneAgain)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& box = Access::presetBox (*editor);
    proc.setCurrentProgram (3);
    setPlain (proc, "cutoff", 1234.0f);

    // Picking the current program again must not apply it again, so the cutoff set by hand
    // survives.
    box.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (proc.getCurrentProgram(), 3);
    EXPECT_NEAR (plainValue (proc, "cutoff"), 1234.0f, 0.05f);

    // A different index applies that program and replaces the cutoff.
    box.setSelectedItemIndex (12, juce::sendNotificationSync);
    EXPECT_EQ (proc.getCurrentProgram(), 12);
    EXPECT_NE (plainValue (proc, "cutoff"), 1234.0f);
}

TEST (Wiring, TheBoxFollowsAProgramChangedFromOutsideWithoutApplyingItAgain)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& box = Access::presetBox (*editor);

    // Box IDs are index + 1, so program 12 shows as ID 13.
    proc.setCurrentProgram (12);
    setPlain (proc, "cutoff", 1234.0f);
    // The box catches up through the message loop and must not apply the program again, so the
    // cutoff set afterwards survives.
    EXPECT_TRUE (desktop::pumpUntil ([&]
                                     { return box.getSelectedId() == 13; }));
    EXPECT_EQ (box.getText(), "Retro Vocoder");
    EXPECT_EQ (proc.getCurrentProgram(), 12);
    EXPECT_NEAR (plainValue (proc, "cutoff"), 1234.0f, 0.05f);

    // Loading a preset file sets the program to -1, which the box shows as "(user)" with no ID
    // selected. The cutoff comes from the file, 1234, not from the 500 set before the load.
    const juce::TemporaryFile preset (".v52preset");
    ASSERT_TRUE (proc.savePresetFile (preset.getFile()));
    setPlain (proc, "cutoff", 500.0f);
    ASSERT_TRUE (proc.loadPresetFile (preset.getFile()));
    EXPECT_TRUE (desktop::pumpUntil ([&]
                                     { return box.getText() == "(user)"; }));
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (proc.getCurrentProgram(), -1);
    EXPECT_NEAR (plainValue (proc, "cutoff"), 1234.0f, 0.05f);
}

namespace
{
// A preset folder of its own for each case, with a good preset and a foreign XML file in it.
struct PresetFolder
{
    // The good preset comes from a fresh processor with only the cutoff changed, to 1234. The
    // foreign file holds a cutoff of 100 under another root element, so a load that read it anyway
    // would show up in the cutoff.
    PresetFolder()
    {
        dir.createDirectory();
        VeskaroProcessor other;
        setPlain (other, "cutoff", 1234.0f);
        other.savePresetFile (dir.getChildFile ("Good.v52preset"));
        dir.getChildFile ("Foreign.xml").replaceWithText ("<OTHER><PARAM id=\"cutoff\" value=\"100\"/></OTHER>");
    }

    // Removes the folder and every file written into it.
    ~PresetFolder() { dir.deleteRecursively(); }

    // A null name stands for a cancelled dialog and gives an empty File.
    juce::File chosen (const char* name) const { return name == nullptr ? juce::File() : dir.getChildFile (name); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;

        for (const auto& file : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (file.getFileName());

        // Sorted so that comparisons do not depend on the order in which the file system lists
        // entries.
        names.sort (false);
        return names;
    }

    // A fresh temporary path, which the constructor turns into a directory.
    const juce::File dir = juce::File::createTempFile ("presets");
};

// The cutoff that a preset file gives a new instance; NaN when the file is no preset of this instrument.
float cutoffSavedIn (const juce::File& file)
{
    VeskaroProcessor reader;
    // A new instance, so nothing from the processor under test affects the reading.
    return reader.loadPresetFile (file) ? plainValue (reader, "cutoff") : std::nanf ("");
}

juce::AlertWindow* openQuestion()
{
    // Index 0 is the topmost modal component. The result is null when none is shown or when it is
    // not an alert window.
    return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}
} // namespace

TEST (Wiring, SavingAfterTheDialogWritesThePresetUnderItsExtension)
{
    struct Row
    {
        const char* name;
        const char* chosen; // null: the dialog was cancelled
        const char* written;
    };
    // The extension after the last dot is replaced, so "Pad 1.5" becomes "Pad 1.v52preset". A name
    // already ending in the preset extension overwrites Good.v52preset without a question, because
    // the dialog showed that name.
    const Row rows[] {
        { "no extension", "Pad", "Pad.v52preset" },
        { "another extension", "Pad.txt", "Pad.v52preset" },
        { "a dot in the name", "Pad 1.5", "Pad 1.v52preset" },
        { "the dialog's own name, which it asked about", "Good.v52preset", "Good.v52preset" },
        { "cancelled", nullptr, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PresetFolder folder;
        VeskaroProcessor proc;
        proc.setCurrentProgram (4);
        auto editor = openEditor (proc);
        const auto before = folder.fileNames();

        // Hands the editor a file as if the save dialog had returned it.
        Access::savePresetChosen (*editor, folder.chosen (row.chosen));

        EXPECT_EQ (openQuestion(), nullptr);
        auto expected = before;

        if (row.written != nullptr)
        {
            expected.addIfNotAlreadyThere (row.written);
            expected.sort (false);
            // The saved cutoff must be 1400, the value the processor holds at program 4.
            EXPECT_NEAR (cutoffSavedIn (folder.dir.getChildFile (row.written)), 1400.0f, 0.05f);
        }

        EXPECT_EQ (folder.fileNames(), expected);
        // Saving leaves the program number unchanged.
        EXPECT_EQ (proc.getCurrentProgram(), 4);
    }
}

TEST (Wiring, LoadingAfterTheDialogTakesOnlyAPresetOfThisInstrument)
{
    struct Row
    {
        const char* name;
        const char* chosen; // null: the dialog was cancelled
        bool loads;
    };
    // Only a file that loads as this instrument's preset changes anything. Cancelling, a folder, a
    // missing file or foreign XML must leave program 4, its 1400 cutoff and the reso of 0.5 set by
    // hand.
    const Row rows[] {
        { "cancelled", nullptr, false },
        { "a folder", ".", false },
        { "a missing file", "Gone.v52preset", false },
        { "a foreign XML file", "Foreign.xml", false },
        { "a good preset", "Good.v52preset", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PresetFolder folder;
        VeskaroProcessor proc;
        proc.setCurrentProgram (4);
        setPlain (proc, "reso", 0.5f);
        auto editor = openEditor (proc);

        // The "." row stands for the folder itself.
        Access::loadPresetChosen (*editor, row.chosen != nullptr && juce::String (row.chosen) == "." ? folder.dir : folder.chosen (row.chosen));

        EXPECT_EQ (proc.getCurrentProgram(), row.loads ? -1 : 4);
        EXPECT_NEAR (plainValue (proc, "cutoff"), row.loads ? 1234.0f : 1400.0f, 0.05f);
        // A good load replaces every parameter: reso becomes 0.15, the value the fresh instance
        // held when it saved, and the box leaves "Desert Voice" for "(user)".
        EXPECT_NEAR (plainValue (proc, "reso"), row.loads ? 0.15f : 0.5f, 1e-6f);
        EXPECT_TRUE (desktop::pumpUntil ([&]
                                         { return Access::presetBox (*editor).getText() == (row.loads ? "(user)" : "Desert Voice"); }));
    }
}

TEST (Wiring, SavingOverAFileTheDialogDidNotSeeAsksFirst)
{
    if (! desktop::available())
        GTEST_SKIP() << "no display";

    // Each answer gets a fresh folder whose Pad.v52preset holds plain text, so only a replaced
    // file reads as a preset.
    for (const juce::String answer : { "Cancel", "Replace" })
    {
        SCOPED_TRACE (answer);
        PresetFolder folder;
        const auto existing = folder.dir.getChildFile ("Pad.v52preset");
        existing.replaceWithText ("kept");
        VeskaroProcessor proc;
        auto editor = openEditor (proc);

        // The dialog returned plain "Pad", so it never showed Pad.v52preset, and the editor must
        // ask before writing over it.
        Access::savePresetChosen (*editor, folder.chosen ("Pad"));

        auto* question = openQuestion();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Replace preset");
        // Nothing is written while the question is open.
        EXPECT_EQ (existing.loadFileAsString(), "kept");

        juce::Button* button = nullptr;

        // Finds the answer's button among the alert's children by its text.
        for (auto* c : question->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == answer)
                button = b;

        ASSERT_NE (button, nullptr);
        button->triggerClick();
        EXPECT_TRUE (desktop::pumpUntil ([]
                                         { return openQuestion() == nullptr; }));
        // Cancel leaves the text file, which loads as no preset, while Replace writes a real
        // preset there.
        EXPECT_EQ (std::isnan (cutoffSavedIn (existing)), answer == "Cancel");
        // Neither answer writes a file under the name without an extension.
        EXPECT_FALSE (folder.dir.getChildFile ("Pad").exists());
    }
}
