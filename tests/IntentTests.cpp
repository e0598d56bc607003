/*
 * Checks that applyIntent turns free text into parameter changes, with keywords in English and
 * French, in any case and with or without accents. Each row loads program 0, applies its before
 * settings, then expects every parameter in parameterIds to stay as it was except the ids in
 * changes. The rows show keywords matched inside longer words, rules applied in a fixed order
 * whatever the word order, cutoff rules that multiply the current value and clamp it to its range,
 * and the current program left at 0.
 */
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Settings = std::map<juce::String, float>;

// Reads the plain value of every id in parameterIds, so each comparison covers every parameter,
// not only the ones a row expects to change.
std::map<juce::String, float> valuesOf (VeskaroProcessor& proc)
{
    std::map<juce::String, float> values;
    for (const auto* id : parameterIds)
        values[id] = proc.apvts.getRawParameterValue (id)->load();
    return values;
}
} // namespace

TEST (Intent, KeywordRulesReshapeTheSound)
{
    struct Row
    {
        const char* text;
        Settings before, changes;
    };
    // Cutoff starts at 700, so dark gives 0.4 times the value (280) and bright gives 2.5 times
    // (1750). In "dark bright" from 60, dark gives 24, which is clamped to 40, and bright then
    // gives 100; from 10000, bright is held at 16000. In both word orders bright's vowel and size
    // win, so its rule runs after dark's. Dark lifts reverb from 0.2 to 0.5, and soft leaves a
    // breath of 0.7 alone. In "metal acid" wave ends at 0 and in "sync robot" struct ends at 3,
    // which shows the later rule winning.
    const Row rows[] {
        { "", {}, {} },
        { "a warm and round sound", {}, {} },
        { "dark", {}, { { "cutoff", 280.0f }, { "vowel", 0.85f }, { "size", -0.3f } } },
        { "dark", { { "reverb", 0.2f } }, { { "cutoff", 280.0f }, { "vowel", 0.85f }, { "size", -0.3f }, { "reverb", 0.5f } } },
        { "noir et grave", {}, { { "cutoff", 280.0f }, { "vowel", 0.85f }, { "size", -0.3f } } },
        { "DARK", {}, { { "cutoff", 280.0f }, { "vowel", 0.85f }, { "size", -0.3f } } },
        { "brillant", {}, { { "cutoff", 1750.0f }, { "vowel", 0.5f }, { "size", 0.15f } } },
        // "clair" holds "air", so the breath rule fires too.
        { "clair", {}, { { "cutoff", 1750.0f }, { "vowel", 0.5f }, { "size", 0.15f }, { "breath", 0.9f }, { "bdec", 0.5f }, { "reverb", 0.8f }, { "bal", 0.5f } } },
        { "bright but dark", {}, { { "vowel", 0.5f }, { "size", 0.15f } } },
        { "dark bright", { { "cutoff", 60.0f } }, { { "cutoff", 100.0f }, { "vowel", 0.5f }, { "size", 0.15f } } },
        { "bright", { { "cutoff", 10000.0f } }, { { "cutoff", 16000.0f }, { "vowel", 0.5f }, { "size", 0.15f } } },
        { "dark", { { "cutoff", 50.0f } }, { { "cutoff", 40.0f }, { "vowel", 0.85f }, { "size", -0.3f } } },
        { "doux", {}, { { "a", 0.5f }, { "breath", 0.3f }, { "cutoff", 490.0f } } },
        { "software", { { "breath", 0.7f } }, { { "a", 0.5f }, { "cutoff", 490.0f } } },
        { "Métallique", {}, { { "struct", 1.0f }, { "fm", 0.4f }, { "wave", 1.0f }, { "cutoff", 4000.0f } } },
        { "bell", { { "cutoff", 9000.0f } }, { { "struct", 1.0f }, { "fm", 0.4f }, { "wave", 1.0f } } },
        { "metal acid", {}, { { "struct", 1.0f }, { "fm", 0.4f }, { "wave", 0.0f }, { "cutoff", 4000.0f }, { "filt", 2.0f }, { "reso", 0.8f }, { "fenv", 4000.0f }, { "fdec", 0.25f }, { "fsus", 0.0f }, { "bal", 0.8f } } },
        { "fantôme", {}, { { "breath", 0.9f }, { "bdec", 0.5f }, { "reverb", 0.8f }, { "bal", 0.5f } } },
        { "robot", {}, { { "struct", 2.0f }, { "wobble", 300.0f }, { "wave", 0.0f } } },
        { "sync robot", {}, { { "struct", 3.0f }, { "wobble", 300.0f }, { "wave", 0.0f }, { "sync", 3.5f } } },
        { "robot sync", {}, { { "struct", 3.0f }, { "wobble", 300.0f }, { "wave", 0.0f }, { "sync", 3.5f } } },
        { "a description", {}, { { "struct", 3.0f }, { "sync", 3.5f }, { "wave", 0.0f } } },
        { "liturgical", {}, { { "reverb", 0.7f }, { "r", 2.0f }, { "chorus", 0.45f }, { "a", 0.6f }, { "vib", 20.0f } } },
        { "une église", {}, { { "reverb", 0.7f }, { "r", 2.0f }, { "chorus", 0.45f }, { "a", 0.6f }, { "vib", 20.0f } } },
        { "Eglise", {}, { { "reverb", 0.7f }, { "r", 2.0f }, { "chorus", 0.45f }, { "a", 0.6f }, { "vib", 20.0f } } },
        { "CATHÉDRALE", {}, { { "reverb", 0.7f }, { "r", 2.0f }, { "chorus", 0.45f }, { "a", 0.6f }, { "vib", 20.0f } } },
        // The church rule comes last, so its attack wins over the soft rule's.
        { "soft church", {}, { { "breath", 0.3f }, { "cutoff", 490.0f }, { "reverb", 0.7f }, { "r", 2.0f }, { "chorus", 0.45f }, { "a", 0.6f }, { "vib", 20.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        VeskaroProcessor proc;
        proc.setCurrentProgram (0);
        for (const auto& [id, value] : row.before)
            proc.setParameterValue (id.toRawUTF8(), value);

        // Takes the expected values after the before settings, so a rule that reads the current
        // value is checked against the value it actually started from.
        auto expected = valuesOf (proc);
        for (const auto& [id, value] : row.changes)
            expected[id] = value;

        proc.applyIntent (juce::String::fromUTF8 (row.text));

        for (const auto& [id, value] : valuesOf (proc))
            EXPECT_NEAR (value, expected[id], 1e-5f * std::max (1.0f, std::abs (expected[id]))) << id;
        EXPECT_EQ (proc.getCurrentProgram(), 0);
    }
}

TEST (Intent, RepeatingATextRepeatsItsChanges)
{
    VeskaroProcessor proc;
    proc.applyIntent ("dark");
    proc.applyIntent ("dark");
    // Each call multiplies again: 700 x 0.4 x 0.4 = 112, so an intent is applied to the current
    // values rather than to the program's values.
    EXPECT_NEAR (proc.apvts.getRawParameterValue ("cutoff")->load(), 112.0f, 112.0f * 1e-5f);
}
