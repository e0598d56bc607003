#include "VeskaroProcessor.h"
#include "FactoryPresets.h"

VeskaroProcessor::VeskaroProcessor() :
    AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    apvts (*this, nullptr, "VESKARO", createParameterLayout())
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
        paramValues[i] = apvts.getRawParameterValue (parameterIds[i]);
}

const juce::String VeskaroProcessor::getName() const { return "VESKARO 52"; }

void VeskaroProcessor::prepareToPlay (double, int) {}

void VeskaroProcessor::releaseResources() {}

void VeskaroProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

double VeskaroProcessor::getTailLengthSeconds() const { return 6.0; }

bool VeskaroProcessor::acceptsMidi() const { return true; }

bool VeskaroProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VeskaroProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }

bool VeskaroProcessor::hasEditor() const { return true; }

int VeskaroProcessor::getNumPrograms() { return (int) factoryPresets().size(); }

int VeskaroProcessor::getCurrentProgram() { return currentProgram.load(); }

void VeskaroProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;

    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    for (const auto& [id, value] : factoryPresets()[(size_t) index].values)
        setParameterValue (id, value);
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

    if (param == nullptr)
        return;

    const auto& range = param->getNormalisableRange();
    param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
}

bool VeskaroProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeskaroProcessor();
}
