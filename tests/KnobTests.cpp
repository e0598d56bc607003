/*
 * Tests the knob text format and parse functions, then the LabelledKnob and LabelledChoice
 * controls that createLabelledKnob and createLabelledChoice build on a plain component and attach
 * to the processor's parameters. KnobPanel holds a processor, the LacquerLook and the parent
 * component, and keeps each control in a unique_ptr. The plain tests check layout, attachment,
 * painting and two-way value flow through setValueNotifyingHost. The KnobInput fixture drives real
 * clicks, drags and keys through a desktop::TestWindow, pumps the message queue where the controls
 * report asynchronously, and is skipped when no display is available.
 */
#include "DesktopSupport.h"
#include "LabelledKnob.h"
#include "LacquerLook.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Reads the plain (denormalised) value, in the parameter's own units, straight from the tree's
// atomic.
float plainValue (VeskaroProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Converts the plain value to the parameter's 0 to 1 range first, then sets it as the host would,
// so the attachments update the controls.
void setPlainValue (VeskaroProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// True if the component takes clicks itself or passes them to its children.
bool takesClicks (juce::Component& component)
{
    bool self = false, children = false;
    component.getInterceptsMouseClicks (self, children);
    return self || children;
}

// The slider's value box is its first Label child; nullptr if the slider has none.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// Counts the change gestures that the controls open and close on one parameter.
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    // Registers itself on construction and removes itself on destruction, so the counter must not
    // outlive the parameter it references.
    explicit GestureCounter (juce::AudioProcessorParameter& p) :
        parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    // Increments begun when a gesture starts and ended when it ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0;
    int ended = 0;
};

// A stand-in for the editor: knobs and boxes built on one processor, as the window builds them.
struct KnobPanel
{
    KnobPanel()
    {
        editor.setLookAndFeel (&look);
        editor.setSize (400, 200);
    }

    // Clears the look from the editor and from every control before any member is destroyed, so no
    // component still holds a pointer to the look.
    ~KnobPanel()
    {
        editor.setLookAndFeel (nullptr);

        for (auto& knob : knobs)
            knob->slider.setLookAndFeel (nullptr);

        for (auto& choice : choices)
            choice->box.setLookAndFeel (nullptr);
    }

    // The caption takes the 14 pixel strip just above the knob; with the default bounds it spans y
    // 6 to 20.
    LabelledKnob& addKnob (const char* id, const char* caption, juce::Rectangle<int> bounds = { 10, 20, 70, 80 })
    {
        knobs.push_back (createLabelledKnob (editor, processor.apvts, look, id, caption));
        auto& knob = *knobs.back();
        knob.slider.setBounds (bounds);
        knob.label.setBounds (bounds.getX(), bounds.getY() - 14, bounds.getWidth(), 14);
        return knob;
    }

    // Every choice is placed at the same fixed position, so a panel is laid out for a single
    // choice.
    LabelledChoice& addChoice (const char* id, const char* caption, const juce::StringArray& items)
    {
        choices.push_back (createLabelledChoice (editor, processor.apvts, look, id, caption, items));
        auto& choice = *choices.back();
        choice.box.setBounds (200, 40, 100, 22);
        choice.label.setBounds (200, 24, 100, 14);
        return choice;
    }

    VeskaroProcessor processor;
    LacquerLook look;
    juce::Component editor;
    // unique_ptr keeps the references returned by addKnob and addChoice valid when the vectors
    // grow.
    std::vector<std::unique_ptr<LabelledKnob>> knobs;
    std::vector<std::unique_ptr<LabelledChoice>> choices;
};
} // namespace

TEST (KnobText, DecimalsFollowTheUnroundedMagnitude)
{
    // Decimals depend on the magnitude before rounding: below 10 there are two, below 100 one, and
    // from 100 up whole numbers, or up to three decimals without trailing zeros. So 9.999 shows as
    // "10.00", 99.99 as "100.0", and -12.34 as "-12.3" by its absolute value.
    const std::vector<std::pair<double, const char*>> rows {
        { 0.0, "0.00" },
        { 5.0, "5.00" },
        { 9.999, "10.00" },
        { 10.0, "10.0" },
        { 99.99, "100.0" },
        { 100.0, "100" },
        { 123.456, "123.456" },
        { 700.0, "700" },
        { 987.6543, "987.654" },
        { 16000.0, "16000" },
        { -0.35, "-0.35" },
        { -12.34, "-12.3" },
        { -0.001, "-0.00" },
    };

    for (const auto& [value, text] : rows)
        EXPECT_EQ (knobValueToText (value), text) << "value " << value;
}

TEST (KnobText, TypedTextGivesItsLeadingNumberOrKeepsTheValue)
{
    constexpr double current = 700.0;
    // A leading number is taken and any text after it is ignored. Text with no number gives 0,
    // while any non-finite result, including an overflow such as 1e999, keeps the current value.
    const std::vector<std::pair<const char*, double>> rows {
        { "440", 440.0 },
        { "440 Hz", 440.0 },
        { "-12.5st", -12.5 },
        { "2e3", 2000.0 },
        { "abc", 0.0 },
        { "", 0.0 },
        { "nan", current },
        { "NaN", current },
        { "inf", current },
        { "-inf", current },
        { "infinity", current },
        { "1e999", current },
    };

    for (const auto& [text, value] : rows)
        EXPECT_EQ (knobTextToValue (text, current), value) << "text \"" << text << "\"";
}

TEST (LabelledKnob, IsBuiltAndAttachedToItsParameter)
{
    KnobPanel panel;
    setPlainValue (panel.processor, "cutoff", 1234.0f);
    auto& knob = panel.addKnob ("cutoff", "CUTOFF");
    auto& slider = knob.slider;

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.getTextBoxWidth(), 62);
    EXPECT_EQ (slider.getTextBoxHeight(), 14);
    const auto rotary = slider.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.7699115f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.796459f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (&slider.getLookAndFeel(), &panel.look);

    // The knob takes the parameter's range, skew and current value; the box shows the bare number.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 40.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 16000.0);
    EXPECT_NEAR (slider.getValue(), 1234.0, 1234.0 * 1e-5);
    // The skew puts half of the knob's travel at 1000 Hz rather than the linear midpoint of 8020.
    EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), 1000.0, 1e-2);
    EXPECT_EQ (slider.getTextFromValue (700.0), "700");
    // 1234 is at least 100, so the box shows it with no decimals and no unit suffix.
    EXPECT_EQ (valueBoxOf (slider)->getText(), "1234");
    EXPECT_TRUE (slider.getTextValueSuffix().isEmpty());

    EXPECT_EQ (knob.label.getText(), "CUTOFF");
    EXPECT_EQ (knob.label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (knob.label.getFont().getHeight(), 11.0f);
    EXPECT_FALSE (knob.label.getFont().isBold());
    EXPECT_EQ (knob.label.findColour (juce::Label::textColourId), paletteTan);
    // The caption lets clicks through, so a click on it reaches the knob below; the DoubleClick
    // test relies on this.
    EXPECT_FALSE (takesClicks (knob.label));

    // Control first, caption after it: the caption is painted over the control.
    EXPECT_EQ (panel.editor.getIndexOfChildComponent (&slider), 0);
    EXPECT_EQ (panel.editor.getIndexOfChildComponent (&knob.label), 1);
    EXPECT_TRUE (slider.isVisible());
    EXPECT_TRUE (knob.label.isVisible());

    // The parameter follows the knob.
    slider.setValue (3000.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (panel.processor, "cutoff"), 3000.0f, 3000.0f * 1e-5f);
}

TEST (LabelledKnob, UnknownIdentifierGivesAKnobBoundToNothing)
{
    KnobPanel panel;
    auto& knob = panel.addKnob ("nosuchparameter", "NONE");

    // With no parameter the knob has no attachment but still formats its own values.
    EXPECT_EQ (knob.attachment, nullptr);
    EXPECT_EQ (knob.label.getText(), "NONE");
    EXPECT_EQ (knob.slider.getTextFromValue (5.0), "5.00");
}

TEST (LabelledKnob, DrawsItsArcFromTheParameterValue)
{
    KnobPanel panel;
    auto& knob = panel.addKnob ("detune", "DETUNE", { 0, 0, 80, 100 });
    knob.slider.setColour (juce::Slider::textBoxBackgroundColourId, paletteDark);
    const auto area = panel.look.getSliderLayout (knob.slider).sliderBounds.toFloat().reduced (4.0f);
    // The point is the top of the arc's circle: the centre of the slider area shrunk by 4 pixels,
    // raised by half its smaller side.
    const auto top = juce::Point<int> ((int) area.getCentreX(), (int) (area.getCentreY() - juce::jmin (area.getWidth(), area.getHeight()) / 2.0f));

    // At the minimum the top of the arc shows only the track colour; at the maximum the filled
    // gold arc reaches it.
    setPlainValue (panel.processor, "detune", -50.0f);
    auto image = desktop::snapshot (knob.slider, "knob-detune-at-minimum.png");
    EXPECT_TRUE (desktop::pixelIs (image, top.x, top.y, paletteTrack));

    setPlainValue (panel.processor, "detune", 50.0f);
    image = desktop::snapshot (knob.slider, "knob-detune-at-maximum.png");
    EXPECT_TRUE (desktop::pixelIs (image, top.x, top.y, paletteGold));
    // 50 lies between 10 and 100, so one decimal.
    EXPECT_EQ (valueBoxOf (knob.slider)->getText(), "50.0");
}

class KnobInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drives real input through a window, so there is nothing to test without a display.
        if (! desktop::available())
            GTEST_SKIP() << "no display";
    }
};

TEST_F (KnobInput, TypingIntoTheValueBoxSetsTheParameterAndNeverANonFiniteValue)
{
    struct Row
    {
        const char* typed;
        float expected;
        const char* shown;
    };

    // CUTOFF runs from 40 to 16000 Hz; it starts each row at 700.
    const Row rows[] {
        { "440", 440.0f, "440" },
        { "440 Hz", 440.0f, "440" },
        { "99999", 16000.0f, "16000" },
        { "-5", 40.0f, "40.0" },
        { "letters", 40.0f, "40.0" },
        { "nan", 700.0f, "700" },
        { "inf", 700.0f, "700" },
        { "-inf", 700.0f, "700" },
        { "1e999", 700.0f, "700" },
    };

    KnobPanel panel;
    auto& knob = panel.addKnob ("cutoff", "CUTOFF");
    desktop::TestWindow window (panel.editor);
    ASSERT_TRUE (window.focus());
    auto* box = valueBoxOf (knob.slider);
    const auto boxCentre = panel.editor.getLocalArea (box, box->getLocalBounds()).getCentre().toFloat();

    for (const auto& row : rows)
    {
        // Each row starts from 700 so that the rows which keep the value can be told apart from
        // rows that set it.
        setPlainValue (panel.processor, "cutoff", 700.0f);
        window.click (boxCentre);
        ASSERT_TRUE (box->isBeingEdited()) << row.typed;
        // Select-all makes the typed text replace the old value instead of adding to it.
        window.press (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
        window.type (row.typed);
        window.press (juce::KeyPress (juce::KeyPress::returnKey));
        // The text editor hands Return on through the message queue.
        desktop::pumpUntil ([box]
                            { return ! box->isBeingEdited(); });

        const auto value = plainValue (panel.processor, "cutoff");
        EXPECT_TRUE (std::isfinite (value)) << row.typed;
        EXPECT_NEAR (value, row.expected, row.expected * 1e-5f) << row.typed;
        EXPECT_EQ (box->getText(), row.shown) << row.typed;
    }
}

TEST_F (KnobInput, AValueBoxBeingTypedIntoFitsItsTextAndWearsThePalette)
{
    KnobPanel panel;
    auto& knob = panel.addKnob ("cutoff", "CUTOFF");
    desktop::TestWindow window (panel.editor);
    ASSERT_TRUE (window.focus());
    auto* box = valueBoxOf (knob.slider);
    ASSERT_EQ (box->getHeight(), 14);
    window.click (panel.editor.getLocalArea (box, box->getLocalBounds()).getCentre().toFloat());
    ASSERT_TRUE (box->isBeingEdited());
    window.press (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    window.type ("440 Hz");

    auto* field = box->getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    const auto image = desktop::snapshot (*field, "knob-value-box-being-typed-into.png");
    const auto w = image.getWidth(), h = image.getHeight();

    // Three pixels inside each side must be the dark fill, while the leftmost column and the top
    // row must be the gold outline.
    EXPECT_TRUE (desktop::pixelIs (image, 3, h / 2, paletteDark));
    EXPECT_TRUE (desktop::pixelIs (image, w - 4, h / 2, paletteDark));
    EXPECT_TRUE (desktop::pixelIs (image, 0, h / 2, paletteGold));
    EXPECT_TRUE (desktop::pixelIs (image, w / 2, 0, paletteGold));

    for (auto* child : field->getChildren())
    {
        if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
        {
            EXPECT_EQ (caret->findColour (juce::CaretComponent::caretColourId, true), paletteGold);
        }
    }

    // The text's ink inside the outline, as many light pixels as the same text drawn with room to spare: none of
    // it is cut off at the top or the bottom.
    const auto inkIn = [] (const juce::Image& picture, int top, int bottom)
    {
        auto light = 0;

        for (int y = top; y < bottom; ++y)
            for (int x = 2; x < picture.getWidth() - 2; ++x)
                light += picture.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

        return light;
    };

    juce::Image roomy (juce::Image::ARGB, w, 60, true);
    {
        juce::Graphics g (roomy);
        g.fillAll (paletteDark);
        g.setColour (paletteCream);
        g.setFont (field->getFont());
        g.drawText ("440 Hz", roomy.getBounds(), juce::Justification::centred, false);
    }

    // Allows 5 percent fewer light pixels for edge antialiasing; more loss than that would mean
    // the text is clipped.
    EXPECT_GE (inkIn (image, 2, h - 2), inkIn (roomy, 0, 60) * 95 / 100);

    auto creamPixels = 0;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            creamPixels += desktop::pixelIs (image, x, y, paletteCream, 12) ? 1 : 0;

    EXPECT_GT (creamPixels, 10);

    // Escape ends the edit without committing "440 Hz".
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
}

TEST_F (KnobInput, DoubleClickOrAltClickReturnsToTheDefault)
{
    KnobPanel panel;
    auto& cutoff = panel.addKnob ("cutoff", "CUTOFF", { 10, 20, 70, 80 });
    auto& detune = panel.addKnob ("detune", "DETUNE", { 100, 20, 70, 80 });
    desktop::TestWindow window (panel.editor);
    // Moved 10 pixels up so the click lands on the rotary part rather than on the 14 pixel value
    // box at the bottom of the slider.
    const auto cutoffCentre = cutoff.slider.getBounds().getCentre().toFloat().translated (0.0f, -10.0f);
    const auto detuneCentre = detune.slider.getBounds().getCentre().toFloat().translated (0.0f, -10.0f);

    setPlainValue (panel.processor, "cutoff", 5000.0f);
    setPlainValue (panel.processor, "detune", 37.0f);
    window.doubleClick (cutoffCentre);
    window.doubleClick (detuneCentre);
    // The defaults are 700 Hz for cutoff and 0 for detune.
    EXPECT_NEAR (plainValue (panel.processor, "cutoff"), 700.0f, 700.0f * 1e-5f);
    EXPECT_EQ (plainValue (panel.processor, "detune"), 0.0f);

    setPlainValue (panel.processor, "cutoff", 5000.0f);
    window.click (cutoffCentre, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (plainValue (panel.processor, "cutoff"), 700.0f, 700.0f * 1e-5f);

    // A click on the caption goes to the knob under it.
    setPlainValue (panel.processor, "detune", 37.0f);
    // The caption is stretched over the top of the knob so the alt-click lands on it.
    detune.label.setBounds (detune.slider.getBounds().withHeight (20));
    window.click (detune.label.getBounds().getCentre().toFloat(), juce::ModifierKeys::altModifier);
    EXPECT_EQ (plainValue (panel.processor, "detune"), 0.0f);
}

TEST_F (KnobInput, DraggingTurnsTheKnobWithinOneGestureAndStopsAtTheEnds)
{
    KnobPanel panel;
    auto& knob = panel.addKnob ("detune", "DETUNE");
    GestureCounter gestures (*panel.processor.apvts.getParameter ("detune"));
    desktop::TestWindow window (panel.editor);
    const auto centre = knob.slider.getBounds().getCentre().toFloat();

    // A 40 pixel upward drag must raise detune; 2000 pixels must stop at the maximum of 50. The
    // whole press, drag and release must make exactly one gesture.
    window.mouseMove (centre);
    window.mouseDown (centre);
    window.mouseDrag (centre.translated (0.0f, -40.0f));
    EXPECT_GT (plainValue (panel.processor, "detune"), 0.0f);
    window.mouseDrag (centre.translated (0.0f, -2000.0f));
    EXPECT_EQ (plainValue (panel.processor, "detune"), 50.0f);
    window.mouseUp (centre.translated (0.0f, -2000.0f));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    window.mouseDown (centre);
    // Dragging 4000 pixels down from the centre must stop at the minimum of -50.
    window.mouseDrag (centre.translated (0.0f, 4000.0f));
    window.mouseUp (centre.translated (0.0f, 4000.0f));
    EXPECT_EQ (plainValue (panel.processor, "detune"), -50.0f);
}

TEST (LabelledChoice, ListsTheChoicesAndFollowsItsParameter)
{
    KnobPanel panel;
    setPlainValue (panel.processor, "dsync", 2.0f);
    auto& choice = panel.addChoice ("dsync", "DELAY SYNC", { "Free", "1/4", "1/8", "1/8.", "1/16" });
    auto& box = choice.box;

    // Item IDs are the index plus 1, so parameter value 2 selects ID 3 and choosing ID 4 sets 3.
    ASSERT_EQ (box.getNumItems(), 5);
    const juce::StringArray expected { "Free", "1/4", "1/8", "1/8.", "1/16" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (box.getItemText (i), expected[i]);
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    EXPECT_TRUE (box.getName().isEmpty());
    EXPECT_EQ (&box.getLookAndFeel(), &panel.look);
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (choice.label.getText(), "DELAY SYNC");
    EXPECT_EQ (choice.label.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (choice.label.getFont().getHeight(), 11.0f);
    // Unlike a knob's caption, a choice's caption takes clicks.
    EXPECT_TRUE (takesClicks (choice.label));
    EXPECT_EQ (panel.editor.getIndexOfChildComponent (&box) + 1, panel.editor.getIndexOfChildComponent (&choice.label));

    GestureCounter gestures (*panel.processor.apvts.getParameter ("dsync"));
    // One selection makes one begin and end pair of gestures.
    box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (panel.processor, "dsync"), 3.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // From the host, a program, a preset file or an intent.
    setPlainValue (panel.processor, "dsync", 0.0f);
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getText(), "Free");
}

TEST (LabelledChoice, UnknownIdentifierGivesABoxThatChangesNoParameter)
{
    KnobPanel panel;
    auto& choice = panel.addChoice ("nosuchparameter", "NONE", { "One", "Two" });

    // With no parameter there is no attachment, yet the box still keeps its own selection.
    EXPECT_EQ (choice.attachment, nullptr);
    choice.box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (choice.box.getSelectedId(), 2);
}

TEST_F (KnobInput, ChoiceBoxSelectsWithTheKeyboard)
{
    KnobPanel panel;
    auto& choice = panel.addChoice ("wave", "WAVE", { "Saw", "Square", "Triangle" });
    GestureCounter gestures (*panel.processor.apvts.getParameter ("wave"));
    desktop::TestWindow window (panel.editor);
    ASSERT_TRUE (window.focus());

    choice.box.grabKeyboardFocus();
    ASSERT_TRUE (choice.box.hasKeyboardFocus (true));
    // Starting from Saw, two down presses move to Triangle, value 2, each as its own gesture.
    setPlainValue (panel.processor, "wave", 0.0f);
    // The box reports a keyboard selection through the message queue.
    for (int i = 0; i < 2; ++i)
    {
        window.press (juce::KeyPress (juce::KeyPress::downKey));
        desktop::pump (20);
    }

    EXPECT_EQ (plainValue (panel.processor, "wave"), 2.0f);
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);

    // One press up returns to Square, value 1.
    window.press (juce::KeyPress (juce::KeyPress::upKey));
    desktop::pump (20);
    EXPECT_EQ (plainValue (panel.processor, "wave"), 1.0f);
    desktop::snapshot (panel.editor, "choice-wave-square.png");
}
