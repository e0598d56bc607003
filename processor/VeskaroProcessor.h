#pragma once

#include "DcBlocker.h"
#include "EffectState.h"
#include "ParameterLayout.h"
#include "SynthParams.h"
#include "Voice.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>

class VeskaroProcessor : public juce::AudioProcessor
{
public:
    VeskaroProcessor();
    ~VeskaroProcessor() override = default;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Sets one parameter from a plain value, clamped and snapped to its range; unknown identifiers are ignored.
    void setParameterValue (const char* parameterId, float value);

    // The same XML as the host state, as a text file; both return false and change nothing on failure.
    bool savePresetFile (const juce::File& file);
    bool loadPresetFile (const juce::File& file);

    // Reshapes the current sound from French or English keywords in the text.
    void applyIntent (const juce::String& text);

    juce::AudioProcessorValueTreeState apvts;
    juce::MidiKeyboardState keyboardState;

    // Written by the editor's wheels and ribbon, read by the audio thread at every render slice.
    std::atomic<float> wheelBend { 0.0f };
    std::atomic<float> wheelMod { 0.0f };
    std::atomic<float> ribbonPos { 0.0f };

    static constexpr int numVoices = 8;

private:
    friend struct ProcessorTestAccess;

    // Copies every parameter once per block; a non-finite value plays as that parameter's default.
    void updateParameterSnapshot() noexcept;

    // The wheel, modulation and ribbon values of a render slice, taken at its start.
    void updatePerformanceValues() noexcept;

    // Renders every voice from renderPos up to upTo and moves renderPos there.
    void renderVoicesUpTo (int upTo, int& renderPos) noexcept;
    void handleMidiEvent (const juce::uint8* data, int numBytes) noexcept;
    void handleController (int controller, int value) noexcept;
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    Voice& chooseVoice (int note) noexcept;
    void releaseVoicesUnusedByMode() noexcept;
    void renderOutputStage (juce::AudioBuffer<float>& buffer, int numSamples);

    SynthParams synthParams;
    std::array<Voice, numVoices> voices;
    EffectState effects;
    std::array<DcBlocker, 2> outputDcBlockers; // left, right
    std::vector<float> mixBuffer;
    std::vector<float> outL;
    std::vector<float> outR;

    uint64_t noteCounter = 0;
    std::vector<int> heldNotes; // mono key stack, oldest first
    bool sustainDown = false;
    std::vector<int> sustainedNotes; // note-offs held back by the pedal, in arrival order

    float midiPitchBend = 0.0f;
    float midiModWheel = 0.0f;
    float ribbonRange = 0.0f;

    // Program selection, preset loading and state restoring write it on other threads than the ones that read it.
    std::atomic<int> currentProgram { 0 };

    bool monoMode = false;

    std::array<std::atomic<float>*, numParameters> paramValues {};
    std::array<float, numParameters> parameterDefaults {};

    float delayTime = 0.0f;
    float delayFeedback = 0.0f;
    float chorusMix = 0.0f;
    float delayMix = 0.0f;
    float reverbMix = 0.0f;
    float reverbSize = 0.0f;
    float masterGain = 0.0f;
    int delaySync = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskaroProcessor)
};
