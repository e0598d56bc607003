#include "VeskaroEditor.h"

#include "FactoryPresets.h"

namespace
{
constexpr int editorWidth = 1100;
constexpr int editorHeight = 870;

// Knobs taller than this would only grow their empty margins.
constexpr int maxKnobCellHeight = 112;

const juce::Colour backgroundTop { 0xff451d15 };
const juce::Colour backgroundBottom { 0xff2b1210 };

// Wraps a program number into the bank; a restored state may bring any number, so the steps are taken in 64 bits.
int programInBank (juce::int64 program, int numPrograms) { return (int) ((program % numPrograms + numPrograms) % numPrograms); }

juce::String ribbonRangeToText (double value) { return juce::String ((int) value); }

void drawLeftText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.drawText (text, area, juce::Justification::left, true);
}
} // namespace

VeskaroEditor::VeskaroEditor (VeskaroProcessor& p) :
    juce::AudioProcessorEditor (p),
    processorRef (p),
    pad (p),
    keyboardComponent (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    setLookAndFeel (&lacquerLook);
    addAndMakeVisible (pad);

    const juce::StringArray waves { "Saw", "Square", "Triangle" };
    const juce::StringArray filters { "LP24", "LP12", "303" };
    const juce::StringArray structures { "MIX", "RING", "FORM", "SYNC" };
    const juce::StringArray modes { "Poly", "Mono" };
    const juce::StringArray delaySyncs { "Free", "1/4", "1/8", "1/8.", "1/16" };

    voiceKnobs = { addKnob ("size", "HEAD"), addKnob ("vib", "VIBRATO"), addKnob ("vibrate", "RATE"), addKnob ("wobble", "WOBBLE") };
    bodyChoices = { addChoice ("wave", "WAVE", waves), addChoice ("filt", "FILTER", filters) };
    bodyKnobs = { addKnob ("sub", "SUB"), addKnob ("fm", "FM"), addKnob ("detune", "DETUNE"), addKnob ("sync", "SYNC x"), addKnob ("cutoff", "CUTOFF"), addKnob ("reso", "RESO"), addKnob ("fenv", "ENV AMT"), addKnob ("keytrk", "KEY TRK") };
    structureChoices = { addChoice ("struct", "STRUCTURE", structures), addChoice ("mode", "MODE", modes) };
    breathKnobs = { addKnob ("breath", "BREATH"), addKnob ("bdec", "DECAY"), addKnob ("bal", "VOICE<>BODY"), addKnob ("glide", "GLIDE") };
    ampEnvKnobs = { addKnob ("a", "A"), addKnob ("d", "D"), addKnob ("s", "S"), addKnob ("r", "R") };
    filterEnvKnobs = { addKnob ("fdec", "F DECAY"), addKnob ("fsus", "F SUSTAIN") };
    delaySyncChoices = { addChoice ("dsync", "DELAY SYNC", delaySyncs) };
    fxKnobs = { addKnob ("chorus", "CHORUS"), addKnob ("delay", "DELAY"), addKnob ("dtime", "TIME"), addKnob ("dfb", "FEEDBK"), addKnob ("reverb", "REVERB"), addKnob ("rsize", "SIZE"), addKnob ("master", "MASTER") };

    // The value boxes show bare numbers, without the parameters' units.
    for (auto& knob : allKnobs)
        knob->slider.setTextValueSuffix ({});

    addAndMakeVisible (pitchWheel);
    addAndMakeVisible (modWheel);
    addAndMakeVisible (ribbon);
    addAndMakeVisible (keyboardComponent);

    pitchWheel.onChange = [this] (float value)
    { processorRef.wheelBend = value; };
    modWheel.onChange = [this] (float value)
    { processorRef.wheelMod = value; };
    ribbon.onChange = [this] (float value)
    { processorRef.ribbonPos = value; };

    keyboardComponent.setKeyWidth (27.0f);
    keyboardComponent.setOctaveForMiddleC (4);
    keyboardComponent.setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, paletteGold.withAlpha ((juce::uint8) 0xcc));
    keyboardComponent.setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, paletteGold.withAlpha ((juce::uint8) 0x40));
    keyboardComponent.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, paletteCream);
    keyboardComponent.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff1a0e0a));
    keyboardComponent.setColour (juce::MidiKeyboardComponent::shadowColourId, paletteBlack.withAlpha ((juce::uint8) 0x80));
    keyboardComponent.setScrollButtonsVisible (false);
    keyboardComponent.setMidiChannel (1);
    keyboardComponent.setVelocity (0.8f, true);

    for (auto* button : { &octaveDownButton, &octaveUpButton })
    {
        button->setLookAndFeel (&lacquerLook);
        addAndMakeVisible (*button);
    }

    octaveDownButton.onClick = [this]
    { setOctave (octave - 1); };
    octaveUpButton.onClick = [this]
    { setOctave (octave + 1); };

    octaveLabel.setJustificationType (juce::Justification::centred);
    octaveLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    octaveLabel.setColour (juce::Label::textColourId, paletteCream);
    addAndMakeVisible (octaveLabel);

    ribbonRangeLabel.setText ("RIBBON RANGE (semitones)", juce::dontSendNotification);
    ribbonRangeLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    addAndMakeVisible (ribbonRangeLabel);

    ribbonRangeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    ribbonRangeSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    ribbonRangeSlider.setLookAndFeel (&lacquerLook);
    ribbonRangeSlider.setColour (juce::Slider::trackColourId, paletteGold);
    ribbonRangeSlider.setColour (juce::Slider::thumbColourId, paletteCream);
    ribbonRangeSlider.setNumDecimalPlacesToDisplay (0);
    addAndMakeVisible (ribbonRangeSlider);

    ribbonRangeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, "ribrange", ribbonRangeSlider);
    // The attachment installs its own text functions, so ours go in after it. Typed text is read as in the knobs'
    // boxes: the attachment's own reading lets "nan" through the range limits to the sound.
    ribbonRangeSlider.textFromValueFunction = ribbonRangeToText;
    ribbonRangeSlider.valueFromTextFunction = [this] (const juce::String& text)
    { return knobTextToValue (text, ribbonRangeSlider.getValue()); };
    ribbonRangeSlider.updateText();
    ribbonRangeSlider.onValueChange = [this]
    { onRibbonRangeChanged(); };

    ribbon.rangeSemitones = (int) processorRef.apvts.getRawParameterValue ("ribrange")->load();

    setOctave (1);

    presetBox.setLookAndFeel (&lacquerLook);
    addAndMakeVisible (presetBox);

    for (auto* button : { &prevButton, &nextButton, &saveButton, &loadButton })
    {
        button->setLookAndFeel (&lacquerLook);
        addAndMakeVisible (*button);
    }

    refreshPresetList();
    presetBox.onChange = [this]
    { onPresetChosen(); };
    prevButton.onClick = [this]
    { onPrevPreset(); };
    nextButton.onClick = [this]
    { onNextPreset(); };

    const auto presetDir = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VESKARO 52").getChildFile ("Presets");
    saveButton.onClick = [this, presetDir]
    {
        openPresetDialog (presetDir,
                          "Save preset",
                          juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting,
                          [this] (const juce::File& chosen)
                          { savePresetChosen (chosen); });
    };
    loadButton.onClick = [this, presetDir]
    {
        openPresetDialog (presetDir,
                          "Load preset",
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::File& chosen)
                          { loadPresetChosen (chosen); });
    };

    // Clicking a button leaves the computer keys with the keyboard; the framework's buttons would take them.
    for (auto* button : { &octaveDownButton, &octaveUpButton, &prevButton, &nextButton, &saveButton, &loadButton })
        button->setMouseClickGrabsKeyboardFocus (false);

    giveKeysBackAfterEveryPick (presetBox);

    for (auto& choice : allChoices)
        giveKeysBackAfterEveryPick (choice->box);

    intentEditor.setTextToShowWhenEmpty ("INTENT : dark, liturgical, metallic, acid, robot, breath...  (Enter)", paletteTan);
    intentEditor.setFont (juce::Font (13.0f, juce::Font::plain));
    intentEditor.setLookAndFeel (&lacquerLook);
    addAndMakeVisible (intentEditor);
    intentEditor.onReturnKey = [this]
    { onIntentEntered(); };

    setSize (editorWidth, editorHeight);
    // Again, now that the keyboard has its width.
    setOctave (1);

    showCurrentProgram();
    startTimer (100);
}

VeskaroEditor::~VeskaroEditor()
{
    // The keyboard lets go of its notes only when it loses the focus, which a closing window does not take from it:
    // a key held with the mouse or the computer would sound on after the window went. Clearing the key map ends
    // every note the window started.
    keyboardComponent.clearKeyMappings();

    ribbonRangeSlider.setLookAndFeel (nullptr);
    octaveDownButton.setLookAndFeel (nullptr);
    octaveUpButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    for (auto& knob : allKnobs)
        knob->slider.setLookAndFeel (nullptr);

    for (auto& choice : allChoices)
        choice->box.setLookAndFeel (nullptr);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &presetBox, &prevButton, &nextButton, &saveButton, &loadButton, &intentEditor })
        c->setLookAndFeel (nullptr);
}

LabelledKnob* VeskaroEditor::addKnob (const juce::String& paramId, const juce::String& caption)
{
    allKnobs.push_back (createLabelledKnob (*this, processorRef.apvts, lacquerLook, paramId, caption));
    return allKnobs.back().get();
}

LabelledChoice* VeskaroEditor::addChoice (const juce::String& paramId, const juce::String& caption, const juce::StringArray& items)
{
    allChoices.push_back (createLabelledChoice (*this, processorRef.apvts, lacquerLook, paramId, caption, items));
    return allChoices.back().get();
}

void VeskaroEditor::setOctave (int newOctave)
{
    const auto newValue = juce::jlimit (0, 5, newOctave);

    if (newValue != octave)
        releaseComputerKeys();

    octave = newValue;
    showOctaveOnKeyboard();
    keyboardComponent.setKeyPressBaseOctave (octave + 3);

    // The label names the C that "a" plays, as the keys on the strip name it.
    const auto noteOfA = 12 * (octave + 3);
    octaveLabel.setText ("OCTAVE  " + juce::MidiMessage::getMidiNoteName (noteOfA, true, true, keyboardComponent.getOctaveForMiddleC()),
                         juce::dontSendNotification);
}

void VeskaroEditor::showOctaveOnKeyboard()
{
    // With its scroll buttons hidden the keyboard shows its range from the start at every layout, so the range
    // itself starts at the lowest key to show, an octave below the computer keys. It runs to the top note, and
    // where even that would leave the right end of the strip blank it starts an octave lower, as often as needed:
    // the strip is always full and shows the computer keys' notes.
    auto lowestKey = 24 + 12 * octave;
    keyboardComponent.setAvailableRange (lowestKey, 127);

    while (lowestKey >= 12 && keyboardComponent.getTotalKeyboardWidth() < (float) keyboardComponent.getWidth())
    {
        lowestKey -= 12;
        keyboardComponent.setAvailableRange (lowestKey, 127);
    }
}

void VeskaroEditor::releaseComputerKeys()
{
    // A key held across an octave change would send its note-off to the new octave and leave its note sounding.
    // Setting the key map afresh ends the notes of the keys that are down.
    keyboardComponent.clearKeyMappings();
    const juce::String keys ("awsedftgyhujkolp;");

    for (int i = 0; i < keys.length(); ++i)
        keyboardComponent.setKeyPressForNote ({ static_cast<int> (keys[i]), 0, 0 }, i);
}

void VeskaroEditor::giveKeysToKeyboard()
{
    if (keyboardComponent.isShowing())
        keyboardComponent.grabKeyboardFocus();
}

void VeskaroEditor::giveKeysBackAfterEveryPick (juce::ComboBox& box)
{
    // A box that held the computer keys would let the arrow keys change the program or the sound under the
    // player's fingers. Its list, opened with the mouse, still takes the arrow keys and Return while it is open.
    box.setWantsKeyboardFocus (false);

    // A click in the list gives the window system's focus to the list, which then goes away and leaves the window
    // without it; so every pick, also of the item already chosen, hands the keys back to the keyboard.
    juce::Component::SafePointer<VeskaroEditor> editor (this);

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
        it.getItem().action = [editor]
        {
            if (editor != nullptr)
                editor->giveKeysToKeyboard();
        };
}

void VeskaroEditor::onRibbonRangeChanged()
{
    ribbon.rangeSemitones = (int) ribbonRangeSlider.getValue();
    ribbon.repaint();
}

void VeskaroEditor::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);
    juce::String lastCategory;
    const auto& bank = factoryPresets();

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const juce::String category (bank[i].category);

        if (category != lastCategory)
        {
            if (i > 0)
                presetBox.addSeparator();

            presetBox.addSectionHeading (category);
            lastCategory = category;
        }

        presetBox.addItem (bank[i].name, (int) i + 1);
    }

    shownProgram = -2;
}

void VeskaroEditor::showCurrentProgram()
{
    const auto program = processorRef.getCurrentProgram();

    if (program == shownProgram)
        return;

    shownProgram = program;

    if (program >= 0)
        presetBox.setSelectedId (program + 1, juce::dontSendNotification);
    else
        presetBox.setText ("(user)", juce::dontSendNotification);
}

void VeskaroEditor::timerCallback() { showCurrentProgram(); }

void VeskaroEditor::onPresetChosen()
{
    const auto index = presetBox.getSelectedItemIndex();

    // Choosing the program already playing keeps the changes made since it was chosen.
    if (index >= 0 && index != processorRef.getCurrentProgram())
        processorRef.setCurrentProgram (index);
}

void VeskaroEditor::onPrevPreset()
{
    const juce::int64 current = processorRef.getCurrentProgram();
    // "(user)" steps back to the last program, as if it came after the bank.
    processorRef.setCurrentProgram (programInBank (current >= 0 ? current - 1 : current, processorRef.getNumPrograms()));
}

void VeskaroEditor::onNextPreset()
{
    const juce::int64 current = processorRef.getCurrentProgram();
    processorRef.setCurrentProgram (programInBank (current + 1, processorRef.getNumPrograms()));
}

void VeskaroEditor::openPresetDialog (const juce::File& presetDir, const juce::String& title, int dialogFlags, std::function<void (const juce::File&)> whenClosed)
{
    presetDir.createDirectory();
    // The chooser belongs to the window, so its callback cannot outlive it.
    fileChooser = std::make_unique<juce::FileChooser> (title, presetDir, "*.v52preset");
    fileChooser->launchAsync (dialogFlags, [whenClosed] (const juce::FileChooser& chooser)
                              { whenClosed (chooser.getResult()); });
}

void VeskaroEditor::savePresetChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto file = chosen.withFileExtension ("v52preset");

    // The dialog's own warning only covered the name it returned, not the one with the extension.
    if (file != chosen && file.exists())
        askBeforeReplacing (file);
    else
        processorRef.savePresetFile (file);
}

void VeskaroEditor::askBeforeReplacing (const juce::File& file)
{
    juce::Component::SafePointer<VeskaroEditor> editor (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon,
                                        "Replace preset",
                                        "\"" + file.getFileName() + "\" already exists. Do you want to replace it?",
                                        "Replace",
                                        "Cancel",
                                        this,
                                        juce::ModalCallbackFunction::create ([editor, file] (int result)
                                                                             {
                                                                                 if (result != 0 && editor != nullptr)
                                                                                     editor->processorRef.savePresetFile (file); }));
}

void VeskaroEditor::loadPresetChosen (const juce::File& chosen)
{
    if (chosen.existsAsFile())
        processorRef.loadPresetFile (chosen);
}

void VeskaroEditor::onIntentEntered()
{
    processorRef.applyIntent (intentEditor.getText());
    giveKeysToKeyboard();
}

void VeskaroEditor::resized()
{
    const auto w = getWidth();

    presetBox.setBounds (250, 14, 230, 26);
    prevButton.setBounds (486, 14, 28, 26);
    nextButton.setBounds (518, 14, 28, 26);
    saveButton.setBounds (556, 14, 52, 26);
    loadButton.setBounds (612, 14, 52, 26);
    intentEditor.setBounds (676, 14, w - 692, 26);
    pitchWheel.setBounds (12, 666, 56, 178);
    modWheel.setBounds (76, 666, 56, 178);
    octaveDownButton.setBounds (146, 644, 62, 22);
    octaveLabel.setBounds (212, 644, 110, 22);
    octaveUpButton.setBounds (326, 644, 62, 22);
    ribbonRangeLabel.setBounds (500, 644, 180, 22);
    ribbonRangeSlider.setBounds (680, 644, 260, 22);
    ribbon.setBounds (146, 670, w - 158, 38);
    keyboardComponent.setBounds (146, 714, w - 158, 130);

    panelBounds = { juce::Rectangle<int> (12, 64, 380, 340), { 402, 64, 400, 340 }, { 812, 64, w - 824, 340 }, { 12, 414, 380, 218 }, { 402, 414, 260, 218 }, { 672, 414, w - 684, 218 } };
    const auto& voice = panelBounds[0];
    const auto& body = panelBounds[1];
    const auto& breath = panelBounds[2];
    const auto& ampEnv = panelBounds[3];
    const auto& filterEnv = panelBounds[4];
    const auto& effects = panelBounds[5];

    pad.setBounds (24, 94, 356, 170);

    layoutKnobGrid (voiceKnobs, { voice.getX() + 8, voice.getY() + 212, voice.getWidth() - 16, 120 }, 4);

    for (int i = 0; i < (int) bodyChoices.size(); ++i)
    {
        const auto x = body.getX() + 12 + 190 * i;
        bodyChoices[(size_t) i]->label.setBounds (x, body.getY() + 30, 80, 14);
        bodyChoices[(size_t) i]->box.setBounds (x, body.getY() + 46, 170, 24);
    }

    layoutKnobGrid (bodyKnobs, { body.getX() + 8, body.getY() + 84, body.getWidth() - 16, body.getHeight() - 92 }, 4);

    const auto structureBoxWidth = juce::jmax (0, breath.getWidth() - 24);

    for (int i = 0; i < (int) structureChoices.size(); ++i)
    {
        const auto y = breath.getY() + 30 + 50 * i;
        structureChoices[(size_t) i]->label.setBounds (breath.getX() + 12, y, 90, 14);
        structureChoices[(size_t) i]->box.setBounds (breath.getX() + 12, y + 16, structureBoxWidth, 24);
    }

    layoutKnobGrid (breathKnobs, { breath.getX() + 6, breath.getY() + 146, breath.getWidth() - 12, breath.getHeight() - 154 }, 2);
    layoutKnobGrid (ampEnvKnobs, { ampEnv.getX() + 8, ampEnv.getY() + 30, ampEnv.getWidth() - 16, ampEnv.getHeight() - 36 }, 4);
    layoutKnobGrid (filterEnvKnobs, { filterEnv.getX() + 8, filterEnv.getY() + 30, filterEnv.getWidth() - 16, filterEnv.getHeight() - 36 }, 2);

    for (auto* choice : delaySyncChoices)
    {
        choice->label.setBounds (effects.getX() + 12, effects.getY() + 28, 100, 14);
        choice->box.setBounds (effects.getX() + 12, effects.getY() + 44, 110, 24);
    }

    layoutKnobGrid (fxKnobs, { effects.getX() + 6, effects.getY() + 72, effects.getWidth() - 12, effects.getHeight() - 78 }, 4);
}

void VeskaroEditor::layoutKnobGrid (const std::vector<LabelledKnob*>& group, juce::Rectangle<int> area, int columns)
{
    const auto n = (int) group.size();

    if (n == 0)
        return;

    const auto rows = (n + columns - 1) / columns;
    const auto cellW = area.getWidth() / columns;
    const auto cellH = juce::jmin (area.getHeight() / rows, maxKnobCellHeight);
    const auto top = area.getY() + (area.getHeight() - rows * cellH) / 2;

    for (int i = 0; i < n; ++i)
    {
        const auto x = area.getX() + (i % columns) * cellW;
        const auto y = top + (i / columns) * cellH;
        group[(size_t) i]->label.setBounds (x, y, cellW, 13);
        group[(size_t) i]->slider.setBounds (x + 2, y + 13, cellW - 4, cellH - 17);
    }
}

void VeskaroEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
    g.fillAll();

    g.setColour (paletteGold.withAlpha ((juce::uint8) 0x0b));

    for (int i = 1; i <= 7; ++i)
    {
        const auto radius = 60.0f * (float) i;
        g.drawEllipse (w / 2.0f - radius, h / 2.0f - radius, 2.0f * radius, 2.0f * radius, 1.0f);
    }

    g.setFont (juce::Font (26.0f, juce::Font::bold));
    g.setColour (paletteGold);
    drawLeftText (g, "VESKARO", { 16.0f, 10.0f, 190.0f, 34.0f });
    g.setColour (paletteCream);
    drawLeftText (g, "52", { 150.0f, 10.0f, 60.0f, 34.0f });

    g.setColour (paletteTan);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    drawLeftText (g, "FORMANT + ANALOG HYBRID", { 18.0f, 40.0f, 200.0f, 12.0f });

    const char* const panelTitles[] { "VOICE  -  formants", "BODY  -  analog + filter", "BREATH  -  STRUCTURE", "AMP ENVELOPE", "FILTER ENVELOPE", "EFFECTS" };

    for (size_t i = 0; i < panelBounds.size(); ++i)
        drawPanel (g, panelBounds[i], panelTitles[i]);

    g.setColour (paletteTan);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    drawLeftText (g,
                  "X = vowel  /  Y = pitch +-5 st   -   MIDI: pitch wheel, mod wheel (vibrato + wobble), sustain pedal   -   "
                  "computer keys: A W S E D F T G Y H U J K",
                  { 16.0f, h - 20.0f, w - 32.0f, 14.0f });

    g.setColour (paletteGold);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("PITCH", juce::Rectangle<float> (12.0f, 650.0f, 56.0f, 12.0f), juce::Justification::centred, true);
    g.drawText ("MOD", juce::Rectangle<float> (76.0f, 650.0f, 56.0f, 12.0f), juce::Justification::centred, true);
}

void VeskaroEditor::drawPanel (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title)
{
    const auto area = bounds.toFloat();

    g.setColour (paletteBlack.withAlpha ((juce::uint8) 0x47));
    g.fillRoundedRectangle (area, 8.0f);

    g.setColour (paletteTan.withAlpha ((juce::uint8) 0xcc));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);

    g.setColour (paletteGold);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    drawLeftText (g, title, { area.getX() + 12.0f, area.getY() + 6.0f, area.getWidth() - 24.0f, 14.0f });

    g.setColour (paletteGold.withAlpha ((juce::uint8) 0x59));
    g.drawHorizontalLine (bounds.getY() + 22, area.getX() + 12.0f, area.getRight() - 12.0f);
}
