#include "Voice.h"
#include "BreathNoise.h"
#include "FastMath.h"
#include "VoiceGroup.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.28318531f;

// Subtracting 1 once is not enough when a step reaches a whole cycle (note 127 with every pitch
// offset up at 44.1 kHz); for smaller steps this is the same single subtraction.
double wrapPhase (double phase) noexcept
{
    return phase >= 1.0 ? phase - std::floor (phase) : phase;
}

// The wheel spans two semitones each way; the pad pitch and the ribbon are in semitones.
float pitchOffsetTarget (const SynthParams& params) noexcept
{
    return (2.0f * params.bendTotal + params.bend + params.ribbonSemis) * 100.0f;
}

float decibelsToGain (float decibels) noexcept
{
    return std::pow (10.0f, decibels / 20.0f);
}

} // namespace

void Voice::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    setupBandPass (breathFilter, 2800.0f, 0.8f, (float) newSampleRate);
    active = false;

    // The filters' tunings depend on the rate: the next update tunes them afresh.
    tunedFrequencies = {};
    tunedLowPass = -1;
}

void Voice::noteOn (int newNote, float newVelocity, const SynthParams& params, bool legato) noexcept
{
    note = newNote;
    velocity = newVelocity;
    targetFreq = 440.0f * std::exp2 ((float) (newNote - 69) / 12.0f);
    gate = true;

    if (legato && active)
        return;

    if (! active || params.glide <= 0.001f)
        currentFreq = targetFreq;

    if (! active)
    {
        voicePhase = 0.0;
        bodyPhase = 0.0;
        subPhase = 0.0;
        fmPhase = 0.0;
        vibPhase = 0.0;
        ladderState = {};

        for (auto& filter : formantFilters)
            filter.resetState();

        lowPass12.resetState();

        // The noise sequence runs on from where the last note left it.
        BreathNoise generator { noise.getSeed() };
        generator.skip (breathLag);
        noise.setSeed (generator.seed);
        breathLag = 0;
        breathFilter.resetState();
        ampLevel = 0.0f;
        filterEnvLevel = 0.0f;
        controlCountdown = 0;

        // A fresh note starts at its offset instead of sliding in from the last note's.
        pitchOffsetCents = pitchOffsetTarget (params);
    }

    ampStage = EnvStage::Attack;
    filterEnvStage = EnvStage::Attack;
    breathLevel = params.breath * 0.8f;

    // The vowel is taken at once, unshifted; the filters follow at the next control update.
    const auto formants = vowelToFormants (params.vowel);
    formantFreq = formants.freqHz;
    formantBw = formants.bandwidthHz;

    for (size_t i = 0; i < formantGain.size(); ++i)
        formantGain[i] = decibelsToGain (formants.gainDb[i]);

    active = true;
}

void Voice::catchUpBreath() noexcept
{
    if (breathLag <= 0)
        return;

    BreathNoise generator { noise.getSeed() };

    // The band-pass forgets its past within a few milliseconds (below 1e-28 after 6 ms), so after a
    // long silence only the draws just before now are filtered.
    const auto settle = (int64_t) std::ceil (sampleRate * 0.006);

    if (breathLag > settle)
    {
        generator.skip (breathLag - settle);
        breathFilter.resetState();
        breathLag = settle;
    }

    for (; breathLag > 0; --breathLag)
        breathFilter.step (generator.nextBipolar());

    noise.setSeed (generator.seed);
}

void Voice::tuneLowPass (const SynthParams& params) noexcept
{
    const auto sr = (float) sampleRate;

    if (params.filt == LowPass::lp12)
    {
        setupBandPass (lowPass12, cutoffHz, params.reso * 10.0f + 0.7f, sr);
        return;
    }

    const auto g = prewarpedGain (cutoffHz, sr);
    const auto acid = params.filt == LowPass::acid;
    ladderG = g / (g + 1.0f);
    ladderK = params.reso * (acid ? 4.2f : 3.9f);
    ladderDrive = acid ? 3.0f : 1.0f;

    // The ladder runs every sample; its divisors and gains change only here.
    const auto g2 = ladderG * ladderG;
    const auto feedbackScale = 1.0f / (ladderK * g2 * g2 + 1.0f);
    ladderInputGain = ladderDrive * feedbackScale;
    ladderFeedbackGain = ladderK * (1.0f - ladderG) * feedbackScale;
    ladderOutputScale = 1.0f / std::max (ladderDrive * 0.6f, 1.0f);
}

void Voice::release() noexcept
{
    gate = false;

    if (ampStage != EnvStage::Idle)
        ampStage = EnvStage::Release;

    if (filterEnvStage != EnvStage::Idle)
        filterEnvStage = EnvStage::Release;
}

void Voice::updateControl (const SynthParams& params) noexcept
{
    const auto sr = (float) sampleRate;
    const auto perSample = 1.0 / sampleRate; // a multiplication in place of each division; the steps move by a part in 10^16

    vibPhase = wrapPhase (vibPhase + params.vibrate * (double) controlPeriod * perSample);
    const auto lfo = FastMath::sinOfSmallAngle (twoPi * (float) vibPhase);

    // After t seconds the remaining interval has shrunk to exp (-t / (0.33 x glide)).
    if (params.glide > 0.001f)
        currentFreq += (targetFreq - currentFreq) * (1.0f - std::exp ((float) -controlPeriod / (params.glide * 0.33f * sr)));
    else
        currentFreq = targetFreq;

    pitchOffsetCents += (pitchOffsetTarget (params) - pitchOffsetCents) * 0.08f;

    const auto pitch = std::exp2 (((params.modAmount * 40.0f + params.vib) * lfo + pitchOffsetCents) / 1200.0f) * currentFreq;
    voiceInc = pitch * perSample;

    // Sync multiplies the body only: the sub-octave and the modulator follow the unsynced body pitch.
    const auto body = detuneRatio (params.detune / 1200.0f) * pitch;
    bodyInc = (params.structure == Structure::sync ? body * params.sync : body) * perSample;
    subInc = body * 0.5 * perSample;
    fmInc = 2.0 * body * perSample;

    // The targets depend on the vowel alone, which moves at most once per block: convert only when it moved.
    if (! (params.vowel == targetVowel))
    {
        targetVowel = params.vowel;
        targetFormants = vowelToFormants (params.vowel);

        for (size_t i = 0; i < targetGain.size(); ++i)
            targetGain[i] = decibelsToGain (targetFormants.gainDb[i]);
    }

    const auto& target = targetFormants;
    const auto shift = shiftRatio ((params.modAmount * 150.0f + params.wobble) * lfo / 1200.0f + params.size);

    // The five band-passes are tuned side by side in two vectors; the three spare lanes tune a harmless
    // 1 kHz and are not used.
    std::array<float, 8> frequencies {}, qs {};
    frequencies.fill (1000.0f);
    qs.fill (1.0f);

    for (size_t i = 0; i < formantFilters.size(); ++i)
    {
        formantFreq[i] += (target.freqHz[i] - formantFreq[i]) * 0.25f;
        formantBw[i] += (target.bandwidthHz[i] - formantBw[i]) * 0.25f;
        formantGain[i] += (targetGain[i] - formantGain[i]) * 0.25f;

        frequencies[i] = formantFreq[i] * shift;
        qs[i] = frequencies[i] / formantBw[i] * 1.5f;
    }

    // Once the formants have settled on their vowel, with no formant vibrato, the tuning repeats itself.
    if (frequencies != tunedFrequencies || qs != tunedQs)
    {
        tunedFrequencies = frequencies;
        tunedQs = qs;

        for (size_t v = 0; v < 2; ++v)
        {
            const auto lanesOf = [v] (const std::array<float, 8>& values)
            { return FastMath::FloatLanes { values[4 * v], values[4 * v + 1], values[4 * v + 2], values[4 * v + 3] }; };
            const auto c = bandPassCoefficients (lanesOf (frequencies), lanesOf (qs), sr);

            for (size_t j = 0; j < 4 && 4 * v + j < formantFilters.size(); ++j)
            {
                auto& filter = formantFilters[4 * v + j];
                filter.k = c.k[j];
                filter.a1 = c.a1[j];
                filter.a2 = c.a2[j];
                filter.a3 = c.a3[j];
                filter.g = c.g[j];
            }
        }
    }

    const auto cutoff = params.cutoff * cutoffRatio ((float) (note - 60) * params.keytrk / 12.0f + filterEnvLevel * params.fenv / 1200.0f);
    cutoffHz = std::clamp (cutoff, 30.0f, 18000.0f);

    // Only the selected low-pass is tuned, and only when its settings moved (in a held note they
    // rest); the other keeps its last coefficients for when it comes back.
    if (cutoffHz != tunedCutoff || params.reso != tunedReso || params.filt != tunedLowPass)
    {
        tunedCutoff = cutoffHz;
        tunedReso = params.reso;
        tunedLowPass = params.filt;
        tuneLowPass (params);
    }

    switch (params.structure)
    {
        case Structure::ring:
            voiceGain = 1.0f;
            bodyGain = (params.bal + 0.3f) * 2.5f;
            break;
        case Structure::form:
            voiceGain = 2.5f;
            bodyGain = params.bal * 1.2f + 0.2f;
            break;
        default:
            voiceGain = (1.0f - params.bal) * 2.2f;
            bodyGain = params.bal * 1.6f;
            break;
    }
}

void Voice::render (float* out, int count, const SynthParams& params) noexcept
{
    Voice* const self = this;
    VoiceGroup::render (&self, 1, out, count, params);
}
