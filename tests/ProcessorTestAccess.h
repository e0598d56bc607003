/*
 * Lets the tests reach VeskaroProcessor's private audio-thread state through static forwarding
 * functions. Tests can run its snapshot and performance-value updates, and write the MIDI wheel
 * values, program number and per-voice noise seeds. They can also read its voices, held and
 * sustained notes, effect state and effect settings. Each function just forwards to the processor
 * member it names.
 */
#pragma once

#include "VeskaroProcessor.h"

// The processor's audio-thread internals, reached by the tests only through this friend.
struct ProcessorTestAccess
{
    static void takeSnapshot (VeskaroProcessor& proc) { proc.updateParameterSnapshot(); }
    static void updatePerformanceValues (VeskaroProcessor& proc) { proc.updatePerformanceValues(); }

    static void setMidiWheels (VeskaroProcessor& proc, float pitchBend, float modWheel)
    {
        // The wheel values are written directly, without going through MIDI messages.
        proc.midiPitchBend = pitchBend;
        proc.midiModWheel = modWheel;
    }

    // Each voice's breath noise is seeded randomly by the framework; a render that must repeat seeds it.
    static void seedNoise (VeskaroProcessor& proc, juce::int64 seed)
    {
        // Seeds count up from the given one, so the voices differ from one another, yet the same
        // seed repeats every voice's noise.
        for (auto& voice : proc.voices)
            voice.noise.setSeed (seed++);
    }

    static const SynthParams& synthParams (const VeskaroProcessor& proc) { return proc.synthParams; }
    static bool monoMode (const VeskaroProcessor& proc) { return proc.monoMode; }
    static float ribbonRange (const VeskaroProcessor& proc) { return proc.ribbonRange; }
    // Only the index is written; none of the program's values are applied.
    static void setProgramNumber (VeskaroProcessor& proc, int program) { proc.currentProgram = program; }

    static const std::array<Voice, VeskaroProcessor::numVoices>& voices (const VeskaroProcessor& proc) { return proc.voices; }
    static const std::vector<int>& heldNotes (const VeskaroProcessor& proc) { return proc.heldNotes; }
    static const std::vector<int>& sustainedNotes (const VeskaroProcessor& proc) { return proc.sustainedNotes; }
    static bool sustainDown (const VeskaroProcessor& proc) { return proc.sustainDown; }
    static float midiPitchBend (const VeskaroProcessor& proc) { return proc.midiPitchBend; }
    static float midiModWheel (const VeskaroProcessor& proc) { return proc.midiModWheel; }
    static const EffectState& effects (const VeskaroProcessor& proc) { return proc.effects; }

    struct EffectSettings
    {
        float chorusMix, delayMix, delayTime, delayFeedback, reverbMix, reverbSize, masterGain;
        int delaySync;
    };

    static EffectSettings effectSettings (const VeskaroProcessor& proc)
    {
        // The settings are copied out by value, so a test holds a fixed record of the effect
        // members at the moment of the call.
        return { proc.chorusMix, proc.delayMix, proc.delayTime, proc.delayFeedback, proc.reverbMix, proc.reverbSize, proc.masterGain, proc.delaySync };
    }
};
