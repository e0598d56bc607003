/*
 * Checks that a state saved through the framework's VST 3 hosting restores the instrument's
 * values, program and bypass, and that foreign or damaged data leaves an instance's sound as it
 * was. The HostState fixture moves the sound away from a new instance's, saves the host state, and
 * keeps the instrument's own XML as the expected result. Tests restore that state, or copies
 * rebuilt by withInstrumentBlock and instrumentBlockWith, and compare XML with expectSameSound.
 * Bypass and parameter changes reach the host side asynchronously, so tests pump the message loop
 * or use waitFor before checking them.
 */
#include "HostSupport.h"

namespace
{
// The first 37 entries of getParameters are taken as the instrument's own, and expectSameSound
// requires exactly this many PARAM children in the expected XML.
constexpr int numOwnParameters = 37;

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

// Every own parameter, the program and the bypass moved away from where a new instance starts.
void setUnusualSound (juce::AudioPluginInstance& instance)
{
    // SetUp later asserts that this normalized value saves as program 7.
    host::parameterNamed (instance, "Program")->setValueNotifyingHost (7.0f / 19.0f);
    const auto& params = instance.getParameters();

    for (int i = 0; i < numOwnParameters; ++i)
    {
        // Choices go to another item exactly, so the host's value is the one the instrument keeps.
        const auto steps = params[i]->getNumSteps();
        // Parameters with at most five steps are treated as choices; the rest get spread
        // continuous values.
        const auto isChoice = steps <= 5;
        // Rounds the default to an item index and steps to the next one, wrapping: with 3 steps
        // and default 0.5, round(1.0) + 1 = 2, giving 2 / 2 = 1.0; with default 1.0, (2 + 1) % 3 =
        // 0, giving 0.
        const auto nextItem = (juce::roundToInt (params[i]->getDefaultValue() * (float) (steps - 1)) + 1) % steps;
        // For continuous parameters, (i * 7) % 37 + 1 over 39 stays within 1/39 to 37/39, so it
        // never reaches either end. Because 7 and 37 share no factor, each index gets a different
        // value: i = 5 gives 36/39.
        params[i]->setValueNotifyingHost (isChoice ? (float) nextItem / (float) (steps - 1) : (float) ((i * 7) % numOwnParameters + 1) / (numOwnParameters + 2));
    }

    host::parameterNamed (instance, "Bypass")->setValueNotifyingHost (1.0f);
}

bool isBypassed (juce::AudioPluginInstance& instance)
{
    return host::parameterNamed (instance, "Bypass")->getValue() >= 0.5f;
}

void expectSameSound (const juce::XmlElement& actual, const juce::XmlElement& expected)
{
    // The two fallbacks differ, so a program attribute missing on both sides fails instead of
    // matching.
    EXPECT_EQ (actual.getIntAttribute ("program", 99), expected.getIntAttribute ("program", 98));
    int compared = 0;

    for (auto* param : expected.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto value = param->getDoubleAttribute ("value");
        // The tolerance scales with magnitude but is never below 1e-5: a value of 3000 allows
        // 0.03. An id missing from actual yields NaN and fails.
        EXPECT_NEAR (host::savedValue (actual, id), value, 1e-5 * std::max (1.0, std::abs (value))) << id;
        ++compared;
    }

    // Guards against an expected state that lists too few parameters, which would let the loop
    // pass vacuously.
    EXPECT_EQ (compared, numOwnParameters);
}

// The host's state with the instrument's own block replaced, keeping the framework's private block behind it.
juce::MemoryBlock withInstrumentBlock (const juce::MemoryBlock& hostState, const juce::MemoryBlock& instrumentBlock)
{
    const auto bytes = host::componentState (hostState);

    // Magic, length, the text and its trailing zero.
    const auto ownSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4));
    auto replaced = instrumentBlock;
    replaced.append (juce::addBytesToPointer (bytes.getData(), ownSize), bytes.getSize() - ownSize);
    return host::withComponentState (hostState, replaced);
}

// The instrument's own block: magic, length, the UTF-8 text and a trailing zero.
juce::MemoryBlock instrumentBlockWith (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length excludes the trailing zero written below, matching the 9 that withInstrumentBlock
    // adds.
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// An instance with every value, the program and the bypass away from a new instance's, and what it saved.
class HostState : public ::testing::Test
{
protected:
    // The sound must be changed before saving, and expected is read from the same instance, so
    // both describe the unusual sound. A failed ASSERT here skips the test body.
    void SetUp() override
    {
        source = host::load();
        ASSERT_NE (source, nullptr);
        setUnusualSound (*source);
        saved = hostStateOf (*source);
        expected = host::instrumentState (*source);
        ASSERT_NE (expected, nullptr);
        ASSERT_EQ (expected->getIntAttribute ("program"), 7);
    }

    // Kept alive so tests can compare its parameters with a restored instance and restore into it
    // again.
    std::unique_ptr<juce::AudioPluginInstance> source;
    juce::MemoryBlock saved;
    std::unique_ptr<juce::XmlElement> expected;
};

TEST_F (HostState, RoundTripRestoresEveryValueTheProgramAndTheBypass)
{
    // A state saved by one instance restores in a new one.
    auto fresh = host::load();
    ASSERT_NE (fresh, nullptr);
    // A new instance starts unbypassed, so seeing the bypass set later proves it came from the
    // restore.
    ASSERT_FALSE (isBypassed (*fresh));
    restore (*fresh, saved);

    auto restored = host::instrumentState (*fresh);
    ASSERT_NE (restored, nullptr);
    expectSameSound (*restored, *expected);
    EXPECT_EQ (fresh->getCurrentProgram(), 7);
    EXPECT_TRUE (host::waitFor ([&]
                                { return isBypassed (*fresh); }));
    EXPECT_TRUE (host::waitFor ([&]
                                {
        // Compares the host-side normalized values of the own parameters, not the saved XML.
        for (int i = 0; i < numOwnParameters; ++i)
            if (std::abs (fresh->getParameters()[i]->getValue() - source->getParameters()[i]->getValue()) > 1e-5f)
                return false;
        return true; }));

    // The same instance, changed after saving, goes back to the saved sound.
    host::parameterNamed (*source, "Program")->setValueNotifyingHost (2.0f / 19.0f);
    host::parameterNamed (*source, "Bypass")->setValueNotifyingHost (0.0f);
    restore (*source, saved);
    expectSameSound (*host::instrumentState (*source), *expected);
    EXPECT_TRUE (host::waitFor ([&]
                                { return isBypassed (*source); }));
}

TEST_F (HostState, ProgramOutsideTheBankKeepsTheRestoredSound)
{
    auto xml = std::make_unique<juce::XmlElement> (*expected);
    // An out-of-range program written directly into the instrument's XML.
    xml->setAttribute ("program", 25);
    const auto state = withInstrumentBlock (saved, instrumentBlockWith (xml->toString (juce::XmlElement::TextFormat().singleLine())));

    // The client clamps the number into its program parameter; the last program must not replace the sound.
    auto fresh = host::load();
    ASSERT_NE (fresh, nullptr);
    restore (*fresh, state);
    // Gives any asynchronous program change time to arrive before the state is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    auto restored = host::instrumentState (*fresh);
    ASSERT_NE (restored, nullptr);
    // The restored state must report program -1 while each value matches the written XML.
    xml->setAttribute ("program", -1);
    expectSameSound (*restored, *xml);
}

TEST_F (HostState, ForeignOrBrokenDataChangesNothing)
{
    // The fixed seed makes the noise the same on every run.
    juce::Random random (52);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    auto truncatedOwn = instrumentBlockWith (expected->toString (juce::XmlElement::TextFormat().singleLine()));
    // Keeps the magic, the length and 32 bytes of text, without the rest of the text or its
    // closing zero.
    truncatedOwn.setSize (40);

    struct Row
    {
        const char* name;
        juce::MemoryBlock state;
    };
    const Row rows[] {
        { "empty", {} },
        { "noise", noise },
        { "host state cut short", juce::MemoryBlock (saved.getData(), saved.getSize() / 2) },
        { "noise in place of the instrument's block", withInstrumentBlock (saved, noise) },
        { "the instrument's block cut short", withInstrumentBlock (saved, truncatedOwn) },
        { "another root tag", withInstrumentBlock (saved, instrumentBlockWith (R"(<OTHER program="3"><PARAM id="cutoff" value="3000"/></OTHER>)")) },
        { "nested far too deep", withInstrumentBlock (saved, instrumentBlockWith ("<VESKARO>" + juce::String::repeatedString ("<a>", 60000) + "</VESKARO>")) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        restore (*source, row.state);
        // Lets any asynchronous change arrive, so that one caused by bad data would show below.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        auto after = host::instrumentState (*source);
        ASSERT_NE (after, nullptr);
        expectSameSound (*after, *expected);
        EXPECT_EQ (source->getCurrentProgram(), 7);
        EXPECT_TRUE (isBypassed (*source));
    }
}

// The framework's client appends a trailer to the instrument's data: a zero word, its private data (the
// bypass), their length and "JUCEPrivateData". A project file damaged there must not crash the host: the
// trailer counts as absent, the instrument's own data still restores and the bypass stays as it was.
TEST_F (HostState, DamagedTrailerCountsAsAbsent)
{
    const auto component = host::componentState (saved);
    const auto identifier = juce::String ("JUCEPrivateData");
    const auto size = component.getSize();
    // The 64-bit length sits just before the identifier: with size 2000 and a 15-character
    // identifier, it occupies bytes 1977 to 1984.
    const auto lengthAt = size - (size_t) identifier.length() - 8;
    // Same arithmetic as in withInstrumentBlock.
    const auto instrumentSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4));
    ASSERT_EQ (juce::String::fromUTF8 ((const char*) component.getData() + lengthAt + 8, identifier.length()), identifier);
    const auto privateSize = juce::ByteOrder::littleEndianInt64 (juce::addBytesToPointer (component.getData(), lengthAt));
    // Confirms the layout: instrument block, the 8-byte zero word, private data, 8-byte length,
    // identifier.
    ASSERT_EQ (instrumentSize + 8 + (size_t) privateSize + 8 + (size_t) identifier.length(), size);

    const auto withLength = [&] (juce::uint64 length)
    {
        auto bytes = component;
        // Stores the length little-endian on any platform, the order in which it was read.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        bytes.copyFrom (&littleEndian, (int) lengthAt, sizeof (littleEndian));
        return bytes;
    };
    const auto cutTo = [&] (size_t n)
    { return juce::MemoryBlock (component.getData(), n); };

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Only the intact trailer carries the saved bypass through.
        bool restoresBypass;
    };
    const Row rows[] {
        { "intact", component, true },
        { "length 0", withLength (0), false },
        { "length one short", withLength (privateSize - 1), false },
        { "length one long", withLength (privateSize + 1), false },
        { "length reaching into the instrument's data", withLength (size - 10), false },
        { "length beyond the data", withLength (size), false },
        { "length 2^32 - 1", withLength (0xffffffffu), false },
        { "length with bit 34 flipped", withLength (privateSize | (juce::uint64 { 1 } << 34)), false },
        { "length with its top bit set", withLength (privateSize | (juce::uint64 { 1 } << 63)), false },
        { "private data changed", [&]
          { auto bytes = component; bytes[(size_t) (lengthAt - 3)] ^= 0x40; return bytes; }(),
          false },
        { "cut in the identifier", cutTo (size - 1), false },
        { "cut in the length", cutTo (size - (size_t) identifier.length() - 3), false },
        { "cut in the private data", cutTo (lengthAt - 5), false },
        { "cut right after the instrument's data", cutTo (instrumentSize), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new instance per row starts unbypassed, so a false bypass afterwards shows the trailer
        // was ignored.
        auto fresh = host::load();
        ASSERT_NE (fresh, nullptr);
        restore (*fresh, host::withComponentState (saved, row.bytes));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        auto restored = host::instrumentState (*fresh);
        ASSERT_NE (restored, nullptr);
        // The instrument's own data must restore in full whatever happened to the trailer.
        expectSameSound (*restored, *expected);

        if (row.restoresBypass)
            EXPECT_TRUE (host::waitFor ([&]
                                        { return isBypassed (*fresh); }));
        else
            EXPECT_FALSE (isBypassed (*fresh));
    }
}
