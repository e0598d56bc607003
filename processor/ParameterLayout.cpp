/*
 * Declares the instrument's 37 host parameters: continuous floats, some skewed around a centre
 * value, and choice lists whose value is the item's index. Every parameter carries version 1 of
 * its ID. The order of addition here matches parameterIds, which sets the order the host sees and
 * the order the block snapshot reads. A new parameter therefore belongs at the same position in
 * both lists.
 */
#include "ParameterLayout.h"

namespace
{
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// A skew centre of 0 leaves the range linear.
void addFloatParameter (ParameterList& params,
                        const juce::String& id,
                        const juce::String& name,
                        float minimum,
                        float maximum,
                        float defaultValue,
                        float skewCentre,
                        const juce::String& label)
{
    // An interval of 0 makes the range continuous, and a skew of 1 keeps it linear unless a centre
    // is given.
    juce::NormalisableRange<float> range (minimum, maximum, 0.0f, 1.0f);

    // setSkewForCentre places the given value at the control's midpoint. Cutoff's 40 to 16000 Hz
    // with centre 1000 shows 1000 Hz halfway, where a linear range would show 8020 Hz.
    if (skewCentre > 0.0f)
        range.setSkewForCentre (skewCentre);

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 },
                                                                   name,
                                                                   range,
                                                                   defaultValue,
                                                                   juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addChoiceParameter (ParameterList& params,
                         const juce::String& id,
                         const juce::String& name,
                         const juce::StringArray& items,
                         int defaultIndex)
{
    // The default is an item index, not a value in the items' own units.
    params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    ParameterList params;

    addFloatParameter (params, "vowel", "Vowel", 0.0f, 1.0f, 0.75f, 0.0f, "");
    addFloatParameter (params, "size", "Head size", -1.0f, 1.0f, 0.0f, 0.0f, " oct");
    addFloatParameter (params, "bend", "Pad pitch", -5.0f, 5.0f, 0.0f, 0.0f, " st");
    addFloatParameter (params, "vib", "Vibrato", 0.0f, 100.0f, 15.0f, 0.0f, " ct");
    // Skewed so that 3 Hz sits at mid-travel of the 0.1 to 10 Hz range, which leaves more of the
    // control for slow rates.
    addFloatParameter (params, "vibrate", "Vib rate", 0.1f, 10.0f, 5.0f, 3.0f, " Hz");
    addFloatParameter (params, "wobble", "Vowel wobble", 0.0f, 600.0f, 0.0f, 0.0f, " ct");
    // Index 2, Triangle, is the default body wave; the intent rules write 0 for Saw and 1 for
    // Square.
    addChoiceParameter (params, "wave", "Body wave", { "Saw", "Square", "Triangle" }, 2);
    addFloatParameter (params, "sub", "Sub", 0.0f, 1.0f, 0.6f, 0.0f, "");
    addFloatParameter (params, "fm", "FM", 0.0f, 1.0f, 0.0f, 0.0f, "");
    addFloatParameter (params, "detune", "Detune", -50.0f, 50.0f, 0.0f, 0.0f, " ct");
    addFloatParameter (params, "sync", "Sync ratio", 1.0f, 8.0f, 2.0f, 0.0f, "");
    addChoiceParameter (params, "filt", "Filter", { "LP24", "LP12", "303" }, 0);
    addFloatParameter (params, "cutoff", "Cutoff", 40.0f, 16000.0f, 700.0f, 1000.0f, " Hz");
    addFloatParameter (params, "reso", "Resonance", 0.0f, 1.0f, 0.15f, 0.0f, "");
    addFloatParameter (params, "fenv", "Filter env", 0.0f, 7200.0f, 300.0f, 0.0f, " ct");
    addFloatParameter (params, "keytrk", "Key track", 0.0f, 1.0f, 0.3f, 0.0f, "");
    addFloatParameter (params, "breath", "Breath", 0.0f, 1.0f, 0.15f, 0.0f, "");
    addFloatParameter (params, "bdec", "Breath decay", 0.02f, 0.6f, 0.12f, 0.15f, " s");
    addChoiceParameter (params, "struct", "Structure", { "MIX", "RING", "FORM", "SYNC" }, 0);
    addFloatParameter (params, "bal", "Voice<>Body", 0.0f, 1.0f, 0.35f, 0.0f, "");
    // Attack's halfway point is 0.4 s of a 5 s range, so short attacks get most of the travel.
    addFloatParameter (params, "a", "Attack", 0.002f, 5.0f, 0.4f, 0.4f, " s");
    addFloatParameter (params, "d", "Decay", 0.02f, 5.0f, 0.5f, 0.5f, " s");
    addFloatParameter (params, "s", "Sustain", 0.0f, 1.0f, 0.8f, 0.0f, "");
    addFloatParameter (params, "r", "Release", 0.02f, 8.0f, 1.2f, 0.8f, " s");
    addFloatParameter (params, "fdec", "Filter decay", 0.02f, 5.0f, 0.5f, 0.5f, " s");
    addFloatParameter (params, "fsus", "Filter sustain", 0.0f, 1.0f, 0.2f, 0.0f, "");
    // Poly, index 0, is the default.
    addChoiceParameter (params, "mode", "Mode", { "Poly", "Mono" }, 0);
    addFloatParameter (params, "glide", "Glide", 0.0f, 2.0f, 0.0f, 0.3f, " s");
    addFloatParameter (params, "chorus", "Chorus", 0.0f, 1.0f, 0.3f, 0.0f, "");
    addFloatParameter (params, "delay", "Delay", 0.0f, 1.0f, 0.0f, 0.0f, "");
    addFloatParameter (params, "dtime", "Delay time", 0.05f, 1.0f, 0.375f, 0.3f, " s");
    addFloatParameter (params, "dfb", "Feedback", 0.0f, 0.9f, 0.4f, 0.0f, "");
    // The indices line up with delaySyncBeats: 0 is Free, and 3, "1/8.", is 0.75 quarter notes.
    addChoiceParameter (params, "dsync", "Delay sync", { "Free", "1/4", "1/8", "1/8.", "1/16" }, 0);
    addFloatParameter (params, "reverb", "Reverb", 0.0f, 1.0f, 0.6f, 0.0f, "");
    addFloatParameter (params, "rsize", "Reverb size", 0.0f, 1.0f, 0.6f, 0.0f, "");
    addFloatParameter (params, "master", "Master", 0.0f, 1.0f, 0.4f, 0.0f, "");
    addFloatParameter (params, "ribrange", "Ribbon range", 1.0f, 24.0f, 12.0f, 0.0f, " st");

    // The layout takes the parameters over in list order, which is the order the host sees.
    return { params.begin(), params.end() };
}
