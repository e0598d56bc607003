/*
 * Connects the parameter tree, the factory presets and the audio thread's copy of the settings.
 * The constructor caches, for each identifier in parameterIds, the tree's raw plain-value atomic
 * and that parameter's default in plain units, both by the same index. Preset changes and editor
 * requests write normalised values through the host-notifying path. updateParameterSnapshot reads
 * the cached atomics into synthParams and the processor's own effect fields.
 * updatePerformanceValues then folds the wheel, MIDI and ribbon inputs into synthParams.
 */
#include "VeskaroProcessor.h"
#include "FactoryPresets.h"
#include "VeskaroEditor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{
// Used in constant expressions only: an unknown identifier reads past the table and fails to compile.
constexpr size_t parameterIndex (std::string_view id)
{
    size_t index = 0;

    // Compares the text, not the pointers, so any equal spelling finds the entry; the result is
    // its position in parameterIds.
    while (id != parameterIds[index])
        ++index;

    return index;
}

float normalisedValue (const juce::RangedAudioParameter& param, float plainValue)
{
    const auto& range = param.getNormalisableRange();
    // Snapping first pulls a finite value beyond either end of the range back onto it, so the
    // normalised result stays within 0 to 1.
    return range.convertTo0to1 (range.snapToLegalValue (plainValue));
}

// Where the snapshot puts one parameter's value.
template <typename Owner, typename Value>
struct Slot
{
    // Position in parameterIds, and so in the snapshot's values array.
    size_t index;
    // Pointer to member, applied with .* or ->* to the object being filled.
    Value Owner::*field;
};
} // namespace

VeskaroProcessor::VeskaroProcessor() :
    AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "VESKARO", createParameterLayout())
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
    {
        // Raw values are in plain units, so the defaults below are converted from normalised to
        // plain to match them.
        paramValues[i] = apvts.getRawParameterValue (parameterIds[i]);

        const auto* param = apvts.getParameter (parameterIds[i]);
        parameterDefaults[i] = param->convertFrom0to1 (param->getDefaultValue());
    }
}

const juce::String VeskaroProcessor::getName() const { return "VESKARO 52"; }

void VeskaroProcessor::releaseResources() {}

double VeskaroProcessor::getTailLengthSeconds() const { return 6.0; }

bool VeskaroProcessor::acceptsMidi() const { return true; }

bool VeskaroProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VeskaroProcessor::createEditor() { return new VeskaroEditor (*this); }

bool VeskaroProcessor::hasEditor() const { return true; }

int VeskaroProcessor::getNumPrograms() { return (int) factoryPresets().size(); }

int VeskaroProcessor::getCurrentProgram() { return currentProgram.load(); }

void VeskaroProcessor::setCurrentProgram (int index)
{
    // An out-of-range index changes neither the current program nor any parameter.
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;

    // The audio thread reads the values while they change: each parameter goes straight to its final
    // value, never through its default, and the host hears of it once.
    std::array<float, numParameters> targets {};

    // Every parameter starts at its normalised default, so any parameter the preset leaves out is
    // reset rather than kept.
    for (size_t i = 0; i < parameterIds.size(); ++i)
        targets[i] = apvts.getParameter (parameterIds[i])->getDefaultValue();

    for (const auto& [id, value] : factoryPresets()[(size_t) index].values)
    {
        // The capture copies the structured binding, which a C++17 lambda cannot capture directly;
        // preset identifiers not in parameterIds are skipped.
        const auto position = std::find_if (parameterIds.begin(), parameterIds.end(), [id = id] (const char* known)
                                            { return std::string_view (known) == id; });

        if (position != parameterIds.end())
            targets[(size_t) std::distance (parameterIds.begin(), position)] = normalisedValue (*apvts.getParameter (id), value);
    }

    // Sent only after all targets are known, one write per parameter.
    for (size_t i = 0; i < parameterIds.size(); ++i)
        apvts.getParameter (parameterIds[i])->setValueNotifyingHost (targets[i]);
}

const juce::String VeskaroProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return factoryPresets()[(size_t) index].name;
}

void VeskaroProcessor::changeProgramName (int, const juce::String&) {}

void VeskaroProcessor::setParameterValue (const char* parameterId, float value)
{
    auto* param = apvts.getParameter (parameterId);

    // An unknown identifier is ignored.
    if (param == nullptr)
        return;

    // The value is in plain units: it is snapped to the range and normalised before it is sent.
    param->setValueNotifyingHost (normalisedValue (*param, value));
}

void VeskaroProcessor::updateParameterSnapshot() noexcept
{
    // Positions are resolved at compile time, so the audio thread never searches the identifiers.
    static constexpr Slot<SynthParams, float> synthFloats[] {
        { parameterIndex ("vowel"), &SynthParams::vowel },
        { parameterIndex ("size"), &SynthParams::size },
        { parameterIndex ("bend"), &SynthParams::bend },
        { parameterIndex ("vib"), &SynthParams::vib },
        { parameterIndex ("vibrate"), &SynthParams::vibrate },
        { parameterIndex ("wobble"), &SynthParams::wobble },
        { parameterIndex ("sub"), &SynthParams::sub },
        { parameterIndex ("fm"), &SynthParams::fm },
        { parameterIndex ("detune"), &SynthParams::detune },
        { parameterIndex ("sync"), &SynthParams::sync },
        { parameterIndex ("cutoff"), &SynthParams::cutoff },
        { parameterIndex ("reso"), &SynthParams::reso },
        { parameterIndex ("fenv"), &SynthParams::fenv },
        { parameterIndex ("keytrk"), &SynthParams::keytrk },
        { parameterIndex ("breath"), &SynthParams::breath },
        { parameterIndex ("bdec"), &SynthParams::bdec },
        { parameterIndex ("bal"), &SynthParams::bal },
        { parameterIndex ("a"), &SynthParams::a },
        { parameterIndex ("d"), &SynthParams::d },
        { parameterIndex ("s"), &SynthParams::s },
        { parameterIndex ("r"), &SynthParams::r },
        { parameterIndex ("fdec"), &SynthParams::fdec },
        { parameterIndex ("fsus"), &SynthParams::fsus },
        { parameterIndex ("glide"), &SynthParams::glide },
    };

    static constexpr Slot<SynthParams, int32_t> synthChoices[] {
        { parameterIndex ("wave"), &SynthParams::wave },
        { parameterIndex ("filt"), &SynthParams::filt },
        { parameterIndex ("struct"), &SynthParams::structure },
    };

    static constexpr Slot<VeskaroProcessor, float> settings[] {
        { parameterIndex ("chorus"), &VeskaroProcessor::chorusMix },
        { parameterIndex ("delay"), &VeskaroProcessor::delayMix },
        { parameterIndex ("dtime"), &VeskaroProcessor::delayTime },
        { parameterIndex ("dfb"), &VeskaroProcessor::delayFeedback },
        { parameterIndex ("reverb"), &VeskaroProcessor::reverbMix },
        { parameterIndex ("rsize"), &VeskaroProcessor::reverbSize },
        { parameterIndex ("master"), &VeskaroProcessor::masterGain },
        { parameterIndex ("ribrange"), &VeskaroProcessor::ribbonRange },
    };

    static constexpr auto modeIndex = parameterIndex ("mode");
    static constexpr auto delaySyncIndex = parameterIndex ("dsync");

    // Range snapping lets NaN through (a state, a preset file or a typed "nan"); left alone it would
    // index outside the formant table and fill the voices' filters for good.
    std::array<float, numParameters> values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        // Infinities are replaced by the default too, not only NaN.
        const auto value = paramValues[i]->load();
        values[i] = std::isfinite (value) ? value : parameterDefaults[i];
    }

    for (const auto& slot : synthFloats)
        synthParams.*slot.field = values[slot.index];

    // The cast truncates toward zero: a stored 2.0 gives choice 2.
    for (const auto& slot : synthChoices)
        synthParams.*slot.field = (int32_t) values[slot.index];

    for (const auto& slot : settings)
        this->*slot.field = values[slot.index];

    // Mono only when the choice's integer is exactly 1; any other value selects the other mode.
    monoMode = (int) values[modeIndex] == 1;
    delaySync = (int) values[delaySyncIndex];
}

void VeskaroProcessor::updatePerformanceValues() noexcept
{
    // The editor's wheel and MIDI pitch bend add, then clamp: 0.7 plus 0.6 gives 1.0, not 1.3.
    synthParams.bendTotal = std::clamp (wheelBend.load() + midiPitchBend, -1.0f, 1.0f);
    // The larger of the two mod sources wins; they do not add.
    synthParams.modAmount = std::max (wheelMod.load(), midiModWheel);
    // ribbonRange comes from the latest snapshot, so that snapshot must have run for the range to
    // be current.
    synthParams.ribbonSemis = ribbonPos.load() * ribbonRange;
}

bool VeskaroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a stereo main output is accepted, matching the bus declared in the constructor.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeskaroProcessor();
}
