#include "EditorTestAccess.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include "AllocationCounting.h"

namespace
{
// Through a volatile pointer, so that no allocation below is optimised away with its release.
template <typename T>
T* kept (T* memory)
{
    T* volatile sink = memory;
    return sink;
}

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
        instrument.prepareToPlay (48000.0, 512);

        // The host's edit controller changes programs, but a host may drive it from its audio thread.
        // By then the client has long asked for the programs, which built the bank.
        ASSERT_EQ (instrument.getNumPrograms(), 20);
        EXPECT_EQ (allocations::countIn ([&instrument]
                                         { instrument.setCurrentProgram (5); }),
                   0);

        instrument.setParameterValue ("mode", mono ? 1.0f : 0.0f);
        instrument.setParameterValue ("delay", 0.5f);
        instrument.setParameterValue ("dsync", 2.0f);

        // The window is open: its keyboard listens to the keyboard state from the audio thread.
        const auto editor = openEditor (instrument);
        ASSERT_NE (editor, nullptr);

        juce::AudioBuffer<float> buffer (2, 512);

        // Room for the block's events as the framework's VST 3 client gives it, cleared every block.
        juce::MidiBuffer midi;
        midi.ensureSize (2048);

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
        instrument.keyboardState.noteOn (1, 72, 0.5f);
        instrument.keyboardState.noteOff (1, 72, 0.0f);
        instrument.processBlock (buffer, midi);

        for (int block = 0; block < 8; ++block)
        {
            SCOPED_TRACE ((mono ? "mono, block " : "poly, block ") + juce::String (block));

            // Every other block switches between poly and mono; the others change the program, as the
            // host's program list or the preset box do between blocks.
            if (block % 2 == 0)
                instrument.setParameterValue ("mode", mono == (block % 4 == 0) ? 1.0f : 0.0f);
            else
                instrument.setCurrentProgram (block * 3 % instrument.getNumPrograms());

            // Keys clicked on the on-screen keyboard meanwhile, merged into the block on the audio thread.
            for (int key = 0; key < 4; ++key)
            {
                instrument.keyboardState.noteOn (1, 48 + block + key * 5, 0.7f);

                if (key % 2 == 1)
                    instrument.keyboardState.noteOff (1, 48 + block + key * 5, 0.0f);
            }

            fillWithPlaying (36 + block * 7);
            EXPECT_EQ (allocationsIn (instrument, buffer, midi), 0);
        }
    }
}

TEST (AudioThread, CountingSeesEveryKindOfAllocation)
{
    const struct
    {
        const char* kind;
        int (*allocation)();
    } rows[] {
        { "new", []
          { return allocations::countIn ([]
                                         { delete kept (new int (1)); }); } },
        { "new[]", []
          { return allocations::countIn ([]
                                         { delete[] kept (new int[4]); }); } },
        { "nothrow new", []
          { return allocations::countIn ([]
                                         { delete kept (new (std::nothrow) int (1)); }); } },
        { "aligned new", []
          {
              struct alignas (64) Aligned
              {
                  float values[16];
              };
              return allocations::countIn ([]
                                           { delete kept (new Aligned()); });
          } },
        { "malloc", []
          { return allocations::countIn ([]
                                         { std::free (kept (std::malloc (16))); }); } },
        { "calloc", []
          { return allocations::countIn ([]
                                         { std::free (kept (std::calloc (4, 4))); }); } },
        { "realloc", []
          {
              auto* memory = std::malloc (16);
              const auto count = allocations::countIn ([&memory]
                                                       { memory = kept (std::realloc (memory, 4096)); });
              std::free (memory);
              return count;
          } },
        { "a growing vector", []
          { return allocations::countIn ([]
                                         { std::vector<int> (4).resize (100); }); } },
    };

    for (const auto& row : rows)
        EXPECT_GE (row.allocation(), 1) << row.kind;
}
