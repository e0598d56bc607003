/*
 * Loads the plug-in through the host helpers and checks what a host sees of it: its description
 * and channel layout, its parameters with their ranges, defaults and saved values, its twenty
 * programs chosen through the "Program" parameter, and its output and MIDI for blocks without and
 * with notes. Each test loads its own instance with host::load, so no state carries from one test
 * to the next. The ownParameters table lists, in the plug-in's own parameter order, what each of
 * the first 37 parameters should show and save.
 */
#include "HostSupport.h"

namespace
{
// id is the key looked up in the saved state through host::savedValue, name is what the host
// shows, and the three numbers are in the parameter's plain units, not normalised.
struct OwnParameter
{
    const char* id;
    const char* name;
    double minimum, maximum, defaultValue;
};

// Row i is compared with parameter i, so the rows must stay in the plug-in's order: a row added or
// moved shifts every check after it, including the spot checks by index such as 12 for "Cutoff"
// and 32 for "Delay sync".
const OwnParameter ownParameters[] {
    { "vowel", "Vowel", 0, 1, 0.75 },
    { "size", "Head size", -1, 1, 0 },
    { "bend", "Pad pitch", -5, 5, 0 },
    { "vib", "Vibrato", 0, 100, 15 },
    { "vibrate", "Vib rate", 0.1, 10, 5 },
    { "wobble", "Vowel wobble", 0, 600, 0 },
    { "wave", "Body wave", 0, 2, 2 },
    { "sub", "Sub", 0, 1, 0.6 },
    { "fm", "FM", 0, 1, 0 },
    { "detune", "Detune", -50, 50, 0 },
    { "sync", "Sync ratio", 1, 8, 2 },
    { "filt", "Filter", 0, 2, 0 },
    { "cutoff", "Cutoff", 40, 16000, 700 },
    { "reso", "Resonance", 0, 1, 0.15 },
    { "fenv", "Filter env", 0, 7200, 300 },
    { "keytrk", "Key track", 0, 1, 0.3 },
    { "breath", "Breath", 0, 1, 0.15 },
    { "bdec", "Breath decay", 0.02, 0.6, 0.12 },
    { "struct", "Structure", 0, 3, 0 },
    { "bal", "Voice<>Body", 0, 1, 0.35 },
    { "a", "Attack", 0.002, 5, 0.4 },
    { "d", "Decay", 0.02, 5, 0.5 },
    { "s", "Sustain", 0, 1, 0.8 },
    { "r", "Release", 0.02, 8, 1.2 },
    { "fdec", "Filter decay", 0.02, 5, 0.5 },
    { "fsus", "Filter sustain", 0, 1, 0.2 },
    { "mode", "Mode", 0, 1, 0 },
    { "glide", "Glide", 0, 2, 0 },
    { "chorus", "Chorus", 0, 1, 0.3 },
    { "delay", "Delay", 0, 1, 0 },
    { "dtime", "Delay time", 0.05, 1, 0.375 },
    { "dfb", "Feedback", 0, 0.9, 0.4 },
    { "dsync", "Delay sync", 0, 4, 0 },
    { "reverb", "Reverb", 0, 1, 0.6 },
    { "rsize", "Reverb size", 0, 1, 0.6 },
    { "master", "Master", 0, 1, 0.4 },
    { "ribrange", "Ribbon range", 1, 24, 12 },
};

} // namespace

TEST (Host, DescribesAStereoInstrumentWithMidi)
{
    ASSERT_TRUE (host::bundle().isDirectory()) << host::bundle().getFullPathName();
    const auto desc = host::describe();
    EXPECT_EQ (desc.name, "VESKARO 52");
    EXPECT_EQ (desc.manufacturerName, "Dorvane");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_EQ (desc.version, "1.0.0");
    EXPECT_TRUE (desc.category.contains ("Instrument")) << desc.category;
    EXPECT_TRUE (desc.category.contains ("Synth")) << desc.category;
    EXPECT_TRUE (desc.isInstrument);
    EXPECT_EQ (desc.numInputChannels, 0);
    EXPECT_EQ (desc.numOutputChannels, 2);

    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
}

TEST (Host, SeesTheParametersThenBypassProgramAndMidiControllers)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();
    // The 37 own parameters come first, then "Bypass" at 37 and "Program" at 38, then 2080 more
    // that are only checked by their name prefix below.
    ASSERT_EQ (params.size(), 37 + 2 + 2080);

    auto state = host::instrumentState (*instance);
    ASSERT_NE (state, nullptr);

    for (int i = 0; i < 37; ++i)
    {
        const auto& own = ownParameters[i];
        SCOPED_TRACE (own.name);
        auto* param = params[i];
        EXPECT_EQ (param->getName (100), own.name);
        EXPECT_TRUE (param->isAutomatable());
        // A freshly loaded instance must sit at its defaults, so the value the host reads equals
        // the default it reports.
        EXPECT_EQ (param->getValue(), param->getDefaultValue());

        // Choices show their item texts, so the range is checked on the numbers only.
        if (param->getNumSteps() > 5)
        {
            // getText at the normalised ends 0 and 1, read back as a number, gives the plain
            // range, e.g. 40 and 16000 for "Cutoff".
            EXPECT_NEAR (param->getText (0.0f, 100).getDoubleValue(), own.minimum, 1e-6);
            EXPECT_NEAR (param->getText (1.0f, 100).getDoubleValue(), own.maximum, 1e-6);
        }
        // The tolerance grows with the default: 1e-5 for defaults up to 1, 7e-3 for the 700 of
        // "Cutoff".
        EXPECT_NEAR (host::savedValue (*state, own.id), own.defaultValue, 1e-5 * std::max (1.0, own.defaultValue));
    }

    // Spot checks of what the host shows: units, steps of the choices, normalised defaults.
    EXPECT_EQ (params[12]->getLabel(), " Hz");
    EXPECT_EQ (params[1]->getLabel(), " oct");
    EXPECT_EQ (params[6]->getNumSteps(), 3);
    EXPECT_EQ (params[32]->getNumSteps(), 5);
    EXPECT_FLOAT_EQ (params[0]->getDefaultValue(), 0.75f);
    EXPECT_FLOAT_EQ (params[6]->getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (params[20]->getDefaultValue(), 0.5f);
    // A linear map of 700 Hz over 40..16000 would give about 0.041, so this checks that the
    // normalised range is not linear.
    EXPECT_NEAR (params[12]->getDefaultValue(), 0.4559f, 1e-3f);
    EXPECT_EQ (params[6]->getCurrentValueAsText(), "Triangle");
    EXPECT_EQ (params[32]->getText (1.0f, 100), "1/16");

    EXPECT_EQ (params[37]->getName (100), "Bypass");
    EXPECT_EQ (params[38]->getName (100), "Program");
    EXPECT_EQ (params[38]->getNumSteps(), 20);
    // Every parameter from 39 to the end must be one of the MIDI controller entries.
    for (int i = 39; i < params.size(); ++i)
        ASSERT_TRUE (params[i]->getName (100).startsWith ("MIDI CC ")) << i << " " << params[i]->getName (100);
}

TEST (Host, ListsTheTwentyProgramsAndSelectsThemThroughTheProgramParameter)
{
    const char* names[] { "Evening Monk", "Abbey Choir", "Deep Bass Voice", "Crystal Soprano", "Desert Voice", "Hymn", "Voice Bell", "Tibetan Gong", "Chimes", "Singing Bowl", "Liturgical Robot", "Acid Chant", "Retro Vocoder", "Sacred Laser", "Talking Bass", "Ghost Breath", "Tibetan Mist", "Wind in the Temple", "Dawn Pad", "Murmur" };
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (instance->getProgramName (i), names[i]);

    auto* program = host::parameterNamed (*instance, "Program");
    ASSERT_NE (program, nullptr);

    // "Tibetan Gong": "fm" 0.6 and "struct" RING, everything it does not list back at its default.
    instance->getParameters()[2]->setValueNotifyingHost (0.9f);
    // "Program" has 20 steps, so program p is the normalised value p / 19; 7 / 19 selects index 7,
    // "Tibetan Gong". "Pad pitch" was moved to 0.9 just before, so the 0.0 saved for "bend" shows
    // the program put it back.
    program->setValueNotifyingHost (7.0f / 19.0f);
    EXPECT_EQ (instance->getCurrentProgram(), 7);

    auto state = host::instrumentState (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("program"), 7);
    EXPECT_NEAR (host::savedValue (*state, "fm"), 0.6, 1e-6);
    EXPECT_EQ (host::savedValue (*state, "struct"), 1.0);
    EXPECT_NEAR (host::savedValue (*state, "detune"), 12.0, 1e-5);
    EXPECT_EQ (host::savedValue (*state, "bend"), 0.0);
    EXPECT_NEAR (host::savedValue (*state, "master"), 0.31, 1e-6);
}

TEST (Host, SilentBlockAndMidiThrough)
{
    // The same rate and block size are passed to prepareToPlay below.
    auto instance = host::load (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 4; ++block)
    {
        // Clearing the buffer and then planting a 1.0 at sample 10 in each of the four blocks
        // shows that the instrument writes its output rather than adding to what is already there.
        buffer.applyGain (0.0f);
        buffer.setSample (0, 10, 1.0f); // the instrument must overwrite what the host leaves in the buffer
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << block << " " << ch << " " << i;
    }

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 17);
    midi.addEvent (juce::MidiMessage::noteOff (3, 64, (juce::uint8) 0), 200);
    // The buffer is reused from the silent blocks. After processBlock, the same MidiBuffer must
    // still hold both events with their sample positions, notes and channels, so the instrument
    // passes incoming MIDI through unchanged.
    instance->processBlock (buffer, midi);

    std::vector<std::pair<int, juce::MidiMessage>> out;
    for (const auto meta : midi)
        out.emplace_back (meta.samplePosition, meta.getMessage());

    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].first, 17);
    EXPECT_TRUE (out[0].second.isNoteOn());
    EXPECT_EQ (out[0].second.getNoteNumber(), 60);
    EXPECT_EQ (out[0].second.getChannel(), 1);
    EXPECT_EQ (out[1].first, 200);
    EXPECT_TRUE (out[1].second.isNoteOff());
    EXPECT_EQ (out[1].second.getNoteNumber(), 64);
    EXPECT_EQ (out[1].second.getChannel(), 3);
    // Pairs the prepareToPlay above before the instance is destroyed.
    instance->releaseResources();
}
