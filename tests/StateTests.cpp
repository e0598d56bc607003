/*
 * Tests the host-state and preset-file paths of VeskaroProcessor. getStateInformation writes a
 * header, a length, the XML as UTF-8 and a trailing zero. setStateInformation must leave the
 * processor unchanged on malformed framing or documents, and otherwise apply the listed
 * parameters, sanitised, plus the program number. savePresetFile and loadPresetFile follow the
 * same rules through text files, but set the program to -1. The helpers build blocks by hand, so
 * header, length and text can each be varied, and most tests start from setUnusualSound so a
 * refusal can be told apart from a reset or a program load.
 */
#include "FrameworkAssertions.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
using Values = std::array<float, numParameters>;

// Reads each raw atom in parameterIds order into a fixed array. Two sets of values then compare
// with operator==, and single entries can be set by index (8 is fm, 12 cutoff, 13 reso, as
// asserted where used).
Values valuesOf (VeskaroProcessor& proc)
{
    Values values {};
    for (size_t i = 0; i < parameterIds.size(); ++i)
        values[i] = proc.apvts.getRawParameterValue (parameterIds[i])->load();
    return values;
}

float plainValue (VeskaroProcessor& proc, const char* id)
{
    return proc.apvts.getRawParameterValue (id)->load();
}

// Uses the same conversion as the snapshot tests: the normalised default mapped back into the
// plain range.
float defaultOf (VeskaroProcessor& proc, const char* id)
{
    auto* param = proc.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// A sound away from the defaults and from every program, so a reset or a program shows.
void setUnusualSound (VeskaroProcessor& proc)
{
    // Program 5 is loaded first and four parameters are then moved away from it. Later tests still
    // read program 5 afterwards, so these setParameterValue calls leave the program number as it
    // was.
    proc.setCurrentProgram (5);
    proc.setParameterValue ("cutoff", 1234.0f);
    proc.setParameterValue ("wave", 1.0f);
    proc.setParameterValue ("ribrange", 3.5f);
    proc.setParameterValue ("bend", -2.0f);
}

juce::MemoryBlock stateOf (VeskaroProcessor& proc)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> stateXmlOf (VeskaroProcessor& proc)
{
    const auto block = stateOf (proc);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Lays out the frame that stateOf produces: a 4-byte magic written little-endian by writeInt, a
// 32-bit length, the text and one zero byte. By default the length is the text size without the
// trailing zero. magic and length can be overridden to build wrong headers.
juce::MemoryBlock blockWithBytes (const std::string& utf8, juce::uint32 magic = 0x21324356, std::optional<juce::int32> length = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (length.value_or ((juce::int32) utf8.size()));
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Goes through toStdString, which yields UTF-8, so only blockWithBytes can carry byte sequences
// that are not valid UTF-8.
juce::MemoryBlock blockWith (const juce::String& xmlText, juce::uint32 magic = 0x21324356, std::optional<juce::int32> length = std::nullopt)
{
    return blockWithBytes (xmlText.toStdString(), magic, length);
}

void restore (VeskaroProcessor& proc, const juce::MemoryBlock& block)
{
    proc.setStateInformation (block.getData(), (int) block.getSize());
}

// Names only program 2, cutoff and reso. It is used to show that the other parameters keep their
// values.
const char* partialState = R"(<VESKARO program="2"><PARAM id="cutoff" value="2500"/><PARAM id="reso" value="0.5"/></VESKARO>)";

// Every parameter of a saved state has one child with a value equal to the parameter's own.
void expectCompleteState (VeskaroProcessor& proc, const juce::XmlElement& xml)
{
    for (const auto* id : parameterIds)
    {
        auto* child = xml.getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), plainValue (proc, id)) << id;
    }
}

// The tolerance scales with magnitude, because values through skewed ranges need not come back bit
// for bit. At 16000, for example, it is 0.16.
void expectNear (const Values& actual, const Values& expected)
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-5f * std::max (1.0f, std::abs (expected[i]))) << parameterIds[i];
}
} // namespace

TEST (HostState, BlockHoldsMagicLengthXmlAndATrailingZero)
{
    VeskaroProcessor proc;
    setUnusualSound (proc);
    const auto block = stateOf (proc);
    const auto* bytes = static_cast<const char*> (block.getData());

    // More than 9 bytes means at least one byte of text beyond the 8-byte header and the trailing
    // zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The stored length counts only the text: the total size minus 4 bytes of magic, 4 of length
    // and 1 zero byte.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // Host state carries no line breaks, whereas the preset-file test shows that saved files use
    // CRLF.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VESKARO");
    EXPECT_EQ (xml->getIntAttribute ("program", 99), 5);
    // A state that never loaded unknown content has exactly one child per parameter.
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
    expectCompleteState (proc, *xml);
}

TEST (HostState, RoundTripRestoresEveryValueAndTheProgram)
{
    VeskaroProcessor source;
    setUnusualSound (source);
    const auto block = stateOf (source);

    // Restoring into a brand-new instance must reproduce program 5 and the saved values,
    // regardless of the new instance's own defaults.
    VeskaroProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (fresh.getCurrentProgram(), 5);
    expectNear (valuesOf (fresh), valuesOf (source));

    // The same instance, changed after saving, returns to the saved sound.
    source.setCurrentProgram (12);
    source.setParameterValue ("ribrange", 20.0f);
    restore (source, block);
    EXPECT_EQ (source.getCurrentProgram(), 5);
    expectNear (valuesOf (source), valuesOf (fresh));
}

TEST (HostState, DataOfAnotherKindChangesNothing)
{
    // Program 9 and a cutoff of 3000 mark an applied block. A refused block must leave program 5
    // and every value from setUnusualSound in place.
    const juce::String valid = R"(<?xml version="1.0"?><VESKARO program="9"><PARAM id="cutoff" value="3000"/></VESKARO>)";
    const auto validBlock = blockWith (valid);
    // Copies only the first size bytes of the valid block, producing blocks cut off before or
    // inside the header.
    const auto truncated = [&validBlock] (size_t size)
    { return juce::MemoryBlock (validBlock.getData(), size); };

    struct Row
    {
        const char* name;
        juce::MemoryBlock block;
        bool applies;
        // The framework asserts that text is valid UTF-8 before the instrument refuses it.
        bool frameworkAsserts = false;
    };
    // Refused rows cover framing (size, magic, zero or negative length), documents without a
    // VESKARO root, deep or looping structures, entities, invalid UTF-8 and oversize text. The
    // accepted rows pin the edges. Thirty-one nested elements inside the root apply while
    // thirty-two are refused, and the root tag matches in any letter case but not with extra
    // characters. A length larger than the data still applies.
    const Row rows[] {
        { "empty", {}, false },
        { "magic only", truncated (4), false },
        { "header without text", truncated (8), false },
        { "wrong magic", blockWith (valid, 0x21324357), false },
        { "length zero", blockWith (valid, 0x21324356, 0), false },
        { "negative length", blockWith (valid, 0x21324356, -5), false },
        { "not XML", blockWith ("just some words"), false },
        { "broken XML", blockWith ("<VESKARO program=\"9\"><PARAM id=\"cutoff\""), false },
        { "another root tag", blockWith (R"(<OTHER program="9"><PARAM id="cutoff" value="3000"/></OTHER>)"), false },
        { "a longer tag", blockWith (R"(<VESKARO52 program="9"><PARAM id="cutoff" value="3000"/></VESKARO52>)"), false },
        // The parser recurses once per level: this deep, it would overflow the stack.
        { "nested far too deep", blockWith ("<VESKARO>" + juce::String::repeatedString ("<a>", 60000) + "</VESKARO>"), false },
        { "nesting behind comments", blockWith ("<VESKARO>" + juce::String::repeatedString ("<a><!--</a>-->", 60000) + "</VESKARO>"), false },
        { "nesting behind quoted values", blockWith ("<VESKARO>" + juce::String::repeatedString (R"(<a x="/>">)", 60000) + "</VESKARO>"), false },
        { "nesting after a broken tag", blockWith ("<VESKARO><a \"" + juce::String::repeatedString ("<b>", 60000) + "\"></VESKARO>"), false },
        // The parser would loop forever on these.
        { "processing instruction inside", blockWith (valid.replace ("<PARAM", "<?pi?>text<PARAM")), false },
        { "instruction behind a quoted comment", blockWith (valid.replace ("<PARAM", "<X a=\"<!--\"><?pi?>text<!-- --></X><PARAM")), false },
        { "entity holding elements", blockWith (R"(<!DOCTYPE VESKARO [<!ENTITY e "<a>&e;</a>">]><VESKARO>&e;</VESKARO>)"), false },
        { "invalid UTF-8", blockWithBytes ("<VESKARO program=\"9\"><X a=\"\xf5\x80\x80\x80\"/><PARAM id=\"cutoff\" value=\"3000\"/></VESKARO>"), false, true },
        // Entities the parser does not know it reads past the quote, out of step with the nesting count.
        { "nesting behind an unknown entity", blockWith ("<VESKARO>" + juce::String::repeatedString (R"(<a b="&x" />;" >)", 1000) + "</VESKARO>"), false },
        { "number entity without its semicolon", blockWith (valid.replace ("<PARAM", R"(<X a="&#x"/><PARAM)")), false },
        { "nested beyond the bound", blockWith (valid.replace ("<PARAM", juce::String::repeatedString ("<a>", 32) + juce::String::repeatedString ("</a>", 32) + "<PARAM")), false },
        { "over the size limit", blockWith (valid.replace ("<PARAM", "<X a=\"" + juce::String::repeatedString ("x", 300 * 1024) + "\"/><PARAM")), false },
        { "valid", validBlock, true },
        { "nested to the bound", blockWith (valid.replace ("<PARAM", juce::String::repeatedString ("<a>", 31) + juce::String::repeatedString ("</a>", 31) + "<PARAM")), true },
        { "wide, with thousands of unknown children", blockWith (valid.replace ("<PARAM", juce::String::repeatedString (R"(<X a="1"/><Y><Z/></Y>)", 4000) + "<PARAM")), true },
        { "entities the parser knows", blockWith (valid.replace ("<PARAM", R"(<X a="&amp;&LT;&#60;&#x3C;&quot;&apos;&gt;"/><PARAM)")), true },
        { "valid with markup in comments and values", blockWith (valid.replace ("<PARAM", R"(<!-- <a><a> --><EXTRA note="x/>y"><B/><C></C></EXTRA><PARAM)")), true },
        { "tag in lower case", blockWith (valid.replace ("VESKARO", "veskaro")), true },
        { "tag in mixed case", blockWith (valid.replace ("VESKARO", "Veskaro")), true },
        { "length beyond the data", blockWith (valid, 0x21324356, 100000), true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VeskaroProcessor proc;
        setUnusualSound (proc);
        const auto before = valuesOf (proc);
        // The expectation object exists only for rows flagged frameworkAsserts, and it lives to
        // the end of the iteration so that it spans the restore call.
        std::optional<ExpectedFrameworkAssertions> expected;

        if (row.frameworkAsserts)
            expected.emplace();

        restore (proc, row.block);

        if (row.applies)
        {
            // The root tag saved afterwards is VESKARO even when the restored block used lower or
            // mixed case.
            EXPECT_EQ (proc.getCurrentProgram(), 9);
            EXPECT_NEAR (plainValue (proc, "cutoff"), 3000.0f, 0.05f);
            EXPECT_EQ (stateXmlOf (proc)->getTagName(), "VESKARO");
        }
        else
        {
            // Every parameter is compared exactly, so any change applied before the refusal would
            // fail here.
            EXPECT_EQ (proc.getCurrentProgram(), 5);
            EXPECT_EQ (valuesOf (proc), before);
        }
    }
}

TEST (HostState, ProgramAttributeIsReadAndKeptWithinTheBank)
{
    struct Row
    {
        const char* attribute;
        int expected;
    };
    // The attribute is read as a leading integer: "12abc" gives 12, "abc" or no attribute give 0,
    // and " -1" gives -1. Numbers outside 0 to 19, including one that overflows int, become -1
    // instead of being clamped. The cutoff in the same block applies in every row.
    const Row rows[] {
        { R"(program="7")", 7 },
        { R"(program=" -1")", -1 },
        { R"(program="0")", 0 },
        { R"(program="19")", 19 },
        { R"(program="abc")", 0 },
        { "", 0 },
        { R"(program="12abc")", 12 },
        // The VST 3 client would clamp these into the bank and apply that program over the restored sound.
        { R"(program="25")", -1 },
        { R"(program="20")", -1 },
        { R"(program="-2")", -1 },
        { R"(program="99999999999")", -1 },
    };

    for (const auto& row : rows)
    {
        VeskaroProcessor proc;
        // Program 3 is set first, so the expected program in each row differs from what the
        // processor held.
        proc.setCurrentProgram (3);
        restore (proc, blockWith (juce::String ("<VESKARO ") + row.attribute + R"(><PARAM id="cutoff" value="2000"/></VESKARO>)"));
        EXPECT_EQ (proc.getCurrentProgram(), row.expected) << row.attribute;
        EXPECT_NEAR (plainValue (proc, "cutoff"), 2000.0f, 0.05f) << row.attribute;
        // The next save must carry the same program number that was read.
        EXPECT_EQ (stateXmlOf (proc)->getIntAttribute ("program", 99), row.expected) << row.attribute;
    }
}

TEST (HostState, PartialStateLeavesTheRestAndTheNextSaveIsComplete)
{
    VeskaroProcessor proc;
    setUnusualSound (proc);
    // "bend" left out while at its default is what made the framework save a child without a value.
    proc.setParameterValue ("bend", 0.0f);
    auto expected = valuesOf (proc);

    restore (proc, blockWith (partialState));

    // Indices 12 and 13 are then asserted to be cutoff and reso, so exactly the two parameters
    // named in partialState change in the expected array.
    expected[12] = 2500.0f;
    expected[13] = 0.5f;
    ASSERT_STREQ (parameterIds[12], "cutoff");
    ASSERT_STREQ (parameterIds[13], "reso");
    expectNear (valuesOf (proc), expected);
    // Unlike a preset file, host state keeps its program attribute, here 2.
    EXPECT_EQ (proc.getCurrentProgram(), 2);

    auto xml = stateXmlOf (proc);
    ASSERT_NE (xml, nullptr);
    // The next save still writes every parameter, including those the partial state did not name.
    EXPECT_EQ (xml->getNumChildElements(), numParameters);
    expectCompleteState (proc, *xml);
}

TEST (HostState, ValuesAreSanitisedBeforeTheyReachTheSound)
{
    struct Row
    {
        const char* param;
        const char* value;
        float expected;
    };
    // Non-finite values and a missing value attribute give the default (700 for cutoff, 2 for
    // wave). Out-of-range numbers land on the range ends: 1e39 and 50000 give 16000, -3 gives 40,
    // dsync 17 gives 4 and dfb 1 gives 0.9. A wave of 1.4 lands on 1, and vowel "abc" gives 0.
    const Row rows[] {
        { "cutoff", R"(value="nan")", 700.0f },
        { "cutoff", R"(value="inf")", 700.0f },
        { "cutoff", R"(value="-inf")", 700.0f },
        { "cutoff", R"(value="1e39")", 16000.0f },
        { "cutoff", R"(value="50000")", 16000.0f },
        { "cutoff", R"(value="-3")", 40.0f },
        { "cutoff", "", 700.0f },
        { "wave", R"(value="nan")", 2.0f },
        { "wave", R"(value="1.4")", 1.0f },
        { "dsync", R"(value="17")", 4.0f },
        { "dfb", R"(value="1")", 0.9f },
        { "vowel", R"(value="abc")", 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.param) + " " + row.value);
        VeskaroProcessor proc;
        setUnusualSound (proc);
        // The parameter is moved first, so the checked value has to come from the restore.
        proc.setParameterValue (row.param, 0.5f);

        restore (proc, blockWith (juce::String ("<VESKARO><PARAM id=\"") + row.param + "\" " + row.value + "/></VESKARO>"));

        // The tolerance is relative, 1e-5 times the expected value but never less than 1e-5. For
        // cutoff 16000 that is 0.16.
        EXPECT_NEAR (plainValue (proc, row.param), row.expected, 1e-5f * std::max (1.0f, row.expected));
        auto xml = stateXmlOf (proc);
        expectCompleteState (proc, *xml);
    }
}

TEST (HostState, UnknownContentIsKeptForTheNextSave)
{
    VeskaroProcessor proc;
    // Unknown root attributes, a PARAM whose id is not in the layout and foreign child elements
    // are kept for the next save. Known PARAMs still apply, even one that follows the unknown
    // ones, as fm does here.
    restore (proc, blockWith (R"(<VESKARO program="1" theme="night"><PARAM id="oldknob" value="3"/><EXTRA><NOTE text="hi"/></EXTRA><PARAM id="fm" value="0.25"/></VESKARO>)"));

    EXPECT_FLOAT_EQ (plainValue (proc, "fm"), 0.25f);
    auto xml = stateXmlOf (proc);
    EXPECT_EQ (xml->getStringAttribute ("theme"), "night");
    ASSERT_NE (xml->getChildByAttribute ("id", "oldknob"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "oldknob")->getStringAttribute ("value"), "3");
    ASSERT_NE (xml->getChildByName ("EXTRA"), nullptr);
    EXPECT_EQ (xml->getChildByName ("EXTRA")->getChildByName ("NOTE")->getStringAttribute ("text"), "hi");
    expectCompleteState (proc, *xml);
}

// Each test gets an empty temporary folder that is also HOME for its duration, so paths relative
// to the home directory land inside the folder. TearDown puts the previous HOME back and deletes
// the folder.
class PresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name in the temp directory, and createDirectory
        // turns that name into the folder.
        folder = juce::File::createTempFile ("veskaro-presets");
        ASSERT_TRUE (folder.createDirectory());
        if (auto* home = std::getenv ("HOME"))
            oldHome = home;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Writes the bytes unchanged, for content whose encoding or invalid sequences a text
    // conversion would alter.
    juce::File writeBytes (const juce::String& name, const std::string& bytes)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    juce::File folder;
    juce::String oldHome;
};

TEST_F (PresetFiles, SaveWritesTheStateAsTextAndLoadBringsItBack)
{
    VeskaroProcessor source;
    setUnusualSound (source);
    const auto file = folder.getChildFile ("My Voice");

    // Saving leaves the processor's program at 5, while the file records program -1. Loading the
    // file then sets -1 on the fresh instance.
    ASSERT_TRUE (source.savePresetFile (file));
    EXPECT_EQ (source.getCurrentProgram(), 5);
    EXPECT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    // Unlike host state, preset text keeps line breaks, as CRLF.
    EXPECT_TRUE (text.contains ("\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VESKARO");
    EXPECT_EQ (xml->getIntAttribute ("program", 99), -1);
    expectCompleteState (source, *xml);

    VeskaroProcessor fresh;
    ASSERT_TRUE (fresh.loadPresetFile (file));
    EXPECT_EQ (fresh.getCurrentProgram(), -1);
    expectNear (valuesOf (fresh), valuesOf (source));

    // A second save replaces the file.
    source.setParameterValue ("fm", 0.77f);
    ASSERT_TRUE (source.savePresetFile (file));
    ASSERT_TRUE (fresh.loadPresetFile (file));
    EXPECT_FLOAT_EQ (plainValue (fresh, "fm"), 0.77f);
    // One entry in the folder shows that the second save replaced the file and left no temporary
    // file behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetFiles, PartialFileChangesOnlyItsParametersAndIgnoresItsProgram)
{
    VeskaroProcessor proc;
    setUnusualSound (proc);
    auto expected = valuesOf (proc);

    ASSERT_TRUE (proc.loadPresetFile (write ("partial.v52preset", R"(<?xml version="1.0"?>
<VESKARO program="5">
  <PARAM id="cutoff" value="50000"/>
  <PARAM id="reso"/>
  <PARAM id="fm" value="nan"/>
  <PARAM id="mystery" value="1"/>
</VESKARO>)")));

    // File values are sanitised as host state is: 50000 lands on 16000, and a PARAM without a
    // value or with NaN gives the default. The unknown id changes nothing. The file's program 5 is
    // ignored, and the current program becomes -1.
    expected[12] = 16000.0f;
    expected[13] = defaultOf (proc, "reso");
    expected[8] = defaultOf (proc, "fm");
    ASSERT_STREQ (parameterIds[8], "fm");
    expectNear (valuesOf (proc), expected);
    EXPECT_EQ (proc.getCurrentProgram(), -1);

    const auto saved = folder.getChildFile ("saved.v52preset");
    ASSERT_TRUE (proc.savePresetFile (saved));
    auto xml = juce::parseXML (saved.loadFileAsString());
    ASSERT_NE (xml, nullptr);
    expectCompleteState (proc, *xml);
    // The unknown PARAM is carried into the next saved file, as it is in host state.
    ASSERT_NE (xml->getChildByAttribute ("id", "mystery"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mystery")->getStringAttribute ("value"), "1");
}

TEST_F (PresetFiles, BadFilesAreRefusedAndChangeNothing)
{
    // Fifty thousand six-character elements make about 300000 bytes, all at one level, so only
    // size and not depth can cause the refusal.
    juce::String oversized (R"(<VESKARO><PARAM id="cutoff" value="3000"/>)");
    oversized << juce::String::repeatedString ("<PAD/>", 50000) << "</VESKARO>";

    struct Row
    {
        const char* name;
        juce::File file;
        // The framework asserts that text is valid UTF-8 before the instrument refuses it.
        bool frameworkAsserts = false;
    };
    // Every row must return false and leave program and values alone. /dev/zero has no end, so the
    // load must give up without waiting for end of file.
    const Row rows[] {
        { "missing", folder.getChildFile ("nothing here") },
        { "a folder", folder },
        { "empty", write ("empty", "") },
        { "not XML", write ("words", "cutoff 3000") },
        { "another root tag", write ("other", R"(<OTHER><PARAM id="cutoff" value="3000"/></OTHER>)") },
        { "over the size limit", write ("big", oversized) },
        { "nested far too deep", write ("deep", "<VESKARO>" + juce::String::repeatedString ("<a>", 60000)) },
        { "processing instruction inside", write ("pi", R"(<VESKARO><?pi?>text<PARAM id="cutoff" value="3000"/></VESKARO>)") },
        { "endless device", juce::File ("/dev/zero") },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VeskaroProcessor proc;
        setUnusualSound (proc);
        const auto before = valuesOf (proc);
        std::optional<ExpectedFrameworkAssertions> expected;

        if (row.frameworkAsserts)
            expected.emplace();

        EXPECT_FALSE (proc.loadPresetFile (row.file));
        EXPECT_EQ (proc.getCurrentProgram(), 5);
        EXPECT_EQ (valuesOf (proc), before);
    }
}

TEST_F (PresetFiles, EntitiesReadNothingFromOtherFiles)
{
    // Both files hold 3000, so a cutoff that rounds to 3000 would mean content from another file
    // reached the parameter.
    write ("secret.dtd", R"(<!ENTITY hz "3000">)");
    write ("secret.txt", "3000");
    const auto dtd = folder.getChildFile ("secret.dtd").getFullPathName();
    const auto txt = folder.getChildFile ("secret.txt").getFullPathName();

    // The DOCTYPEs refer to the files by relative name, by absolute path, through a parameter
    // entity, and by a home-relative path. The last one resolves into the folder because HOME
    // points there.
    const juce::String attacks[] {
        R"(<!DOCTYPE VESKARO SYSTEM "secret.dtd">)",
        R"(<!DOCTYPE VESKARO SYSTEM ")" + dtd + R"(">)",
        R"(<!DOCTYPE VESKARO [<!ENTITY % ext SYSTEM "secret.dtd"> %ext;]>)",
        R"(<!DOCTYPE VESKARO [<!ENTITY hz SYSTEM ")" + txt + R"(">]>)",
        R"(<!DOCTYPE VESKARO [<!ENTITY hz SYSTEM "~/secret.txt">]>)",
    };

    for (const auto& doctype : attacks)
    {
        SCOPED_TRACE (doctype);
        VeskaroProcessor proc;
        const auto file = write ("attack.v52preset", "<?xml version=\"1.0\"?>" + doctype + R"(<VESKARO><PARAM id="cutoff" value="&hz;"/></VESKARO>)");

        EXPECT_FALSE (proc.loadPresetFile (file));
        EXPECT_NE (std::round (plainValue (proc, "cutoff")), 3000.0f);
    }
}

TEST_F (PresetFiles, UnwritableTargetReturnsFalse)
{
    VeskaroProcessor proc;
    // The parent folder does not exist, so the save fails and creates neither the file nor the
    // folder.
    const auto missing = folder.getChildFile ("no such folder").getChildFile ("voice.v52preset");

    EXPECT_FALSE (proc.savePresetFile (missing));
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (missing.getParentDirectory().exists());

    // The name leaves no room for the temporary file written first, so the save fails after the file exists.
    const auto existing = folder.getChildFile (juce::String::repeatedString ("v", 245) + ".v52preset");
    // 245 v's plus the ten-character extension give a name 255 characters long.
    ASSERT_TRUE (existing.appendText ("former content"));
    EXPECT_FALSE (proc.savePresetFile (existing));
    // After the failed save the existing file still holds its former content.
    EXPECT_EQ (existing.loadFileAsString(), "former content");
}

// Preset files are decoded as the framework's own reader decodes them, then checked as any other.
TEST_F (PresetFiles, TextInTheEncodingsTheFrameworkReadsIsRead)
{
    // É is outside ASCII, so the name compares equal only if each encoding decodes it to the same
    // character.
    const auto text = juce::String::fromUTF8 (R"(<?xml version="1.0"?><VESKARO><X name="Église"/><PARAM id="cutoff" value="3000"/></VESKARO>)");
    // Emits the byte-order mark 0xFEFF first, in the chosen byte order, then each UTF-16 unit the
    // same way, so the reader can detect the order.
    const auto utf16 = [] (const juce::String& source, bool bigEndian)
    {
        std::string bytes;

        for (const auto unit : { (juce::uint16) 0xfeff })
            bytes += { (char) (bigEndian ? unit >> 8 : unit & 0xff), (char) (bigEndian ? unit & 0xff : unit >> 8) };

        for (auto p = source.toUTF16(); ! p.isEmpty(); ++p)
        {
            // Characters of the Basic Multilingual Plane are one unit each.
            const auto unit = (juce::uint16) *p;
            bytes += { (char) (bigEndian ? unit >> 8 : unit & 0xff), (char) (bigEndian ? unit & 0xff : unit >> 8) };
        }

        return bytes;
    };
    const auto withDoctype = text.replace ("<VESKARO>", R"(<!DOCTYPE VESKARO [<!ENTITY v "500">]><VESKARO>)");

    struct Row
    {
        const char* name;
        std::string bytes;
        const char* expectedName;
    };
    // The Windows-1252 row holds bytes that are not valid UTF-8, and the expected name shows they
    // decode to É and €. A DOCTYPE is refused even when it arrives as UTF-16, so the check applies
    // to decoded text, and a null expectedName marks that row.
    const Row rows[] {
        { "UTF-8 with a byte-order mark", "\xef\xbb\xbf" + text.toStdString(), "Église" },
        { "UTF-16, little-endian", utf16 (text, false), "Église" },
        { "UTF-16, big-endian", utf16 (text, true), "Église" },
        { "bytes that are not UTF-8, read as Windows-1252", "<VESKARO><X name=\"\xc9glise\x80\"/><PARAM id=\"cutoff\" value=\"3000\"/></VESKARO>", "Église€" },
        { "UTF-16 with a DOCTYPE", utf16 (withDoctype, false), nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        VeskaroProcessor proc;
        setUnusualSound (proc);
        const auto loaded = proc.loadPresetFile (writeBytes ("encoded.v52preset", row.bytes));

        if (row.expectedName == nullptr)
        {
            EXPECT_FALSE (loaded);
            EXPECT_EQ (proc.getCurrentProgram(), 5);
            continue;
        }

        ASSERT_TRUE (loaded);
        EXPECT_NEAR (plainValue (proc, "cutoff"), 3000.0f, 0.05f);
        // The unknown X element survives into host state, which is how the decoded name is read
        // back.
        ASSERT_NE (stateXmlOf (proc)->getChildByName ("X"), nullptr);
        EXPECT_EQ (stateXmlOf (proc)->getChildByName ("X")->getStringAttribute ("name"), juce::String::fromUTF8 (row.expectedName));
    }
}
