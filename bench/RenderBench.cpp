#include "VeskaroProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Renders blocks of 512 samples at 48 kHz with the default parameters and the given number of held
// notes. The "realtime" counter is seconds of audio per second of CPU on one thread.
void renderHeldNotes (benchmark::State& state)
{
    const auto heldNotes = (int) state.range (0);

    VeskaroProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < heldNotes; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 5 * i, 0.8f), 0);

    // A second of warm-up takes the voices through their attack into the sustain.
    for (int block = 0; block < (int) sampleRate / blockSize; ++block)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (renderHeldNotes)->ArgName ("voices")->Arg (0)->Arg (1)->Arg (8)->Unit (benchmark::kMicrosecond);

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
