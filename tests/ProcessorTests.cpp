/*
 * Checks VeskaroProcessor's fixed plugin answers, bus layout rules, parameter table and factory
 * program bank through its public interface. plainValue reads a parameter in its own units, and
 * allAtDefaultsExcept compares every parameter's normalised value with its default, skipping the
 * listed IDs. The program tests select programs with setCurrentProgram and confirm that each one
 * sets exactly its listed values and returns the rest to their defaults. They also confirm that
 * indices outside the bank are ignored. setParameterValue must clamp to each range, round choices
 * to whole steps and ignore IDs it does not know.
 */
#include "FactoryPresets.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

namespace
{
float plainValue (VeskaroProcessor& proc, const char* id)
{
    return proc.apvts.getRawParameterValue (id)->load();
}

bool allAtDefaultsExcept (VeskaroProcessor& proc, const std::set<juce::String>& except)
{
    for (auto* param : proc.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);

        // The comparison is in normalised 0 to 1 units, so the 1e-6 tolerance means the same for
        // every range.
        if (except.count (ranged->getParameterID()) == 0 && std::abs (ranged->getValue() - ranged->getDefaultValue()) > 1e-6f)
            return false;
    }
    return true;
}
} // namespace

TEST (Processor, FixedAnswers)
{
    VeskaroProcessor proc;
    EXPECT_EQ (proc.getName(), "VESKARO 52");
    EXPECT_EQ (proc.getTailLengthSeconds(), 6.0);
    EXPECT_TRUE (proc.acceptsMidi());
    EXPECT_FALSE (proc.producesMidi());
    EXPECT_TRUE (proc.hasEditor());
    EXPECT_EQ (proc.getNumPrograms(), 20);
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    EXPECT_EQ (proc.getProgramName (0), "Evening Monk");
    EXPECT_EQ (proc.getProgramName (19), "Murmur");
    // Indices outside 0 to 19 give an empty name.
    EXPECT_EQ (proc.getProgramName (20), "");
    EXPECT_EQ (proc.getProgramName (-1), "");
    EXPECT_EQ (proc.getTotalNumInputChannels(), 0);
    EXPECT_EQ (proc.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (proc.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, NewInstanceHasLayoutDefaultsAndZeroPerformanceValues)
{
    VeskaroProcessor proc;
    EXPECT_TRUE (allAtDefaultsExcept (proc, {}));
    EXPECT_FLOAT_EQ (plainValue (proc, "master"), 0.4f);
    EXPECT_EQ (proc.wheelBend.load(), 0.0f);
    EXPECT_EQ (proc.wheelMod.load(), 0.0f);
    EXPECT_EQ (proc.ribbonPos.load(), 0.0f);
}

TEST (Processor, ChangeProgramNameAndReleaseResourcesChangeNothing)
{
    VeskaroProcessor proc;
    proc.setCurrentProgram (7);
    proc.changeProgramName (7, "Renamed");
    proc.releaseResources();
    // The name stays as the bank has it despite the rename, and program 7's FM value of 0.6 stays
    // in place after releaseResources.
    EXPECT_EQ (proc.getProgramName (7), "Tibetan Gong");
    EXPECT_EQ (proc.getCurrentProgram(), 7);
    EXPECT_FLOAT_EQ (plainValue (proc, "fm"), 0.6f);
}

TEST (Processor, AcceptsOnlyAStereoMainOutput)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        juce::Array<Set> inputs, outputs;
        bool supported;
    };
    // Only the output decides: a stereo main output passes, every other output set fails, and
    // either kind of input bus is accepted.
    const Row rows[] {
        { "stereo out", {}, { Set::stereo() }, true },
        { "mono out", {}, { Set::mono() }, false },
        { "5.1 out", {}, { Set::create5point1() }, false },
        { "quad out", {}, { Set::quadraphonic() }, false },
        { "no output bus", {}, {}, false },
        { "disabled output", {}, { Set::disabled() }, false },
        { "stereo out with a stereo input", { Set::stereo() }, { Set::stereo() }, true },
        { "stereo out with a mono input", { Set::mono() }, { Set::stereo() }, true },
    };

    VeskaroProcessor proc;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = row.inputs;
        layout.outputBuses = row.outputs;
        EXPECT_EQ (proc.isBusesLayoutSupported (layout), row.supported) << row.name;
    }
}

TEST (Parameters, MatchTheTableInOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue, skewCentre;
        const char* label;
        juce::StringArray choices;
    };
    // Rows follow the processor's parameter order; a skew centre of 0 means linear, and only
    // choice rows list options.
    const Row rows[] {
        { "vowel", "Vowel", 0, 1, 0.75f, 0, "", {} },
        { "size", "Head size", -1, 1, 0, 0, " oct", {} },
        { "bend", "Pad pitch", -5, 5, 0, 0, " st", {} },
        { "vib", "Vibrato", 0, 100, 15, 0, " ct", {} },
        { "vibrate", "Vib rate", 0.1f, 10, 5, 3, " Hz", {} },
        { "wobble", "Vowel wobble", 0, 600, 0, 0, " ct", {} },
        { "wave", "Body wave", 0, 2, 2, 0, "", { "Saw", "Square", "Triangle" } },
        { "sub", "Sub", 0, 1, 0.6f, 0, "", {} },
        { "fm", "FM", 0, 1, 0, 0, "", {} },
        { "detune", "Detune", -50, 50, 0, 0, " ct", {} },
        { "sync", "Sync ratio", 1, 8, 2, 0, "", {} },
        { "filt", "Filter", 0, 2, 0, 0, "", { "LP24", "LP12", "303" } },
        { "cutoff", "Cutoff", 40, 16000, 700, 1000, " Hz", {} },
        { "reso", "Resonance", 0, 1, 0.15f, 0, "", {} },
        { "fenv", "Filter env", 0, 7200, 300, 0, " ct", {} },
        { "keytrk", "Key track", 0, 1, 0.3f, 0, "", {} },
        { "breath", "Breath", 0, 1, 0.15f, 0, "", {} },
        { "bdec", "Breath decay", 0.02f, 0.6f, 0.12f, 0.15f, " s", {} },
        { "struct", "Structure", 0, 3, 0, 0, "", { "MIX", "RING", "FORM", "SYNC" } },
        { "bal", "Voice<>Body", 0, 1, 0.35f, 0, "", {} },
        { "a", "Attack", 0.002f, 5, 0.4f, 0.4f, " s", {} },
        { "d", "Decay", 0.02f, 5, 0.5f, 0.5f, " s", {} },
        { "s", "Sustain", 0, 1, 0.8f, 0, "", {} },
        { "r", "Release", 0.02f, 8, 1.2f, 0.8f, " s", {} },
        { "fdec", "Filter decay", 0.02f, 5, 0.5f, 0.5f, " s", {} },
        { "fsus", "Filter sustain", 0, 1, 0.2f, 0, "", {} },
        { "mode", "Mode", 0, 1, 0, 0, "", { "Poly", "Mono" } },
        { "glide", "Glide", 0, 2, 0, 0.3f, " s", {} },
        { "chorus", "Chorus", 0, 1, 0.3f, 0, "", {} },
        { "delay", "Delay", 0, 1, 0, 0, "", {} },
        { "dtime", "Delay time", 0.05f, 1, 0.375f, 0.3f, " s", {} },
        { "dfb", "Feedback", 0, 0.9f, 0.4f, 0, "", {} },
        { "dsync", "Delay sync", 0, 4, 0, 0, "", { "Free", "1/4", "1/8", "1/8.", "1/16" } },
        { "reverb", "Reverb", 0, 1, 0.6f, 0, "", {} },
        { "rsize", "Reverb size", 0, 1, 0.6f, 0, "", {} },
        { "master", "Master", 0, 1, 0.4f, 0, "", {} },
        { "ribrange", "Ribbon range", 1, 24, 12, 0, " st", {} },
    };

    VeskaroProcessor proc;
    const auto& params = proc.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (rows));
    // parameterIds is a separate list that must agree with the processor's parameters in size and,
    // checked below, in order.
    ASSERT_EQ (parameterIds.size(), std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (param, nullptr);
        EXPECT_STREQ (parameterIds[i], row.id);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getLabel(), row.label);
        EXPECT_EQ (param->getVersionHint(), 1);

        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        // A skew centre puts the centre at the middle of the normalised range.
        const auto proportion = (row.defaultValue - row.minimum) / (row.maximum - row.minimum);
        // The skew is ln 0.5 / ln of the centre's proportion. For cutoff, (1000 - 40) / 15960 ≈
        // 0.0602 gives a skew of about 0.247, so its default of 700 normalises to 0.0414^0.247 ≈
        // 0.456.
        const auto skew = row.skewCentre > 0 ? std::log (0.5) / std::log ((row.skewCentre - row.minimum) / (row.maximum - row.minimum)) : 1.0;
        EXPECT_NEAR (param->getDefaultValue(), std::pow (proportion, skew), 1e-5);
        EXPECT_NEAR (range.skew, skew, 1e-5);
        // The tolerance grows with the value's size, so that 700 Hz and 0.15 are held to the same
        // relative precision.
        EXPECT_NEAR (proc.apvts.getRawParameterValue (row.id)->load(), row.defaultValue, 1e-5f * std::max (1.0f, std::abs (row.defaultValue)));

        // Choices must step in whole units, while float parameters must be continuous with
        // interval 0.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            EXPECT_EQ (choice->choices, row.choices);
            EXPECT_EQ (range.interval, 1.0f);
        }
        else
        {
            EXPECT_TRUE (row.choices.isEmpty());
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (param), nullptr);
            EXPECT_EQ (range.interval, 0.0f);
        }
    }
}

TEST (Programs, BankHasTwentyInFourContiguousCategories)
{
    const auto& bank = factoryPresets();
    ASSERT_EQ (bank.size(), 20u);

    const char* expected[] { "Chant", "Chant", "Chant", "Chant", "Chant", "Chant", "Bells & Metal", "Bells & Metal", "Bells & Metal", "Bells & Metal", "Robot & Acid", "Robot & Acid", "Robot & Acid", "Robot & Acid", "Robot & Acid", "Breath & Pads", "Breath & Pads", "Breath & Pads", "Breath & Pads", "Breath & Pads" };
    // The number of parameter values each program lists, in bank order.
    const size_t pairCounts[] { 1, 11, 9, 13, 13, 13, 16, 17, 18, 15, 13, 21, 15, 20, 23, 12, 12, 14, 20, 14 };

    VeskaroProcessor proc;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (bank[i].name);
        EXPECT_STREQ (bank[i].category, expected[i]);
        EXPECT_EQ (bank[i].values.size(), pairCounts[i]);
        // factoryPresets must return the same bank object on every call.
        EXPECT_EQ (&factoryPresets(), &bank);

        std::set<juce::String> seen;
        for (const auto& [id, value] : bank[i].values)
        {
            auto* param = proc.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            const auto& range = param->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            EXPECT_TRUE (seen.insert (id).second) << id << " listed twice";
            // These IDs appear in no program, so selecting a program always resets them to their
            // defaults.
            for (auto* never : { "bend", "keytrk", "dtime", "dfb", "ribrange" })
                EXPECT_STRNE (id, never);
        }
    }
}

TEST (Programs, SelectionAppliesTheProgramOverTheDefaults)
{
    VeskaroProcessor proc;
    // Values set before a selection must not survive it, even for parameters that no program
    // lists.
    proc.setParameterValue ("bend", 3.0f);
    proc.setParameterValue ("ribrange", 20.0f);
    proc.setParameterValue ("keytrk", 0.9f);

    proc.setCurrentProgram (0);
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    // Program 0 changes only master, to 0.372.
    EXPECT_TRUE (allAtDefaultsExcept (proc, { "master" }));
    EXPECT_FLOAT_EQ (plainValue (proc, "master"), 0.372f);

    proc.setCurrentProgram (14);
    EXPECT_EQ (plainValue (proc, "mode"), 1.0f);
    EXPECT_FLOAT_EQ (plainValue (proc, "glide"), 0.08f);

    // Program 11 does not list mode or glide, so selecting it after program 14 must return both to
    // their defaults.
    proc.setCurrentProgram (11);
    EXPECT_EQ (proc.getCurrentProgram(), 11);
    EXPECT_EQ (plainValue (proc, "mode"), 0.0f);
    EXPECT_EQ (plainValue (proc, "glide"), 0.0f);
    EXPECT_EQ (plainValue (proc, "filt"), 2.0f);
    EXPECT_NEAR (plainValue (proc, "cutoff"), 400.0f, 400.0f * 1e-5f);
    EXPECT_FLOAT_EQ (plainValue (proc, "reso"), 0.75f);

    // Every program lists exactly its own values; the rest sit at the defaults.
    for (int i = 0; i < proc.getNumPrograms(); ++i)
    {
        // bend is moved off its default before each selection to show that every program resets
        // it.
        proc.setParameterValue ("bend", -4.0f);
        proc.setCurrentProgram (i);
        std::set<juce::String> listed;
        for (const auto& [id, value] : factoryPresets()[(size_t) i].values)
        {
            listed.insert (id);
            EXPECT_NEAR (plainValue (proc, id), value, 1e-5f * std::max (1.0f, std::abs (value))) << i << " " << id;
        }
        EXPECT_TRUE (allAtDefaultsExcept (proc, listed)) << i;
        EXPECT_EQ (plainValue (proc, "bend"), 0.0f);
        EXPECT_EQ (plainValue (proc, "ribrange"), 12.0f);
    }
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    VeskaroProcessor proc;
    proc.setCurrentProgram (5);
    proc.setParameterValue ("cutoff", 1234.0f);

    // The minimum int checks the negative extreme: program 5 stays current, with its reverb size
    // of 0.9 and the manual cutoff of 1234 unchanged.
    for (int index : { -1, 20, 1000, std::numeric_limits<int>::min() })
    {
        proc.setCurrentProgram (index);
        EXPECT_EQ (proc.getCurrentProgram(), 5);
        EXPECT_NEAR (plainValue (proc, "cutoff"), 1234.0f, 0.05f);
        EXPECT_FLOAT_EQ (plainValue (proc, "rsize"), 0.9f);
    }
}

TEST (Programs, SetParameterValueClampsSnapsAndIgnoresUnknownIds)
{
    struct Row
    {
        const char* id;
        float value, expected;
    };
    // wave 1.4 and 1.6 round to the nearest choice, while ribrange keeps 12.7 because it is a
    // float parameter with no step.
    const Row rows[] {
        { "cutoff", 20000.0f, 16000.0f },
        { "cutoff", 1.0f, 40.0f },
        { "wave", 1.4f, 1.0f },
        { "wave", 1.6f, 2.0f },
        { "dsync", 9.0f, 4.0f },
        { "dfb", 1.0f, 0.9f },
        { "bend", -7.0f, -5.0f },
        { "ribrange", 12.7f, 12.7f },
        { "vowel", 0.3f, 0.3f },
    };

    for (const auto& row : rows)
    {
        // A fresh processor for each row keeps one clamped value from affecting the next row.
        VeskaroProcessor proc;
        proc.setParameterValue (row.id, row.value);
        EXPECT_NEAR (plainValue (proc, row.id), row.expected, 1e-5f * std::max (1.0f, row.expected)) << row.id << " " << row.value;
    }

    VeskaroProcessor proc;
    proc.setParameterValue ("nonsense", 1.0f);
    proc.setParameterValue ("", 1.0f);
    // IDs match case-sensitively, so CUTOFF counts as unknown and, like the empty ID, changes
    // nothing.
    proc.setParameterValue ("CUTOFF", 100.0f);
    EXPECT_TRUE (allAtDefaultsExcept (proc, {}));
}
