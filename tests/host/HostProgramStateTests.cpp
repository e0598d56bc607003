#include "HostSupport.h"

namespace
{
constexpr int numOwnParameters = 37;
constexpr int acidChant = 11, crystalSoprano = 3;

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

void chooseProgram (juce::AudioPluginInstance& instance, int program)
{
    host::parameterNamed (instance, "Program")->setValueNotifyingHost ((float) program / 19.0f);
}

// Blocks of silence, then time for what the plug-in reports to reach the host's parameters.
void playAndSettle (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
    {
        instance.processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

std::vector<float> hostView (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;

    for (int i = 0; i < numOwnParameters; ++i)
        values.push_back (instance.getParameters()[i]->getValue());

    return values;
}

// What a host that keeps its own copy of the values does when it writes them back (as on saving a session).
void sendHostViewBack (juce::AudioPluginInstance& instance)
{
    for (int i = 0; i < numOwnParameters; ++i)
        instance.getParameters()[i]->setValueNotifyingHost (instance.getParameters()[i]->getValue());

    playAndSettle (instance);
}

juce::AudioBuffer<float> noteFrom (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> recording (2, 4096);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);

    for (int start = 0; start < recording.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (recording.getArrayOfWritePointers(), 2, start, 512);
        instance.processBlock (block, midi);
        midi.clear();
    }

    return recording;
}

void expectSavedSound (juce::AudioPluginInstance& instance, const juce::XmlElement& expected)
{
    auto state = host::instrumentState (instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("program", 99), expected.getIntAttribute ("program", 98));

    for (auto* param : expected.getChildWithTagNameIterator ("PARAM"))
    {
        const auto value = param->getDoubleAttribute ("value");
        EXPECT_NEAR (host::savedValue (*state, param->getStringAttribute ("id")), value, 1e-5 * std::max (1.0, std::abs (value)))
            << param->getStringAttribute ("id");
    }
}

void expectHostView (juce::AudioPluginInstance& instance, const std::vector<float>& expected)
{
    const auto view = hostView (instance);

    for (int i = 0; i < numOwnParameters; ++i)
        EXPECT_NEAR (view[(size_t) i], expected[(size_t) i], 1e-5f) << instance.getParameters()[i]->getName (100);
}

// The session its author saved after choosing "Acid Chant" and moving the cutoff.
juce::MemoryBlock editedSession()
{
    auto author = host::load();

    if (author == nullptr)
        return {};

    author->prepareToPlay (48000.0, 512);
    chooseProgram (*author, acidChant);
    playAndSettle (*author);
    host::setParameter (*author, "Cutoff", "6500");
    playAndSettle (*author);
    return hostStateOf (*author);
}

// A fresh instance that restores the session, after choosing "Acid Chant" first when asked to.
std::unique_ptr<juce::AudioPluginInstance> restoring (const juce::MemoryBlock& session, bool programBefore)
{
    auto instance = host::load();

    if (instance == nullptr)
        return nullptr;

    instance->prepareToPlay (48000.0, 512);

    if (programBefore)
        chooseProgram (*instance, acidChant);

    instance->setStateInformation (session.getData(), (int) session.getSize());
    return instance;
}
} // namespace

// A session saved after choosing "Acid Chant" and then moving its cutoff is reopened by a host that sends
// the program before the state. Whatever the order and whatever plays between, once the state is restored
// the host shows the restored values, keeps them when it writes its values back, and the instrument saves
// them.
TEST (HostProgramAndState, RestoredValuesWinOverAProgramChosenBefore)
{
    const auto session = editedSession();
    const auto edited = host::componentState (session);
    const auto expected = juce::AudioProcessor::getXmlFromBinary (edited.getData(), (int) edited.getSize());
    ASSERT_NE (expected, nullptr);
    ASSERT_NEAR (host::savedValue (*expected, "cutoff"), 6500.0, 1.0);
    ASSERT_EQ (expected->getIntAttribute ("program"), acidChant);

    // What a host shows once it has read the values back from a plug-in that restored the session.
    auto reference = host::load();
    ASSERT_NE (reference, nullptr);
    reference->setStateInformation (session.getData(), (int) session.getSize());
    const auto expectedView = hostView (*reference);

    struct Row
    {
        const char* name;
        bool programBefore, playBetween;
    };
    const Row rows[] {
        { "program, state", true, false },
        { "program, blocks, state", true, true },
        { "state alone", false, false },
        { "blocks, state", false, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto instance = host::load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);

        if (row.programBefore)
            chooseProgram (*instance, acidChant);

        if (row.playBetween)
            playAndSettle (*instance);

        instance->setStateInformation (session.getData(), (int) session.getSize());
        playAndSettle (*instance);
        expectSavedSound (*instance, *expected);
        expectHostView (*instance, expectedView);

        sendHostViewBack (*instance);
        expectSavedSound (*instance, *expected);
    }
}

// A program chosen after the restore, with or without one before it, replaces the restored sound.
TEST (HostProgramAndState, ProgramChosenAfterARestoreApplies)
{
    const auto session = editedSession();

    auto programmed = host::load();
    ASSERT_NE (programmed, nullptr);
    programmed->prepareToPlay (48000.0, 512);
    chooseProgram (*programmed, crystalSoprano);
    playAndSettle (*programmed);
    const auto expected = host::instrumentState (*programmed);
    ASSERT_EQ (expected->getIntAttribute ("program"), crystalSoprano);

    for (const bool programBefore : { false, true })
    {
        SCOPED_TRACE (programBefore ? "program, state, program" : "state, program");
        auto instance = restoring (session, programBefore);
        ASSERT_NE (instance, nullptr);
        chooseProgram (*instance, crystalSoprano);
        playAndSettle (*instance);
        expectSavedSound (*instance, *expected);
    }
}

// A parameter the host moves right after the restore, with or without a program before it, keeps the
// value it was given, in the host and in what the instrument saves.
TEST (HostProgramAndState, ParameterSetAfterARestoreKeepsItsValue)
{
    const auto session = editedSession();

    for (const bool programBefore : { false, true })
    {
        SCOPED_TRACE (programBefore ? "program, state, cutoff" : "state, cutoff");
        auto instance = restoring (session, programBefore);
        ASSERT_NE (instance, nullptr);
        host::setParameter (*instance, "Cutoff", "1200");
        playAndSettle (*instance);

        auto* cutoff = host::parameterNamed (*instance, "Cutoff");
        EXPECT_NEAR (cutoff->getValue(), cutoff->getValueForText ("1200"), 1e-5f);
        EXPECT_NEAR (host::savedValue (*host::instrumentState (*instance), "cutoff"), 1200.0, 1.0);
    }
}

// The sound a restored session plays is the one its author heard, not the program's.
TEST (HostProgramAndState, RestoredSessionPlaysTheRestoredSound)
{
    const auto session = editedSession();

    auto reopened = host::load();
    auto reference = host::load();
    ASSERT_NE (reopened, nullptr);
    ASSERT_NE (reference, nullptr);

    for (auto* instance : { reopened.get(), reference.get() })
        instance->prepareToPlay (48000.0, 512);

    chooseProgram (*reopened, acidChant);
    reopened->setStateInformation (session.getData(), (int) session.getSize());
    playAndSettle (*reopened);

    // The reference is built by hand: the program, then the cutoff as the author set it.
    chooseProgram (*reference, acidChant);
    playAndSettle (*reference);
    host::setParameter (*reference, "Cutoff", "6500");
    playAndSettle (*reference);

    const auto played = noteFrom (*reopened);
    const auto expected = noteFrom (*reference);
    ASSERT_GT (expected.getMagnitude (0, 4096), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; i += 64)
            ASSERT_NEAR (played.getSample (ch, i), expected.getSample (ch, i), 1e-5f) << "channel " << ch << " sample " << i;
}

// After a state without a factory program (as after loading a preset file) the instrument keeps -1 for
// itself, but what the host sees of its "Program" parameter stays within 0..1.
TEST (HostProgramAndState, ProgramParameterStaysWithinRangeAfterAStateWithoutProgram)
{
    auto author = host::load();
    ASSERT_NE (author, nullptr);
    chooseProgram (*author, acidChant);
    playAndSettle (*author);

    auto xml = host::instrumentState (*author);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("program", -1);
    juce::MemoryBlock instrumentBlock;
    juce::AudioProcessor::copyXmlToBinary (*xml, instrumentBlock);
    const auto session = host::withComponentState (hostStateOf (*author), instrumentBlock);

    for (const bool programBefore : { false, true })
    {
        SCOPED_TRACE (programBefore ? "after a program" : "fresh");
        auto instance = host::load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);

        if (programBefore)
        {
            chooseProgram (*instance, crystalSoprano);
            playAndSettle (*instance);
        }

        instance->setStateInformation (session.getData(), (int) session.getSize());
        playAndSettle (*instance);

        const auto program = host::parameterNamed (*instance, "Program")->getValue();
        EXPECT_GE (program, 0.0f);
        EXPECT_LE (program, 1.0f);
        EXPECT_EQ (host::instrumentState (*instance)->getIntAttribute ("program", 99), -1);
        EXPECT_NEAR (host::savedValue (*host::instrumentState (*instance), "cutoff"), 400.0, 1e-3);
    }
}
