/*
 * Exercises the instrument's block processing: MIDI events placed at sample positions, voice
 * choice and stealing, the sustain pedal, controllers 120 and 123, bypass, both wheels, mono
 * legato, mode changes, output channel layouts and host values outside the contract. The
 * BlockDriver fixture owns one processor; play() packs Event offsets into a MidiBuffer, runs one
 * processBlock and returns the buffer. Assertions read internal state (voices, sustained and held
 * notes, wheel values) through ProcessorTestAccess. Scenarios sharing the fixture call
 * prepareToPlay again between them, and their expectations rely on it leaving every voice free.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Access = ProcessorTestAccess;

// A MIDI message with its sample offset inside the block; the helpers below build channel-1
// events.
struct Event
{
    juce::MidiMessage message;
    int position = 0;
};

// A note-on with velocity 0 built through on() is used as a note-off in SustainPedal.
Event on (int note, int position = 0, juce::uint8 velocity = 100) { return { juce::MidiMessage::noteOn (1, note, velocity), position }; }
Event off (int note, int position = 0) { return { juce::MidiMessage::noteOff (1, note), position }; }
Event controller (int number, int value, int position = 0) { return { juce::MidiMessage::controllerEvent (1, number, value), position }; }
// Down sends value 127 and up sends 0, always at sample 0.
Event pedal (bool down) { return controller (64, down ? 127 : 0); }

class BlockDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Quick envelopes and no breath noise: renders are short and repeat exactly.
        set ("a", 0.002f);
        set ("d", 0.02f);
        set ("r", 0.02f);
        set ("breath", 0.0f);
        proc.prepareToPlay (48000.0, 512);
    }

    void set (const char* id, float value) { proc.setParameterValue (id, value); }

    // One block with the given events; a block of 0 samples applies the events without rendering.
    juce::AudioBuffer<float> play (const std::vector<Event>& events, int numSamples = 512, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        // Events at the same position stay in the order given, which scenarios such as note,
        // pedal, then note-off rely on.
        juce::MidiBuffer midi;

        for (const auto& event : events)
            midi.addEvent (event.message, event.position);

        proc.processBlock (buffer, midi);
        return buffer;
    }

    void playSilence (double seconds)
    {
        // Whole 512-sample blocks only: 0.2 s at 48 kHz is 9600 samples, 18.75 blocks, so 18
        // blocks (9216 samples) are played.
        for (int i = 0; i < (int) (seconds * 48000.0 / 512.0); ++i)
            play ({});
    }

    const Voice& voice (size_t index) const { return Access::voices (proc)[index]; }

    // One entry per voice, with -1 for an inactive voice, so the whole voice array compares as a
    // single vector.
    std::vector<int> voiceNotes() const
    {
        std::vector<int> notes;
        for (const auto& v : Access::voices (proc))
            notes.push_back (v.active ? v.note : -1);
        return notes;
    }

    // The gate of every voice, whether active or not.
    std::vector<bool> gates() const
    {
        std::vector<bool> result;
        for (const auto& v : Access::voices (proc))
            result.push_back (v.gate);
        return result;
    }

    VeskaroProcessor proc;
};

// Looks at channel 0 only; -1 means the block stayed silent.
int firstSoundingSample (const juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (0, i) != 0.0f)
            return i;

    return -1;
}

// False on any NaN, infinity or sample beyond ±1 in any channel.
bool allFiniteAndBounded (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > 1.0f)
                return false;

    return true;
}
} // namespace

TEST_F (BlockDriver, NoteSoundsFromItsSamplePosition)
{
    // A fresh processor for each position so no earlier note sounds into the block; 511 is the
    // last sample.
    for (const int position : { 0, 1, 137, 511 })
    {
        VeskaroProcessor fresh;
        fresh.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), position);
        fresh.processBlock (buffer, midi);

        EXPECT_EQ (firstSoundingSample (buffer), position) << "note at " << position;
    }
}

TEST_F (BlockDriver, EventsOutsideTheBlockTakeEffectAtItsEdges)
{
    // Position 600 lies past a 512-sample block: nothing sounds, yet voice 0 is active, so the
    // note was still applied.
    const auto late = play ({ on (60, 600) });
    EXPECT_EQ (firstSoundingSample (late), -1);
    EXPECT_TRUE (voice (0).active);

    // Events in a block of 0 samples still apply.
    play ({ on (64) }, 0);
    // Voice 0 still holds 60, so 64 lands in voice 1.
    EXPECT_EQ (voiceNotes()[1], 64);
}

TEST_F (BlockDriver, VoiceChoice)
{
    const auto holdEight = []
    {
        std::vector<Event> events;
        for (int note = 60; note < 68; ++note)
            events.push_back (on (note));
        return events;
    };

    // A long release keeps released voices sounding.
    set ("r", 8.0f);
    // Passes the new release time through one block before any note starts.
    play ({}, 0);

    {
        SCOPED_TRACE ("a re-struck note takes its own voice while it releases");
        // 64 samples let 60 start and then release; the re-struck 60 then takes voice 0 back
        // rather than a third voice.
        play ({ on (60), on (62), off (60) }, 64);
        play ({ on (60) }, 0);
        EXPECT_EQ (voiceNotes(), (std::vector<int> { 60, 62, -1, -1, -1, -1, -1, -1 }));
        EXPECT_TRUE (voice (0).gate);
        // All-sound-off and a new preparation start the next scenario with every voice free.
        play ({ controller (123, 0) });
        proc.prepareToPlay (48000.0, 512);
    }
    {
        SCOPED_TRACE ("all eight sound: the oldest released voice is taken");
        play (holdEight(), 0);
        // 63 is released before 61, but 61 started earlier, so voice 1 (61) is the one taken by
        // 70.
        play ({ off (63), off (61) }, 0);
        play ({ on (70) }, 0);
        EXPECT_EQ (voiceNotes(), (std::vector<int> { 60, 70, 62, 63, 64, 65, 66, 67 }));
        EXPECT_EQ (voice (1).ampLevel, 0.0f) << "a stolen voice restarts from silence";
        proc.prepareToPlay (48000.0, 512);
    }
    {
        SCOPED_TRACE ("every key held: the oldest voice is taken, and its old note-off finds nothing");
        play (holdEight(), 0);
        // With every gate up, voice 0 (60, the first struck) is taken.
        play ({ on (70) }, 0);
        EXPECT_EQ (voiceNotes(), (std::vector<int> { 70, 61, 62, 63, 64, 65, 66, 67 }));
        play ({ off (60) }, 0);
        EXPECT_EQ (gates(), std::vector<bool> (8, true));
        proc.prepareToPlay (48000.0, 512);
    }

    set ("r", 0.02f);
    play ({}, 0);

    {
        SCOPED_TRACE ("the first free voice in index order");
        // Voice 1 holds 62 until it is released; with a 0.02 s release it is silent after 18
        // blocks, so 67 takes voice 1, the lowest free index.
        play ({ on (60), on (62), on (64), off (62) });
        playSilence (0.2);
        play ({ on (67) }, 0);
        EXPECT_EQ (voiceNotes(), (std::vector<int> { 60, 67, 64, -1, -1, -1, -1, -1 }));
    }
}

TEST_F (BlockDriver, SustainPedal)
{
    {
        SCOPED_TRACE ("note-offs wait for the pedal; velocity 0 is a note-off");
        // Both note-offs arrive under the pedal, so both gates stay up and the sustained list
        // keeps their order.
        play ({ on (60), on (64), pedal (true), off (60), on (64, 0, 0) }, 0);
        EXPECT_EQ (gates()[0], true);
        EXPECT_EQ (gates()[1], true);
        EXPECT_EQ (Access::sustainedNotes (proc), (std::vector<int> { 60, 64 }));

        play ({ pedal (false) }, 0);
        EXPECT_FALSE (voice (0).gate);
        EXPECT_FALSE (voice (1).gate);
        EXPECT_TRUE (Access::sustainedNotes (proc).empty());
    }
    {
        SCOPED_TRACE ("a key re-struck under the pedal is released when the pedal comes up");
        proc.prepareToPlay (48000.0, 512);
        // Note 60, re-struck and released again under the pedal, is listed once.
        play ({ on (60), pedal (true), off (60), on (60), off (60) }, 0);
        EXPECT_EQ (Access::sustainedNotes (proc), (std::vector<int> { 60 }));
        play ({ pedal (false) }, 0);
        EXPECT_FALSE (voice (0).gate);
    }
    {
        SCOPED_TRACE ("63 with the pedal up and 64 with it down change nothing");
        proc.prepareToPlay (48000.0, 512);
        // Value 63 counts as pedal up, so the note-off releases at once; 64 already counts as
        // down.
        play ({ on (60), controller (64, 63), off (60) }, 0);
        EXPECT_FALSE (voice (0).gate);
        play ({ on (62), controller (64, 64), off (62), controller (64, 127) }, 0);
        EXPECT_TRUE (Access::sustainDown (proc));
        EXPECT_EQ (Access::sustainedNotes (proc), (std::vector<int> { 62 }));
    }
}

TEST_F (BlockDriver, AllNotesOffAndAllSoundOff)
{
    for (const int number : { 120, 123 })
    {
        proc.prepareToPlay (48000.0, 512);
        set ("mode", 0.0f);
        // The bend is set here to check that 120 and 123 leave it untouched.
        play ({ on (60), on (64), pedal (true), off (64), { juce::MidiMessage::pitchWheel (1, 12000), 0 } });
        // The pedal is still down after the controller, so this later note-off is held again.
        play ({ controller (number, 0), off (60) }, 0);

        EXPECT_EQ (gates(), std::vector<bool> (8, false)) << number;
        EXPECT_TRUE (Access::sustainDown (proc)) << number;
        EXPECT_EQ (Access::sustainedNotes (proc), (std::vector<int> { 60 })) << number << ": later note-offs are held again";
        // (12000 − 8192) / 8192 ≈ 0.4648.
        EXPECT_FLOAT_EQ (Access::midiPitchBend (proc), (12000.0f - 8192.0f) / 8192.0f) << number;

        set ("mode", 1.0f);
        // In mono mode the controller also empties the held-key stack.
        play ({ on (67), controller (number, 0) }, 0);
        EXPECT_TRUE (Access::heldNotes (proc).empty()) << number;
    }
}

TEST_F (BlockDriver, BypassStartsNothingAndLetsGoOfReleasedKeys)
{
    // 60 stays held while 64 is released under the pedal.
    play ({ on (60), on (64), pedal (true), off (64) });

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 30);
    // A non-zero input sample that bypass must overwrite with silence.
    buffer.setSample (0, 5, 1.0f);
    proc.processBlockBypassed (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 3) << "the events pass through";
    EXPECT_EQ (gates(), std::vector<bool> (8, false)) << "both keys let go, one under the pedal";
    EXPECT_FALSE (Access::sustainDown (proc));
    for (const auto& v : Access::voices (proc))
        EXPECT_FALSE (v.active && v.note == 67) << "a bypassed instrument starts no note";

    // Once playing again the released voices fade out instead of hanging on.
    playSilence (0.5);
    EXPECT_EQ (voiceNotes(), std::vector<int> (8, -1));
}

TEST_F (BlockDriver, PitchWheelAndModulationWheel)
{
    const struct
    {
        int lsb, msb;
        float bend;
    } rows[] {
        { 0, 0, -1.0f },
        { 0, 64, 0.0f },
        { 127, 127, 8191.0f / 8192.0f },
        { 1, 32, (32.0f * 128.0f + 1.0f - 8192.0f) / 8192.0f },
    };

    // The 14-bit value is msb·128 + lsb, and bend is (value − 8192) / 8192: lsb 1, msb 32 gives
    // 4097 and ≈ −0.49988.
    for (const auto& row : rows)
    {
        const juce::uint8 bytes[] { 0xe3, (juce::uint8) row.lsb, (juce::uint8) row.msb };
        // A message built from the row's own bytes, so exact lsb and msb values reach the
        // processor.
        play ({ { juce::MidiMessage (bytes, 3), 0 } }, 0);
        EXPECT_FLOAT_EQ (Access::midiPitchBend (proc), row.bend) << "bytes " << row.lsb << ", " << row.msb;
    }

    play ({ controller (1, 127) }, 0);
    EXPECT_FLOAT_EQ (Access::midiModWheel (proc), 1.0f);
    // A full rendered block, after which the synth parameters carry the wheel value as modAmount.
    play ({ controller (1, 32) });
    EXPECT_FLOAT_EQ (Access::midiModWheel (proc), 32.0f / 127.0f);
    EXPECT_FLOAT_EQ (Access::synthParams (proc).modAmount, 32.0f / 127.0f);
}

TEST_F (BlockDriver, MonoKeyStackWithLegato)
{
    set ("mode", 1.0f);
    play ({ on (60, 0, 127) });
    // About 0.1 s (9 blocks) is enough for a 0.002 s attack and a 0.02 s decay to reach sustain.
    playSilence (0.1);
    ASSERT_EQ (voice (0).ampStage, EnvStage::Sustain);

    // Legato: voice 0 retunes to the newest key, 67, without restarting its envelope.
    play ({ on (64, 0, 90), on (67, 0, 80) }, 0);
    EXPECT_EQ (voiceNotes(), (std::vector<int> { 67, -1, -1, -1, -1, -1, -1, -1 }));
    EXPECT_EQ (voice (0).ampStage, EnvStage::Sustain) << "legato keeps the envelope running";
    EXPECT_EQ (Access::heldNotes (proc), (std::vector<int> { 60, 64, 67 }));

    // Releasing the newest key falls back to 64, the latest one still held, which keeps the
    // velocity of 67 (80).
    play ({ off (67) }, 0);
    EXPECT_EQ (voice (0).note, 64);
    EXPECT_TRUE (voice (0).gate);
    EXPECT_FLOAT_EQ (voice (0).velocity, 80.0f / 127.0f) << "the voice keeps the velocity it sounds with";
    EXPECT_EQ (voice (0).ampStage, EnvStage::Sustain);

    // Releasing a key lower in the stack leaves the sounding note alone.
    play ({ off (60) }, 0);
    EXPECT_EQ (voice (0).note, 64);
    EXPECT_TRUE (voice (0).gate);

    play ({ off (64) }, 0);
    EXPECT_FALSE (voice (0).gate);
    EXPECT_EQ (voice (0).ampStage, EnvStage::Release);
}

TEST_F (BlockDriver, ModeChangeLeavesNoStuckNotes)
{
    {
        SCOPED_TRACE ("poly to mono releases voices 1 to 7");
        play ({ on (60), on (64), on (67) });
        set ("mode", 1.0f);
        play ({}, 0);
        // Voice 0 keeps its gate; only voices 1 to 7 are released.
        EXPECT_EQ (gates(), (std::vector<bool> { true, false, false, false, false, false, false, false }));

        play ({ on (72), off (72) }, 0);
        EXPECT_FALSE (voice (0).gate);
    }
    {
        SCOPED_TRACE ("mono, poly, mono does not move voice 0 to a key nobody holds");
        play ({ on (60) }, 0);
        set ("mode", 0.0f);
        // The note-off arrives in poly mode, yet the held-key stack is empty after the next mono
        // note, so 60 is no longer listed.
        play ({ off (60) }, 0);
        set ("mode", 1.0f);
        play ({ on (64), off (64) }, 0);
        EXPECT_FALSE (voice (0).gate);
        EXPECT_EQ (voice (0).note, 64);
        EXPECT_TRUE (Access::heldNotes (proc).empty());
    }
}

TEST_F (BlockDriver, OutputChannels)
{
    // The reference: a twin instrument writing a stereo buffer.
    VeskaroProcessor twin;
    // Breath is set before preparing, as on the instruments compared below; the fixture's envelope
    // settings are not applied here.
    twin.setParameterValue ("breath", 0.0f);
    twin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> reference (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    twin.processBlock (reference, midi);
    ASSERT_GT (reference.getMagnitude (0, 0, 512), 0.0f);

    for (const int channels : { 1, 2, 4 })
    {
        VeskaroProcessor instrument;
        instrument.setParameterValue ("breath", 0.0f);
        instrument.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (channels, 512);
        // A pre-filled buffer shows that the instrument overwrites every channel instead of adding
        // to it.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 512);

        juce::MidiBuffer notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        instrument.processBlock (buffer, notes);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), ch < 2 ? reference.getSample (ch, i) : 0.0f) << channels << " channels, channel " << ch << ", sample " << i;
    }
}

TEST_F (BlockDriver, HostValuesOutsideTheContract)
{
    {
        SCOPED_TRACE ("a block before any preparation is silent");
        VeskaroProcessor unprepared;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        unprepared.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    }

    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE ("sample rate " + std::to_string (rate));
        VeskaroProcessor instrument;
        instrument.prepareToPlay (rate, 512);
        // Each invalid rate falls back to 44100 Hz for both the effects and the voices.
        EXPECT_EQ (Access::effects (instrument).sampleRate, 44100.0);
        EXPECT_EQ (Access::voices (instrument)[0].sampleRate, 44100.0);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        for (int block = 0; block < 20; ++block)
        {
            instrument.processBlock (buffer, midi);
            // The note is sent only with the first of the 20 blocks.
            midi.clear();
            ASSERT_TRUE (allFiniteAndBounded (buffer));
        }
        EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
    }

    {
        SCOPED_TRACE ("a buffer without channels still moves the voices on");
        play ({ on (60) }, 512, 0);
        // Even with no channels to write, the voice starts and its envelope rises.
        EXPECT_TRUE (voice (0).active);
        EXPECT_GT (voice (0).ampLevel, 0.0f);
    }
    {
        SCOPED_TRACE ("a block longer than announced");
        const auto longBlock = play ({ on (62) }, 3000);
        EXPECT_TRUE (allFiniteAndBounded (longBlock));
        // Sound between samples 2000 and 3000 shows the whole 3000-sample block is rendered, not
        // only the announced 512.
        EXPECT_GT (longBlock.getMagnitude (0, 2000, 1000), 0.0f);
    }
}
