#pragma once

#include "RoomReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The output stage's settings for one block, taken from the block's parameter snapshot.
struct EffectSettings
{
    float masterGain = 0.4f;
    float chorusMix = 0.3f;
    float delayMix = 0.0f;
    float delaySeconds = 0.375f;
    float delayFeedback = 0.4f;
    float reverbMix = 0.6f;
    float reverbSize = 0.6f;
};

// A host rate that is not finite or not positive falls back to 44.1 kHz; others are kept within the
// rates that the lines and the reverb are built for.
double saneSampleRate (double hostRate) noexcept;

// Note lengths of the "dsync" choices in quarter notes; "Free" (0) uses the free time instead.
constexpr std::array<double, 5> delaySyncBeats { 0.0, 1.0, 0.5, 0.75, 0.25 };

// The free time, or the synced note length at the host's tempo. The play head is asked only when
// the delay is synced; without a play head, a position or a finite tempo the tempo is 120 bpm.
float delaySeconds (float freeTime, int delaySync, juce::AudioPlayHead* playHead);

// Chorus, ping-pong delay and reverb with their lines and states: everything the output stage keeps
// from one block to the next.
struct EffectState
{
    // Sizes and zeroes the lines and clears the reverb; the chorus oscillators run on.
    void prepare (double newSampleRate);

    bool isPrepared() const noexcept { return ! delayLineL.empty(); }

    // Turns the voices' mono sum into the finished stereo pair: gain and soft clip, chorus, delay,
    // reverb and the final clip.
    void process (const float* voiceSum, float* left, float* right, int numSamples, const EffectSettings& settings) noexcept;

    // Below this (-120 dBFS) what the lines and the reverb hold counts as silence.
    static constexpr float silenceLevel = 1.0e-6f;

    // Whether every line and state that carries sound from one block to the next holds only silence.
    bool holdsOnlySilence() const noexcept;

    double sampleRate = 44100.0;
    std::vector<float> chorusLine; // both chorus taps read the one line
    std::vector<float> delayLineL;
    std::vector<float> delayLineR;
    int chorusWritePos = 0;
    int delayWritePos = 0;
    double chorusPhaseA = 0.0;
    double chorusPhaseB = 0.0;
    float dampL = 0.0f;
    float dampR = 0.0f;
    RoomReverb reverb;

    // Set once the voices have fallen silent and every tail has died: blocks of silence then cost
    // next to nothing until a voice sounds again.
    bool resting = false;
    int quietSamples = 0; // since a voice last sounded, or since the last look at the lines

private:
    // The chorus's sweeps are worked out for this many samples at a time, on the stack.
    static constexpr int sweepChunk = 64;

    void processChorusAndDelay (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept;
    void processChorus (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept;
    void processDelay (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept;
    void rest() noexcept;
    void passRestingBlock (float* left, float* right, int numSamples) noexcept;
};

// Left into the first channel, right into the second; further channels are left alone, and a buffer
// with one channel gets the left signal only.
void writeToHostChannels (juce::AudioBuffer<float>& buffer, const float* left, const float* right, int numSamples);
