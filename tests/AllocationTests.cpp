#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include "AllocationCounting.h"

namespace
{
// Counts the allocations that one processBlock call makes on this thread.
int allocationsIn (VeskaroProcessor& instrument, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    return allocations::countIn ([&]
                                 { instrument.processBlock (buffer, midi); });
}
} // namespace

TEST (AudioThread, SteadyPlayAllocatesNothing)
{
    for (const bool mono : { false, true })
    {
        VeskaroProcessor instrument;
        instrument.setParameterValue ("mode", mono ? 1.0f : 0.0f);
        instrument.setParameterValue ("delay", 0.5f);
        instrument.setParameterValue ("dsync", 2.0f);
        instrument.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // The events of a busy performance: chords beyond eight voices, the pedal holding note-offs,
        // both wheels, and everything released at the end.
        const auto fillWithPlaying = [&midi] (int firstNote)
        {
            midi.clear();

            for (int i = 0; i < 12; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, firstNote + i, (juce::uint8) (40 + i)), i * 8);

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 110);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 120);

            for (int i = 0; i < 12; ++i)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, firstNote + i), 130 + i * 4);
                midi.addEvent (juce::MidiMessage::noteOn (2, firstNote + i, (juce::uint8) 0), 131 + i * 4);
            }

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 300);
            midi.addEvent (juce::MidiMessage::noteOn (1, firstNote, (juce::uint8) 100), 310);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 400);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 401);
        };

        // A light warm-up: the busier blocks after it must not need more room than prepareToPlay gave.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 30);
        instrument.processBlock (buffer, midi);

        for (int block = 0; block < 8; ++block)
        {
            // Every other block switches between poly and mono.
            instrument.setParameterValue ("mode", mono == (block % 2 == 0) ? 1.0f : 0.0f);
            fillWithPlaying (36 + block * 7);
            EXPECT_EQ (allocationsIn (instrument, buffer, midi), 0) << (mono ? "mono" : "poly") << ", block " << block;
        }
    }
}

TEST (AudioThread, CountingSeesAllocations)
{
    std::vector<int>* probe = nullptr;
    EXPECT_EQ (allocations::countIn ([&]
                                     { probe = new std::vector<int> (4); }),
               2);
    delete probe;
}
