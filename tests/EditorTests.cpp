/*
 * Checks the plug-in window in process: the exact bounds, visibility, text and parameter link of
 * every child; that opening a window shows the processor's state without changing it; the
 * ribbon-range box's handling of typed text; the painted background pixels; and repeated opening
 * and closing. expectedChildren lists the children in the order the editor adds them, so a row's
 * index in that list is the child's index in the editor. Tests look up children by fixed indices
 * that come from this order. For example, the pad at 0 and the 84 control and caption rows that
 * follow put the pitch wheel at 69, the ribbon at 71, the keyboard at 72 and the preset box at 78.
 */
#include "DesktopSupport.h"
#include "EditorTestAccess.h"
#include "RibbonComponent.h"
#include "VeskaroEditor.h"
#include "VeskaroProcessor.h"
#include "WheelComponent.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// Reads the parameter's plain value in its own units, not the 0 to 1 host value.
float plainValue (VeskaroProcessor& proc, const char* id) { return proc.apvts.getRawParameterValue (id)->load(); }

// Sets a plain value by converting it to the normalised 0 to 1 form and then notifying the host,
// as an automation change would.
void setPlain (VeskaroProcessor& proc, const char* id, float value)
{
    auto* param = proc.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Fails the current test, without stopping it, when child index is missing or has another type.
// The dereference still follows, so a wrong index or type should be caught by that expectation
// first.
template <typename Type>
Type& child (VeskaroEditor& editor, int index)
{
    auto* c = dynamic_cast<Type*> (editor.getChildComponent (index));
    EXPECT_NE (c, nullptr) << "child " << index;
    return *c;
}

// Children in the order the editor adds them: the pad, then each knob's or choice's control and caption in creation
// order, then the performance area and the header.
struct KnobRow
{
    const char* paramId;
    const char* caption;
};

// One panel's grid of knobs: knobs are laid out row by row, columns per row, with each cell cellW
// by cellH and the first caption's rectangle as the origin.
struct KnobGrid
{
    std::vector<KnobRow> knobs;
    Rect firstLabel;
    int cellW, cellH, columns;
};

struct ChoiceRow
{
    const char* paramId;
    const char* caption;
    Rect label, box;
};

// Each grid gives its knobs in the editor's creation order; the rectangle is the top-left
// caption's bounds, followed by the cell width, the cell height and the number of columns.
const KnobGrid voiceGrid { { { "size", "HEAD" }, { "vib", "VIBRATO" }, { "vibrate", "RATE" }, { "wobble", "WOBBLE" } }, { 20, 280, 91, 13 }, 91, 112, 4 };
const std::vector<ChoiceRow> bodyChoiceRows { { "wave", "WAVE", { 414, 94, 80, 14 }, { 414, 110, 170, 24 } },
                                              { "filt", "FILTER", { 604, 94, 80, 14 }, { 604, 110, 170, 24 } } };
const KnobGrid bodyGrid { { { "sub", "SUB" },
                            { "fm", "FM" },
                            { "detune", "DETUNE" },
                            { "sync", "SYNC x" },
                            { "cutoff", "CUTOFF" },
                            { "reso", "RESO" },
                            { "fenv", "ENV AMT" },
                            { "keytrk", "KEY TRK" } },
                          { 410, 160, 96, 13 },
                          96,
                          112,
                          4 };
const std::vector<ChoiceRow> structureChoiceRows { { "struct", "STRUCTURE", { 824, 94, 90, 14 }, { 824, 110, 252, 24 } },
                                                   { "mode", "MODE", { 824, 144, 90, 14 }, { 824, 160, 252, 24 } } };
const KnobGrid breathGrid { { { "breath", "BREATH" }, { "bdec", "DECAY" }, { "bal", "VOICE<>BODY" }, { "glide", "GLIDE" } }, { 818, 210, 132, 13 }, 132, 93, 2 };
const KnobGrid ampEnvGrid { { { "a", "A" }, { "d", "D" }, { "s", "S" }, { "r", "R" } }, { 20, 479, 91, 13 }, 91, 112, 4 };
const KnobGrid filterEnvGrid { { { "fdec", "F DECAY" }, { "fsus", "F SUSTAIN" } }, { 410, 479, 122, 13 }, 122, 112, 2 };
const std::vector<ChoiceRow> delaySyncChoiceRows { { "dsync", "DELAY SYNC", { 684, 442, 100, 14 }, { 684, 458, 110, 24 } } };
const KnobGrid fxGrid { { { "chorus", "CHORUS" },
                          { "delay", "DELAY" },
                          { "dtime", "TIME" },
                          { "dfb", "FEEDBK" },
                          { "reverb", "REVERB" },
                          { "rsize", "SIZE" },
                          { "master", "MASTER" } },
                        { 678, 486, 101, 13 },
                        101,
                        70,
                        4 };

struct ChildRow
{
    juce::String name;
    Rect bounds;
    // Null for the pad, the wheels, the ribbon, the keyboard and the header controls that have no
    // parameter attachment.
    const char* paramId = nullptr; // the parameter a knob, box or slider is attached to
    // Null where the test does not check any text.
    const char* text = nullptr; // of a caption, a label or a button
};

// Adds two rows per knob, the knob first and then its caption, matching the editor's child order.
// Example for the bodyGrid knob at index 5, RESO: column 5 % 4 = 1 and row 5 / 4 = 1, so x = 410 +
// 96 = 506 and y = 160 + 112 = 272. The caption is {506, 272, 96, 13} and the knob is {508, 285,
// 92, 95}: it starts 13 px lower, is inset 2 px on each side and leaves 4 px at the bottom of the
// cell.
void addGrid (std::vector<ChildRow>& rows, const KnobGrid& grid)
{
    for (size_t i = 0; i < grid.knobs.size(); ++i)
    {
        const auto x = grid.firstLabel.getX() + (int) (i % (size_t) grid.columns) * grid.cellW;
        const auto y = grid.firstLabel.getY() + (int) (i / (size_t) grid.columns) * grid.cellH;
        const juce::String caption (grid.knobs[i].caption);
        rows.push_back ({ caption + " knob", { x + 2, y + 13, grid.cellW - 4, grid.cellH - 17 }, grid.knobs[i].paramId });
        rows.push_back ({ caption + " caption", { x, y, grid.cellW, 13 }, nullptr, grid.knobs[i].caption });
    }
}

// A choice adds its box before its caption, which is the reverse of the order used for grids.
void addChoices (std::vector<ChildRow>& rows, const std::vector<ChoiceRow>& choices)
{
    for (const auto& choice : choices)
    {
        rows.push_back ({ juce::String (choice.caption) + " box", choice.box, choice.paramId });
        rows.push_back ({ juce::String (choice.caption) + " caption", choice.label, nullptr, choice.caption });
    }
}

// The call order here must match the order in which the editor creates its controls, because the
// tests pair each row with the child at the same index.
std::vector<ChildRow> expectedChildren()
{
    std::vector<ChildRow> rows { { "pad", { 24, 94, 356, 170 } } };
    addGrid (rows, voiceGrid);
    addChoices (rows, bodyChoiceRows);
    addGrid (rows, bodyGrid);
    addChoices (rows, structureChoiceRows);
    addGrid (rows, breathGrid);
    addGrid (rows, ampEnvGrid);
    addGrid (rows, filterEnvGrid);
    addChoices (rows, delaySyncChoiceRows);
    addGrid (rows, fxGrid);

    for (const ChildRow& row : std::initializer_list<ChildRow> { { "pitchWheel", { 12, 666, 56, 178 } },
                                                                 { "modWheel", { 76, 666, 56, 178 } },
                                                                 { "ribbon", { 146, 670, 942, 38 } },
                                                                 { "keyboardComponent", { 146, 714, 942, 130 } },
                                                                 { "octaveDownButton", { 146, 644, 62, 22 }, nullptr, "OCT -" },
                                                                 { "octaveUpButton", { 326, 644, 62, 22 }, nullptr, "OCT +" },
                                                                 { "octaveLabel", { 212, 644, 110, 22 }, nullptr, "OCTAVE  C3" },
                                                                 { "ribbonRangeLabel", { 500, 644, 180, 22 }, nullptr, "RIBBON RANGE (semitones)" },
                                                                 { "ribbonRangeSlider", { 680, 644, 260, 22 }, "ribrange" },
                                                                 { "presetBox", { 250, 14, 230, 26 } },
                                                                 { "prevButton", { 486, 14, 28, 26 }, nullptr, "<" },
                                                                 { "nextButton", { 518, 14, 28, 26 }, nullptr, ">" },
                                                                 { "saveButton", { 556, 14, 52, 26 }, nullptr, "SAVE" },
                                                                 { "loadButton", { 612, 14, 52, 26 }, nullptr, "LOAD" },
                                                                 { "intentEditor", { 676, 14, 408, 26 } } })
        rows.push_back (row);

    return rows;
}

// These indices come from the row order: 69 rows up to the end of the fx grid, then 8 more for the
// wheels through the ribbon-range label, put the slider at 77 and the preset box at 78.
constexpr int ribbonRangeSliderIndex = 77;
constexpr int presetBoxIndex = 78;

RibbonComponent& ribbonOf (VeskaroEditor& editor) { return child<RibbonComponent> (editor, 71); }

// Runs only the editor's own paint into a transparent image of its size, so the result shows the
// background, panels and captions without any child components.
juce::Image paintBackground (VeskaroEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paint (g);
    return image;
}

// Compares only the red, green and blue channels; alpha is ignored.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Counts the pixels in the area whose RGB channels are each within 24 of the colour, a tolerance
// wide enough for antialiased text.
int countPixelsNear (const juce::Image& image, Rect area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour, 24) ? 1 : 0;

    return count;
}

// Rebuilds the window's vertical gradient, which runs from y = 0 to y = 870, and samples it at the
// pixel's centre. For example, y = 435 samples at position 435.5 / 870, just past halfway.
juce::Colour backgroundAt (int y)
{
    return juce::ColourGradient (juce::Colour (0xff451d15), 0.0f, 0.0f, juce::Colour (0xff2b1210), 0.0f, 870.0f, false)
        .getColourAtPosition ((y + 0.5) / 870.0);
}

} // namespace

TEST (Editor, EveryChildSitsAtItsPlaceInTheFixedWindow)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    const auto rows = expectedChildren();

    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 870);
    EXPECT_FALSE (editor->isResizable());
    // This is an ASSERT because the loops below index both the rows and the children by the same
    // position.
    ASSERT_EQ (editor->getNumChildComponents(), (int) rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        auto* c = editor->getChildComponent ((int) i);
        EXPECT_EQ (c->getBounds(), rows[i].bounds);
        EXPECT_TRUE (c->isVisible());

        // A label is only compared when its row gives a text, so rows without a text skip the
        // label branch. Buttons always compare, and every button row gives a text.
        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && rows[i].text != nullptr)
        {
            EXPECT_EQ (label->getText(), rows[i].text);
        }
        else if (auto* button = dynamic_cast<juce::Button*> (c))
        {
            EXPECT_EQ (button->getButtonText(), rows[i].text);
        }
    }

    // The six panels the background draws: three across the top and three across the middle, above
    // the performance area that starts at y = 644.
    const std::array<Rect, 6> panels { Rect (12, 64, 380, 340), Rect (402, 64, 400, 340), Rect (812, 64, 276, 340), Rect (12, 414, 380, 218), Rect (402, 414, 260, 218), Rect (672, 414, 416, 218) };
    EXPECT_EQ (editor->getPanelBounds(), panels);

    // Checks every pair once: each child must lie inside the window and must not touch any later
    // child. That rules out any two controls overlapping, even by one pixel.
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
    {
        const auto bounds = editor->getChildComponent (i)->getBounds();
        EXPECT_TRUE (editor->getLocalBounds().contains (bounds)) << rows[(size_t) i].name;

        for (int j = i + 1; j < editor->getNumChildComponents(); ++j)
            EXPECT_FALSE (bounds.intersects (editor->getChildComponent (j)->getBounds()))
                << rows[(size_t) i].name << " overlaps " << rows[(size_t) j].name;
    }
}

// Checks both directions of each attachment: a change made by the host must reach the control, and
// a change made in the control must reach the parameter.
TEST (Editor, EveryKnobBoxAndSliderMovesItsOwnParameter)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    const auto rows = expectedChildren();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].paramId == nullptr)
            continue;

        SCOPED_TRACE (rows[i].paramId);
        auto* param = proc.apvts.getParameter (rows[i].paramId);
        auto* c = editor->getChildComponent ((int) i);

        if (auto* box = dynamic_cast<juce::ComboBox*> (c))
        {
            // A box has one item per parameter step, so a normalised value of 1.0 must select the
            // last item and item 0 must send the parameter to 0.
            const auto last = box->getNumItems() - 1;
            EXPECT_EQ (box->getNumItems(), param->getNumSteps());
            param->setValueNotifyingHost (1.0f);
            EXPECT_EQ (box->getSelectedItemIndex(), last);
            box->setSelectedItemIndex (0, juce::sendNotificationSync);
            EXPECT_EQ (param->getValue(), 0.0f);
        }
        else
        {
            auto& slider = child<juce::Slider> (*editor, (int) i);
            param->setValueNotifyingHost (0.25f);
            // The tolerance scales with the slider's maximum, so wide ranges allow for float
            // rounding in the conversion from normalised to plain.
            EXPECT_NEAR (slider.getValue(), param->convertFrom0to1 (0.25f), 1e-4 * slider.getMaximum());
            slider.setValue (slider.getMaximum(), juce::sendNotificationSync);
            EXPECT_EQ (param->getValue(), 1.0f);
        }
    }
}

// Each row builds a fresh processor, changes it, records every parameter and the current program,
// and then opens the editor. Opening must not change any of those values, so the editor reflects
// the state rather than reloading the selected program over a knob that has been moved.
TEST (Editor, ShowsTheProcessorsStateWithoutApplyingAProgramAgain)
{
    struct Row
    {
        const char* name;
        std::function<void (VeskaroProcessor&)> prepare;
        int selectedId;
        juce::String boxText;
        juce::String ribbonRangeText;
        int ribbonTicks;
    };
    // The selected id is the program number plus one: program 5 shows id 6. A state whose program
    // attribute is -1 shows id 0 with the text "(user)". A ribbon range of 12.7 shows "12" and 1.9
    // shows "1", so the display and the ribbon's tick count take the whole semitones below the
    // value.
    const Row rows[] {
        { "new instance", [] (VeskaroProcessor&) {}, 1, "Evening Monk", "12", 12 },
        { "factory program 5, then a knob moved",
          [] (VeskaroProcessor& proc)
          {
              proc.setCurrentProgram (5);
              setPlain (proc, "cutoff", 1234.0f);
          },
          6,
          "Hymn",
          "12",
          12 },
        { "sound from a preset file",
          [] (VeskaroProcessor& proc)
          {
              setPlain (proc, "reso", 0.77f);
              juce::MemoryBlock state;
              proc.getStateInformation (state);
              // The state is turned into XML, its program attribute is set to -1 and it is written
              // back, giving a sound that belongs to no factory program, as a loaded preset file
              // does.
              auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
              xml->setAttribute ("program", -1);
              juce::AudioProcessor::copyXmlToBinary (*xml, state);
              proc.setStateInformation (state.getData(), (int) state.getSize());
          },
          0,
          "(user)",
          "12",
          12 },
        { "ribbon range between whole semitones", [] (VeskaroProcessor& proc)
          { setPlain (proc, "ribrange", 12.7f); },
          1,
          "Evening Monk",
          "12",
          12 },
        { "narrowest ribbon range", [] (VeskaroProcessor& proc)
          { setPlain (proc, "ribrange", 1.9f); },
          1,
          "Evening Monk",
          "1",
          1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VeskaroProcessor proc;
        row.prepare (proc);
        std::vector<float> before;

        for (auto* param : proc.getParameters())
            before.push_back (param->getValue());

        const auto program = proc.getCurrentProgram();
        auto editor = openEditor (proc);

        auto& presetBox = child<juce::ComboBox> (*editor, presetBoxIndex);
        EXPECT_EQ (presetBox.getSelectedId(), row.selectedId);
        EXPECT_EQ (presetBox.getText(), row.boxText);
        EXPECT_EQ (presetBox.getNumItems(), 20);

        auto& ribbonRange = child<juce::Slider> (*editor, ribbonRangeSliderIndex);
        EXPECT_EQ (ribbonRange.getTextFromValue (ribbonRange.getValue()), row.ribbonRangeText);
        EXPECT_EQ (ribbonOf (*editor).rangeSemitones, row.ribbonTicks);

        EXPECT_EQ (proc.getCurrentProgram(), program);

        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (proc.getParameters()[(int) i]->getValue(), before[i]) << proc.getParameters()[(int) i]->getName (32);
    }
}

// The processor's wheel values are set to non-zero before the editor opens. The new wheels and
// ribbon must still start at 0, and the processor's values must be left as they were.
TEST (Editor, ANewWindowStartsAtRestAtOctaveOneWhateverTheLastWindowLeft)
{
    VeskaroProcessor proc;
    proc.wheelMod = 0.7f;
    proc.wheelBend = -0.5f;
    auto editor = openEditor (proc);
    EXPECT_EQ (child<WheelComponent> (*editor, 69).value, 0.0f);
    EXPECT_EQ (child<WheelComponent> (*editor, 70).value, 0.0f);
    EXPECT_EQ (ribbonOf (*editor).position, 0.0f);
    EXPECT_EQ (proc.wheelMod.load(), 0.7f);
    EXPECT_EQ (proc.wheelBend.load(), -0.5f);
    EXPECT_EQ (child<juce::TextEditor> (*editor, 83).getTextToShowWhenEmpty(),
               "INTENT : dark, liturgical, metallic, acid, robot, breath...  (Enter)");

    auto& keyboard = child<juce::MidiKeyboardComponent> (*editor, 72);

    // The keyboard shows from note 36 up to 127 with keys 27 px wide, and the octave label starts
    // at "OCTAVE  C3".
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 127);
    EXPECT_EQ (keyboard.getOctaveForMiddleC(), 4);
    EXPECT_EQ (keyboard.getKeyWidth(), 27.0f);
    EXPECT_EQ (child<juce::Label> (*editor, 75).getText(), "OCTAVE  C3");
}

TEST (Editor, RibbonRangeBoxKeepsItsValueWhenTypedTextIsNoFiniteNumber)
{
    struct Row
    {
        const char* typed;
        float ribbonRange;
    };
    // Each row starts from a range of 12. "30" lands on the top of the range at 24. "abc" lands on
    // the bottom of the range at 1. Text that parses to NaN or an infinity must leave 12
    // untouched, so no non-finite value reaches the parameter.
    const Row rows[] {
        { "7", 7.0f },
        { "30", 24.0f },
        { "abc", 1.0f },
        { "nan", 12.0f },
        { "NaN", 12.0f },
        { "-nan", 12.0f },
        { "inf", 12.0f },
        { "-inf", 12.0f },
    };

    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    auto& slider = child<juce::Slider> (*editor, ribbonRangeSliderIndex);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.typed);
        setPlain (proc, "ribrange", 12.0f);
        juce::Label* textBox = nullptr;

        // The slider's text box is found as its child Label; if there were several labels, the
        // last one would be used.
        for (auto* c : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                textBox = label;

        ASSERT_NE (textBox, nullptr);
        // Setting the label's text with a synchronous notification goes through the same path as
        // the user typing and pressing Enter.
        textBox->setText (row.typed, juce::sendNotificationSync);

        EXPECT_TRUE (std::isfinite (plainValue (proc, "ribrange")));
        EXPECT_FLOAT_EQ (plainValue (proc, "ribrange"), row.ribbonRange);
    }
}

TEST (Editor, PaintsGradientTitlePanelsHelpLineAndWheelCaptions)
{
    VeskaroProcessor proc;
    auto editor = openEditor (proc);
    const auto image = paintBackground (*editor);
    const juce::Colour gold (0xffd9a648), tan (0xff9b8460), cream (0xffeadfc8);

    // Points at the window's edges and between panels must show the bare gradient.
    for (const auto& [x, y] : { std::pair { 5, 5 }, { 5, 435 }, { 1095, 600 }, { 1095, 20 } })
        EXPECT_TRUE (desktop::pixelIs (image, x, y, backgroundAt (y)));

    EXPECT_GT (image.getPixelAt (5, 5).getBrightness(), image.getPixelAt (5, 860).getBrightness());

    EXPECT_GT (countPixelsNear (image, { 16, 10, 130, 34 }, gold), 20) << "VESKARO";
    EXPECT_GT (countPixelsNear (image, { 150, 10, 56, 34 }, cream), 20) << "52";
    // A gold count of exactly zero shows that the "52" is painted in cream over the title's box,
    // not in the title's gold.
    EXPECT_EQ (countPixelsNear (image, { 150, 10, 56, 34 }, gold), 0) << "52 is drawn over the title's box, in cream";
    EXPECT_GT (countPixelsNear (image, { 18, 40, 200, 12 }, tan), 10) << "subtitle";
    EXPECT_GT (countPixelsNear (image, { 16, 850, 1068, 14 }, tan), 100) << "help line";
    EXPECT_GT (countPixelsNear (image, { 12, 650, 56, 12 }, gold), 5) << "PITCH";
    EXPECT_GT (countPixelsNear (image, { 76, 650, 56, 12 }, gold), 5) << "MOD";

    // For each panel, the test checks the dark fill both inside and near the bottom, a tan border
    // on the left and right edge columns, the bare gradient 2 px outside, and a gold rule one
    // pixel high at 22 px below the top. The rule does not reach 11 px in from the left edge, and
    // the row below the rule shows only the fill.
    for (const auto& panel : editor->getPanelBounds())
    {
        SCOPED_TRACE (panel.toString());
        const auto midY = panel.getCentreY();
        const auto inside = backgroundAt (midY).overlaidWith (juce::Colour (0x47000000));

        EXPECT_TRUE (desktop::pixelIs (image, panel.getX() + 40, panel.getBottom() - 6, backgroundAt (panel.getBottom() - 6).overlaidWith (juce::Colour (0x47000000))));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getX(), midY, inside.overlaidWith (juce::Colour (0xcc9b8460))));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getRight() - 1, midY, inside.overlaidWith (juce::Colour (0xcc9b8460))));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getX() - 2, midY, backgroundAt (midY)));

        const auto ruleY = panel.getY() + 22;
        const auto underRule = backgroundAt (ruleY).overlaidWith (juce::Colour (0x47000000));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getCentreX(), ruleY, underRule.overlaidWith (juce::Colour (0x59d9a648))));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getX() + 11, ruleY, underRule));
        EXPECT_TRUE (desktop::pixelIs (image, panel.getCentreX(), ruleY + 1, underRule));

        EXPECT_GT (countPixelsNear (image, { panel.getX() + 12, panel.getY() + 6, 60, 14 }, gold), 10) << "title";
    }

    desktop::snapshot (*editor, "editor-in-process.png");
}

// Twenty-five windows are opened and closed on one processor while a parameter changes and the
// message loop runs. The message loop runs longer on every fifth round, so that asynchronous
// callbacks get a chance to fire.
TEST (Editor, OpeningAndClosingManyTimesLeavesNothingBehind)
{
    VeskaroProcessor proc;

    for (int i = 0; i < 25; ++i)
    {
        auto editor = openEditor (proc);
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (proc.getActiveEditor(), editor.get());

        // Every child must use the editor's look-and-feel.
        for (auto* c : editor->getChildren())
            EXPECT_EQ (&c->getLookAndFeel(), &editor->getLookAndFeel());

        setPlain (proc, "cutoff", 100.0f + 10.0f * (float) i);
        desktop::pump (i % 5 == 0 ? 120 : 5);
    }

    // Once the last window has closed, the processor must hold no editor.
    EXPECT_EQ (proc.getActiveEditor(), nullptr);

    // Anything still listening would now be called on a freed window.
    for (auto* param : proc.getParameters())
        param->setValueNotifyingHost (0.5f);

    proc.keyboardState.noteOn (1, 60, 0.8f);
    proc.keyboardState.noteOff (1, 60, 0.0f);
    desktop::pump (50);
    // A normalised 0.5 on the ribbon range of 1 to 24 is 1 + 0.5 × 23 = 12.5, which shows the
    // parameter change went through after all the windows had gone.
    EXPECT_FLOAT_EQ (plainValue (proc, "ribrange"), 12.5f);
}
