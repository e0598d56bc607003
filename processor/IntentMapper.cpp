/*
 * Turns a free-text description into parameter changes. The text is lowered, Latin-1 capitals
 * included, and each rule whose keyword appears anywhere in it applies its changes in table order,
 * so a later match overwrites an earlier one. Raise and cutoff-scale changes read the parameter's
 * raw value when their turn comes. Values are plain values in each parameter's own units. Choice
 * parameters take their item index, so "struct" 3 is SYNC and "filt" 2 is 303.
 */
#include "VeskaroProcessor.h"

#include <vector>

namespace
{
struct IntentChange
{
    // set writes value as it is. raise writes the larger of the current value and value, so it
    // never lowers a parameter. scaleCutoff multiplies the current cutoff by value, whatever
    // parameterId names.
    enum class Kind
    {
        set,
        raise,
        scaleCutoff
    };

    Kind kind;
    const char* parameterId;
    float value;
};

struct IntentRule
{
    // UTF-8, keywords separated by "|", all in lower case.
    const char* keywords;
    std::vector<IntentChange> changes;
};

using Kind = IntentChange::Kind;

// Tried in this order; a later rule's change of a parameter wins over an earlier one's.
const std::vector<IntentRule>& intentRules()
{
    // Built once on first use. For example, "dark bright" matches both of the first two rules, and
    // the bright rule's later sets win: vowel ends at 0.5 and size at 0.15.
    static const std::vector<IntentRule> rules {
        { "sombre|dark|grave|noir", { { Kind::scaleCutoff, "cutoff", 0.4f }, { Kind::set, "vowel", 0.85f }, { Kind::set, "size", -0.3f }, { Kind::raise, "reverb", 0.5f } } },
        { "brillant|bright|clair", { { Kind::scaleCutoff, "cutoff", 2.5f }, { Kind::set, "vowel", 0.5f }, { Kind::set, "size", 0.15f } } },
        { "doux|soft|tendre", { { Kind::set, "a", 0.5f }, { Kind::raise, "breath", 0.3f }, { Kind::scaleCutoff, "cutoff", 0.7f } } },
        { "metal|métal|cloche|bell", { { Kind::set, "struct", 1.0f }, { Kind::set, "fm", 0.4f }, { Kind::set, "wave", 1.0f }, { Kind::raise, "cutoff", 4000.0f } } },
        { "acide|acid", { { Kind::set, "filt", 2.0f }, { Kind::set, "reso", 0.8f }, { Kind::set, "fenv", 4000.0f }, { Kind::set, "fdec", 0.25f }, { Kind::set, "fsus", 0.0f }, { Kind::set, "bal", 0.8f }, { Kind::set, "wave", 0.0f } } },
        { "souffle|air|breath|fant", { { Kind::set, "breath", 0.9f }, { Kind::set, "bdec", 0.5f }, { Kind::set, "reverb", 0.8f }, { Kind::set, "bal", 0.5f } } },
        { "robot", { { Kind::set, "struct", 2.0f }, { Kind::set, "wobble", 300.0f }, { Kind::set, "wave", 0.0f } } },
        { "sync|laser|cri", { { Kind::set, "struct", 3.0f }, { Kind::set, "sync", 3.5f }, { Kind::set, "wave", 0.0f } } },
        { "liturg|cathédrale|cathedrale|église|eglise|church|sacr", { { Kind::set, "reverb", 0.7f }, { Kind::set, "r", 2.0f }, { Kind::set, "chorus", 0.45f }, { Kind::set, "a", 0.6f }, { Kind::set, "vib", 20.0f } } },
    };
    return rules;
}

// The C library lowers only ASCII in the "C" locale a host may run in, so "Église" would miss its rule.
juce::String toLowerCaseWithLatinCapitals (const juce::String& text)
{
    const auto asciiLowered = text.toLowerCase();
    juce::String lower;

    for (auto p = asciiLowered.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // 0xC0 to 0xDE are the Latin-1 capitals À to Þ, apart from 0xD7, the multiplication sign.
        // Adding 0x20 gives the small letter, so É (0xC9) becomes é (0xE9).
        const auto isLatinCapital = c >= 0xc0 && c <= 0xde && c != 0xd7;
        lower += juce::String::charToString (isLatinCapital ? c + 0x20 : c);
    }

    return lower;
}

// Keywords match anywhere, inside longer words too: "metallic", "software", "description".
bool containsAnyKeyword (const juce::String& lowerCaseText, const char* keywords)
{
    // The keywords are decoded as UTF-8 so that accented ones such as "église" compare against the
    // lowered text character by character.
    const auto tokens = juce::StringArray::fromTokens (juce::String::fromUTF8 (keywords), "|", "");

    for (const auto& token : tokens)
        if (token.isEmpty() || lowerCaseText.contains (token))
            return true;

    return false;
}

float currentValue (VeskaroProcessor& proc, const char* parameterId)
{
    return proc.apvts.getRawParameterValue (parameterId)->load();
}

void scaleCutoff (VeskaroProcessor& proc, float factor)
{
    // Clamped to the cutoff's range: 700 Hz scaled by 2.5 gives 1750 Hz, but 10000 Hz scaled by
    // 2.5 would be 25000 Hz and stops at 16000 Hz.
    proc.setParameterValue ("cutoff", juce::jlimit (40.0f, 16000.0f, currentValue (proc, "cutoff") * factor));
}
} // namespace

void VeskaroProcessor::applyIntent (const juce::String& text)
{
    const auto lowerCaseText = toLowerCaseWithLatinCapitals (text);

    for (const auto& rule : intentRules())
    {
        if (! containsAnyKeyword (lowerCaseText, rule.keywords))
            continue;

        for (const auto& change : rule.changes)
        {
            switch (change.kind)
            {
                case Kind::set:
                    setParameterValue (change.parameterId, change.value);
                    break;
                case Kind::raise:
                    // With reverb at 0.6, a raise to 0.5 leaves it at 0.6; with reverb at 0.3 it
                    // becomes 0.5.
                    setParameterValue (change.parameterId, juce::jmax (currentValue (*this, change.parameterId), change.value));
                    break;
                case Kind::scaleCutoff:
                    scaleCutoff (*this, change.value);
                    break;
            }
        }
    }
}
