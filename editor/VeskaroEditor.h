#pragma once

#include "LabelledKnob.h"
#include "LacquerLook.h"
#include "PadComponent.h"
#include "RibbonComponent.h"
#include "VeskaroProcessor.h"
#include "WheelComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>
#include <vector>

// The instrument's window: every control, attached to the processor, at a fixed place in 1100 x 870 pixels.
class VeskaroEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VeskaroEditor (VeskaroProcessor&);
    ~VeskaroEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The six framed panels, in drawing order; all empty until the first layout.
    const std::array<juce::Rectangle<int>, 6>& getPanelBounds() const { return panelBounds; }

private:
    friend struct EditorTestAccess;

    void timerCallback() override;

    LabelledKnob* addKnob (const juce::String& paramId, const juce::String& caption);
    LabelledChoice* addChoice (const juce::String& paramId, const juce::String& caption, const juce::StringArray& items);
    void layoutKnobGrid (const std::vector<LabelledKnob*>& group, juce::Rectangle<int> area, int columns);
    static void drawPanel (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& title);

    void setOctave (int newOctave);
    void showOctaveOnKeyboard();
    void releaseComputerKeys();
    void giveKeysToKeyboard();
    void giveKeysBackAfterEveryPick (juce::ComboBox& box);
    void onRibbonRangeChanged();

    void refreshPresetList();
    void showCurrentProgram();
    void onPresetChosen();
    void onPrevPreset();
    void onNextPreset();

    void openPresetDialog (const juce::File& presetDir, const juce::String& title, int dialogFlags, std::function<void (const juce::File&)> whenClosed);
    // The steps after a file dialog closes; an empty file means the dialog was cancelled.
    void savePresetChosen (const juce::File& chosen);
    void loadPresetChosen (const juce::File& chosen);
    void askBeforeReplacing (const juce::File& file);

    void onIntentEntered();

    VeskaroProcessor& processorRef;
    LacquerLook lacquerLook;
    PadComponent pad;
    std::vector<std::unique_ptr<LabelledKnob>> allKnobs;
    std::vector<std::unique_ptr<LabelledChoice>> allChoices;
    juce::ComboBox presetBox;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton loadButton { "LOAD" };
    WheelComponent pitchWheel { true, true };
    WheelComponent modWheel { false, false };
    RibbonComponent ribbon;
    juce::MidiKeyboardComponent keyboardComponent;
    juce::TextButton octaveDownButton { "OCT -" };
    juce::TextButton octaveUpButton { "OCT +" };
    juce::Label octaveLabel;
    juce::Label ribbonRangeLabel;
    int octave = 1;
    juce::Slider ribbonRangeSlider;
    // Declared after the slider so that it lets go of the slider before the slider goes.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ribbonRangeAttachment;
    juce::TextEditor intentEditor;
    std::unique_ptr<juce::FileChooser> fileChooser;
    // -2: nothing shown yet, so the first check shows whatever the processor holds, "(user)" included.
    int shownProgram = -2;
    std::array<juce::Rectangle<int>, 6> panelBounds;

    // Layout groups; the records belong to allKnobs and allChoices.
    std::vector<LabelledKnob*> voiceKnobs;
    std::vector<LabelledKnob*> bodyKnobs;
    std::vector<LabelledKnob*> breathKnobs;
    std::vector<LabelledKnob*> ampEnvKnobs;
    std::vector<LabelledKnob*> filterEnvKnobs;
    std::vector<LabelledKnob*> fxKnobs;
    std::vector<LabelledChoice*> bodyChoices;
    std::vector<LabelledChoice*> structureChoices;
    std::vector<LabelledChoice*> delaySyncChoices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskaroEditor)
};
