#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

// Loads the built bundle from disk through the framework's VST 3 hosting, as a DAW does.
namespace host
{
inline juce::File bundle() { return juce::File (VESKARO_BUNDLE_PATH); }

// What the host is given to scan: the framework's Windows hosting takes only the DLL inside the bundle.
inline juce::File pluginFile()
{
#if JUCE_WINDOWS
    return bundle().getChildFile ("Contents/x86_64-win/VESKARO 52.vst3");
#else
    return bundle();
#endif
}

inline juce::File outputDir()
{
    juce::File dir (VESKARO_TEST_OUTPUT_DIR);
    dir.createDirectory();
    return dir;
}

inline juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginFile().getFullPathName());

    if (found.isEmpty())
        return {};

    return *found[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());

    juce::String error;
    auto instance = manager.createPluginInstance (describe(), sampleRate, blockSize, error);

    if (instance != nullptr)
        instance->enableAllBuses();

    return instance;
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* param : instance.getParameters())
        if (param->getName (100) == name)
            return param;

    return nullptr;
}

// The bytes the plug-in's VST 3 component saved, unwrapped from the host's state; empty when absent.
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (wrapper != nullptr && wrapper->getChildByName ("IComponent") != nullptr)
        component.fromBase64Encoding (wrapper->getChildByName ("IComponent")->getAllSubText());

    return component;
}

// The host's state with the component's bytes replaced, as a host hands them to the plug-in.
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* element = wrapper->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*wrapper, result);
    return result;
}

// The instrument's own state XML, unwrapped from the host's copy of the component state.
inline std::unique_ptr<juce::XmlElement> instrumentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto component = componentState (hostState);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// A parameter's plain value as the instrument saved it; NaN when the state lacks it.
inline double savedValue (const juce::XmlElement& state, const juce::String& id)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value", std::nan (""));

    return std::nan ("");
}

// Sets a parameter from the text the host would show for it, as a host's generic editor does.
inline void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    auto* param = host::parameterNamed (instance, name);
    ASSERT_NE (param, nullptr) << name;
    param->setValueNotifyingHost (param->getValueForText (text));
}

// A plain triangle with nothing around it: no formants, breath, vibrato or effects, so that its
// pitch can be read from its zero crossings and its silences are exact.
inline void setPlainTone (juce::AudioPluginInstance& instance)
{
    const std::pair<const char*, const char*> settings[] {
        { "Voice<>Body", "1" },
        { "Body wave", "Triangle" },
        { "Sub", "0" },
        { "Breath", "0" },
        { "Vibrato", "0" },
        { "Cutoff", "16000" },
        { "Key track", "0" },
        { "Filter env", "0" },
        { "Resonance", "0" },
        { "Attack", "0.002" },
        { "Release", "0.02" },
        { "Chorus", "0" },
        { "Delay", "0" },
        { "Reverb", "0" },
    };

    for (const auto& [name, text] : settings)
        setParameter (instance, name, text);
}

inline double noteFrequency (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// The frequency of a tone from its rising zero crossings; 0 when it crosses fewer than twice.
inline double pitchOf (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const auto at = i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    }

    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

// The plug-in side reports its own changes on its message thread: give them time to arrive.
template <typename Predicate>
bool waitFor (Predicate&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace host
