#include "EffectState.h"
#include "VeskaroProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int blockSize = 512;

enum Settings
{
    defaultProgram,
    heaviestSync, // driven 303 ladder, full FM, SYNC, breath, every effect
    heaviestRing // the same with RING
};

void applySettings (VeskaroProcessor& processor, int settings)
{
    if (settings == defaultProgram)
        return;

    processor.setParameterValue ("filt", 2.0f);
    processor.setParameterValue ("fm", 1.0f);
    processor.setParameterValue ("struct", settings == heaviestSync ? 3.0f : 1.0f);
    processor.setParameterValue ("wave", 1.0f);
    processor.setParameterValue ("breath", 1.0f);
    processor.setParameterValue ("bdec", 0.6f);
    processor.setParameterValue ("wobble", 300.0f);
    processor.setParameterValue ("delay", 0.5f);
}

// Renders blocks of 512 samples with the given settings, rate and number of held notes; with no notes
// held, a chord has first played and its effect tails have died away. The "realtime" counter is
// seconds of audio per second of CPU on one thread.
void renderHeldNotes (benchmark::State& state)
{
    const auto heldNotes = (int) state.range (0);
    const auto sampleRate = (double) state.range (1);
    const auto settings = (int) state.range (2);

    VeskaroProcessor processor;
    applySettings (processor, settings);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const auto play = [&] (double seconds)
    {
        for (int block = 0; block < (int) (seconds * sampleRate) / blockSize; ++block)
        {
            processor.processBlock (buffer, midi);
            midi.clear();
        }
    };

    const auto notes = heldNotes == 0 ? 8 : heldNotes;

    for (int i = 0; i < notes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 5 * i, 0.8f), 0);

    // A second takes the voices through their attack into the sustain.
    play (1.0);

    if (heldNotes == 0)
    {
        for (int i = 0; i < notes; ++i)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + 5 * i), 0);

        play (30.0);
    }

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// The output stage alone (chorus, delay, reverb, clips and the offset filters) at the default program's
// settings, on a fixed input: a quiet saw with an envelope, so no block holds only silence.
void processOutputStage (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);

    EffectState effects;
    effects.prepare (sampleRate);
    std::array<DcBlocker, 2> blockers;

    for (auto& blocker : blockers)
        blocker.prepare (sampleRate);

    std::vector<float> voiceSum (blockSize), left (blockSize), right (blockSize);

    for (size_t i = 0; i < voiceSum.size(); ++i)
        voiceSum[i] = 0.3f * (float) (i % 109) / 109.0f - 0.15f;

    const EffectSettings settings;

    for (auto _ : state)
    {
        effects.process (voiceSum.data(), left.data(), right.data(), blockSize, settings);
        DcBlocker::processPair (blockers, left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processOutputStage)->ArgName ("rate")->Arg (48000)->Unit (benchmark::kMicrosecond);

BENCHMARK (renderHeldNotes)
    ->ArgNames ({ "voices", "rate", "settings" })
    ->Args ({ 0, 48000, defaultProgram })
    ->Args ({ 1, 48000, defaultProgram })
    ->Args ({ 8, 48000, defaultProgram })
    ->Args ({ 8, 48000, heaviestSync })
    ->Args ({ 8, 48000, heaviestRing })
    ->Args ({ 8, 96000, defaultProgram })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The parameter tree starts a timer, which needs the message manager.
    juce::ScopedJuceInitialiser_GUI juceInit;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
