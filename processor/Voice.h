#pragma once

#include "FastMath.h"
#include "FormantTable.h"
#include "Svf.h"
#include "SynthParams.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

enum class EnvStage : int32_t
{
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4
};

// Polynomial band-limited step for the wrap of a rising phase t advancing dt per sample. Only a phase
// from 0 up carries a wrap to smooth: below 0 (deep modulation runs the body backwards for a while) or
// with a step of 0 or less there is none, and dividing by such a step would make spikes of millions.
// T is a float or a vector of them (voices render side by side): selects instead of branches, so every
// lane gets the float's arithmetic. The step's inverse is passed in where the step holds for a while: a
// multiplication costs far less than a division.
template <typename T>
inline T polyBlep (T t, T dt, T inverseDt) noexcept
{
    const T zero {};
    const T x = t * inverseDt;
    const T y = (t - 1.0f) * inverseDt;
    const T rising = 2.0f * x - x * x - 1.0f;
    const T falling = y * y + 2.0f * y + 1.0f;
    const T blep = FastMath::select (dt > t, rising, FastMath::select (t > 1.0f - dt, falling, zero));
    return FastMath::select ((t < 0.0f) | (dt <= 0.0f), zero, blep);
}

template <typename T>
inline T polyBlep (T t, T dt) noexcept
{
    return polyBlep (t, dt, 1.0f / dt);
}

// 2^x, computed again only when x moved: in a held note most of the control update's exponents rest.
struct CachedExp2
{
    float operator() (float x) noexcept
    {
        if (! (x == exponent))
        {
            exponent = x;
            value = std::exp2 (x);
        }

        return value;
    }

    float exponent = 0.0f;
    float value = 1.0f;
};

// One note: a sawtooth through five formant band-passes, a body oscillator (sub-octave, FM, sync)
// through a resonant low-pass, two envelopes and a breath-noise burst. A plain record that the
// processor holds by value; the driver reads and writes its fields directly.
struct Voice
{
    static constexpr int controlPeriod = 16;

    // Sets the rate and the breath band-pass, and silences the voice; not during a block.
    void prepare (double newSampleRate) noexcept;

    // With legato on a sounding voice only the pitch target, note and velocity change.
    void noteOn (int newNote, float newVelocity, const SynthParams& params, bool legato) noexcept;

    // Closes the gate and sends every running envelope into its release.
    void release() noexcept;

    // Brings the breath band-pass and the noise up to date after draws skipped while the breath could
    // not be heard (breathLag of them).
    void catchUpBreath() noexcept;

    // Pitch, vibrato, formant filters, low-pass and structure gains, once every control period.
    void updateControl (const SynthParams& params) noexcept;

    // Adds count samples to out; an inactive voice adds nothing and does not advance. Voices render
    // side by side in groups (VoiceGroup); this renders the voice alone.
    void render (float* out, int count, const SynthParams& params) noexcept;

    double sampleRate = 44100.0;
    bool active = false;
    bool gate = false;
    int32_t note = -1;
    uint64_t age = 0;
    float velocity = 0.0f;
    float currentFreq = 261.6f;
    float targetFreq = 261.6f;
    double voicePhase = 0.0;
    double bodyPhase = 0.0;
    double subPhase = 0.0;
    double fmPhase = 0.0;
    double vibPhase = 0.0;
    EnvStage ampStage = EnvStage::Idle;
    float ampLevel = 0.0f;
    float filterEnvLevel = 0.0f;
    EnvStage filterEnvStage = EnvStage::Idle;
    float breathLevel = 0.0f;
    juce::Random noise;
    int64_t breathLag = 0; // noise draws that the breath band-pass and the seed have yet to take
    std::array<Svf, numFormants> formantFilters {};
    std::array<float, numFormants> formantFreq { 600.0f, 1040.0f, 2250.0f, 2450.0f, 2750.0f };
    std::array<float, numFormants> formantGain { 1.0f, 0.5f, 0.3f, 0.3f, 0.1f };
    std::array<float, numFormants> formantBw { 60.0f, 70.0f, 110.0f, 120.0f, 130.0f };
    std::array<float, 4> ladderState {};
    float ladderG = 0.1f;
    float ladderK = 0.0f;
    float ladderInputGain = 1.0f; // drive / (K G^4 + 1), kept with G and K
    float ladderFeedbackGain = 0.0f; // K (1 - G) / (K G^4 + 1)
    Svf lowPass12;
    Svf breathFilter;
    int32_t controlCountdown = 0;
    double voiceInc = 0.0;
    double bodyInc = 0.0; // before frequency modulation
    double subInc = 0.0;
    double fmInc = 0.0;
    float voiceGain = 1.0f;
    float bodyGain = 0.0f;
    float cutoffHz = 700.0f;
    float ladderDrive = 1.0f;
    float ladderOutputScale = 1.0f; // 1 / max (drive x 0.6, 1), kept with the drive
    float pitchOffsetCents = 0.0f;
    float targetVowel = -1.0f; // the vowel that targetFormants and targetGain were converted from
    FormantSet targetFormants {};
    std::array<float, numFormants> targetGain {};

    // What the filters and ratios were last computed from: an update whose inputs match keeps them.
    std::array<float, 8> tunedFrequencies {}, tunedQs {};
    float tunedCutoff = 0.0f;
    float tunedReso = 0.0f;
    int32_t tunedLowPass = -1;
    CachedExp2 detuneRatio, shiftRatio, cutoffRatio;

private:
    void tuneLowPass (const SynthParams& params) noexcept;
};
