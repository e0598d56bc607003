/*
 * Gives the tests static pass-throughs to the editor's private controls and to the steps it takes
 * after a file dialog, and owns editors so that they close as a host closes them. openEditor asks
 * the processor for its editor and wraps it in EditorWindow. EditorWindow's deleter, CloseEditor,
 * tells the processor that the editor is going before deleting it. Each accessor returns a
 * reference into the editor, so it stays valid only while that EditorWindow lives.
 */
#pragma once

#include "VeskaroEditor.h"
#include "VeskaroProcessor.h"

#include <memory>

// The window's controls and its steps after a file dialog, reached by the tests only through this friend.
struct EditorTestAccess
{
    static juce::MidiKeyboardComponent& keyboard (VeskaroEditor& editor) { return editor.keyboardComponent; }
    static juce::TextButton& octaveDown (VeskaroEditor& editor) { return editor.octaveDownButton; }
    static juce::TextButton& octaveUp (VeskaroEditor& editor) { return editor.octaveUpButton; }
    static juce::Label& octaveLabel (VeskaroEditor& editor) { return editor.octaveLabel; }
    static int octave (const VeskaroEditor& editor) { return editor.octave; }
    static void setOctave (VeskaroEditor& editor, int octave) { editor.setOctave (octave); }

    static WheelComponent& pitchWheel (VeskaroEditor& editor) { return editor.pitchWheel; }
    static WheelComponent& modWheel (VeskaroEditor& editor) { return editor.modWheel; }
    static RibbonComponent& ribbon (VeskaroEditor& editor) { return editor.ribbon; }
    static juce::Slider& ribbonRangeSlider (VeskaroEditor& editor) { return editor.ribbonRangeSlider; }

    static juce::ComboBox& presetBox (VeskaroEditor& editor) { return editor.presetBox; }
    // The index follows the order of the editor's allChoices list, not the order of its children.
    static juce::ComboBox& choiceBox (VeskaroEditor& editor, size_t index) { return editor.allChoices[index]->box; }
    static juce::TextButton& prevButton (VeskaroEditor& editor) { return editor.prevButton; }
    static juce::TextButton& nextButton (VeskaroEditor& editor) { return editor.nextButton; }
    static juce::TextEditor& intentEditor (VeskaroEditor& editor) { return editor.intentEditor; }

    // These two run what the editor does once a save or load dialog has returned a file, so a test
    // can drive them without opening a real dialog.
    static void savePresetChosen (VeskaroEditor& editor, const juce::File& chosen) { editor.savePresetChosen (chosen); }
    static void loadPresetChosen (VeskaroEditor& editor, const juce::File& chosen) { editor.loadPresetChosen (chosen); }
};

// Closes the window as the plug-in client does: the processor lets go of it first.
struct CloseEditor
{
    void operator() (VeskaroEditor* editor) const
    {
        // This must come before the delete, so the processor drops its pointer to the editor while
        // the object still exists.
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

using EditorWindow = std::unique_ptr<VeskaroEditor, CloseEditor>;

// createEditorIfNeeded hands back the processor's existing editor if it has one; dynamic_cast
// yields null if that editor is not a VeskaroEditor.
inline EditorWindow openEditor (VeskaroProcessor& proc) { return EditorWindow (dynamic_cast<VeskaroEditor*> (proc.createEditorIfNeeded())); }
