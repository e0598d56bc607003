#include "VeskaroProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier programProperty ("program");

// A full state or preset is about 2 KB; anything far larger is not one of ours, and would be carried
// into every later save.
constexpr int maxStateBytes = 256 * 1024;

// Our state is two levels deep; this bounds how deep the framework's recursive parser can go.
constexpr int maxNestingDepth = 32;

constexpr juce::uint32 stateBlockMagic = 0x21324356;

bool isStateOf (const juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement* xml)
{
    // hasTagName asserts on a case-only difference, which foreign data may well have.
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString());
}

// Writes a value into every child bound to a parameter, and adds a child for each parameter the tree lacks,
// holding its current value: the framework would otherwise reset that parameter and keep a child without a value.
template <typename ValueForChild>
void setParameterChildren (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree& tree, ValueForChild&& valueFor)
{
    // The framework binds a parameter to any child whose "id" names it, whatever the child's type.
    for (auto child : tree)
        if (auto* param = apvts.getParameter (child[idProperty].toString()))
            child.setProperty (valueProperty, valueFor (*param, child[valueProperty]), nullptr);

    for (const auto* id : parameterIds)
        if (! tree.getChildWithProperty (idProperty, id).isValid())
            tree.appendChild (juce::ValueTree (paramType, { { idProperty, id }, { valueProperty, apvts.getRawParameterValue (id)->load() } }), nullptr);
}

float restoredValue (const juce::RangedAudioParameter& param, const juce::var& value)
{
    const auto& range = param.getNormalisableRange();
    const auto plain = (double) value;

    // NaN would pass the range's snapping, so a missing or non-finite value takes the default.
    if (value.isVoid() || ! std::isfinite (plain))
        return range.convertFrom0to1 (param.getDefaultValue());

    return range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, plain));
}

// ValueTree has no text nodes, and converting one asserts.
void removeTextElements (juce::XmlElement& xml)
{
    xml.deleteAllTextElements();

    for (auto* child : xml.getChildIterator())
        removeTextElements (*child);
}

juce::ValueTree createRestorableTree (juce::AudioProcessorValueTreeState& apvts, juce::XmlElement& xml)
{
    removeTextElements (xml);

    // Restored under our own type, so a tag differing only in case is not written back out.
    juce::ValueTree tree (apvts.state.getType());
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);
    setParameterChildren (apvts, tree, restoredValue);
    return tree;
}

std::unique_ptr<juce::XmlElement> createStateXml (juce::AudioProcessorValueTreeState& apvts, int program)
{
    auto state = apvts.copyState();
    setParameterChildren (apvts, state, [&apvts] (const juce::RangedAudioParameter& param, const juce::var&)
                          { return apvts.getRawParameterValue (param.paramID)->load(); });
    state.setProperty (programProperty, program, nullptr);
    return state.createXml();
}

using TextPointer = juce::String::CharPointerType;

bool startsWith (TextPointer p, const char* text)
{
    return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
}

bool startsWithIgnoringCase (TextPointer p, const char* text)
{
    return juce::CharacterFunctions::compareIgnoreCaseUpTo (p, juce::CharPointer_ASCII (text), (int) std::strlen (text)) == 0;
}

// Moves past the next occurrence of the text; false at the end of the text when there is none.
bool skipPast (TextPointer& p, const char* text)
{
    const auto at = p.indexOf (juce::CharPointer_ASCII (text));

    if (at < 0)
        return false;

    p += at + (int) std::strlen (text);
    return true;
}

// The parser's white space between markup: spaces, comments and processing instructions.
bool skipSpace (TextPointer& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();

        if (startsWith (p, "<!--"))
        {
            if (! skipPast (p, "-->"))
                return false;
        }
        else if (startsWith (p, "<?"))
        {
            if (! skipPast (p, "?>"))
                return false;
        }
        else
        {
            return ! p.isEmpty();
        }
    }
}

bool isNameCharacter (juce::juce_wchar c)
{
    // The parser's table leaves out the characters from 128 to 159.
    return (c < 128 || c >= 160) && (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.');
}

int countDigits (TextPointer& p, bool hex)
{
    int count = 0;

    for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
        ++count;

    return count;
}

// The parser reads an entity it does not know (or a malformed number) up to the next ';' or one
// character on, past a closing quote or markup. Ours need only the five named ones and numbers.
bool isPlainEntity (TextPointer p)
{
    for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWithIgnoringCase (p, name))
            return true;

    if (p.getAndAdvance() != '#')
        return false;

    const auto hex = *p == 'x' || *p == 'X';
    p += hex ? 1 : 0;
    const auto digits = countDigits (p, hex);
    return digits >= 1 && digits <= (hex ? 8 : 12) && *p == ';';
}

// Follows the parser through the markup and counts the elements open at each point. Where the parser's
// recovery from malformed text could go either way, an element stays counted, so the count can only
// err high.
bool nestsWithin (TextPointer p, int maxDepth)
{
    int depth = 0;

    while (skipSpace (p))
    {
        if (*p != '<')
        {
            if (! skipPast (p, "<"))
                return true;

            --p;
        }
        else if (startsWith (p, "</"))
        {
            // The parser stops once the outermost element closes, so it never goes below the top.
            depth = std::max (0, depth - 1);

            if (! skipPast (p, ">"))
                return true;
        }
        else if (startsWith (p, "<![CDATA["))
        {
            if (! skipPast (p, "]]>"))
                return true;
        }
        else
        {
            if (++depth > maxDepth)
                return false;

            ++p;

            // Without a name the parser gives up on the parent too; the count stays.
            if (! isNameCharacter (*p) && (! skipSpace (p) || ! isNameCharacter (*p)))
                continue;

            while (isNameCharacter (*p))
                ++p;

            // Attributes, until the tag ends; anything unexpected ends the element there with no
            // children and hands the rest to the parent.
            for (;;)
            {
                if (! skipSpace (p))
                    return true;

                if (startsWith (p, "/>"))
                {
                    p += 2;
                    --depth;
                    break;
                }

                if (*p == '>')
                {
                    ++p;
                    break;
                }

                if (! isNameCharacter (*p))
                    break;

                while (isNameCharacter (*p))
                    ++p;

                if (! skipSpace (p))
                    return true;

                if (p.getAndAdvance() != '=' || ! skipSpace (p))
                    break;

                const auto quote = *p;

                if (quote != '"' && quote != '\'')
                    break;

                ++p;

                if (p.indexOf (quote) < 0)
                    return true;

                p += p.indexOf (quote) + 1;
            }
        }
    }

    return true;
}

// The framework's parser recurses once per nesting level, expands a DOCTYPE's entities into elements, and loops
// forever on a processing instruction inside an element. Our state needs none of these. The checks on markup
// look at every '<' wherever it stands, since the parser's recovery from malformed text can take a quoted value
// or a comment for markup: only the leading XML declaration may be an instruction.
bool isSafeToParse (const juce::String& text)
{
    bool isFirstMarkup = true;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '&' && ! isPlainEntity (p))
            return false;

        if (c != '<')
            continue;

        const auto isCommentOrSection = startsWith (p, "!--") || startsWith (p, "![CDATA[");

        if ((*p == '?' && ! isFirstMarkup) || (*p == '!' && ! isCommentOrSection))
            return false;

        isFirstMarkup = false;
    }

    return nestsWithin (text.getCharPointer(), maxNestingDepth);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    // The parser reads past the end of text that is not valid UTF-8.
    const auto* utf8 = text.toRawUTF8();

    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) std::strlen (utf8)) || ! isSafeToParse (text))
        return {};

    return juce::parseXML (text);
}

// The framework's binary block: magic, length of the text, the UTF-8 text and a trailing zero.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8 || sizeInBytes > maxStateBytes || juce::ByteOrder::littleEndianInt (data) != stateBlockMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return {};

    return parseXmlText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (length, sizeInBytes - 8)));
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, maxStateBytes + 1);

    if (bytes.getSize() > (size_t) maxStateBytes)
        return {};

    // Decoded as the framework's own reader does (UTF-8 with or without a byte-order mark, or UTF-16);
    // parsed as text, a DOCTYPE in the file has no file of its own to read from.
    return parseXmlText (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}
} // namespace

void VeskaroProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = createStateXml (apvts, getCurrentProgram()))
        copyXmlToBinary (*xml, destData);
}

void VeskaroProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);

    if (! isStateOf (apvts, xml.get()))
        return;

    // The VST 3 client pushes the restored number into its program parameter, which clamps it into the bank
    // and would apply that program over the restored sound.
    const auto program = xml->getIntAttribute (programProperty, 0);
    currentProgram = juce::isPositiveAndBelow (program, getNumPrograms()) ? program : -1;

    apvts.replaceState (createRestorableTree (apvts, *xml));
}

bool VeskaroProcessor::savePresetFile (const juce::File& file)
{
    auto xml = createStateXml (apvts, -1);
    return xml != nullptr && xml->writeTo (file);
}

bool VeskaroProcessor::loadPresetFile (const juce::File& file)
{
    auto xml = readPresetXml (file);

    if (! isStateOf (apvts, xml.get()))
        return false;

    apvts.replaceState (createRestorableTree (apvts, *xml));
    currentProgram = -1;
    return true;
}
