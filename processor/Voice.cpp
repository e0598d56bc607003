#include "Voice.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The straight rise shared by both envelopes; it ends at 1 and hands over to the decay.
void attack (float& level, EnvStage& stage, float step) noexcept
{
    level += step;

    if (level >= 1.0f)
    {
        level = 1.0f;
        stage = EnvStage::Decay;
    }
}

// Ends within 0.002 of the sustain level, where it settles exactly on it.
void decay (float& level, EnvStage& stage, float sustain, float amount) noexcept
{
    level += (sustain - level) * amount;

    if (level <= sustain + 0.002f)
    {
        level = sustain;
        stage = EnvStage::Sustain;
    }
}

// Two vectors of four lanes: the five formant band-passes, then the breath band-pass and two silent lanes.
// GCC's vector types compile to the baseline SSE instructions, and every lane does exactly the
// arithmetic of Svf::step in the same order, so the result is the same to the bit.
using Lanes = float __attribute__ ((vector_size (16)));

struct BandPassLanes
{
    static constexpr size_t breathLane = numFormants;

    BandPassLanes (std::array<Svf, numFormants>& formants, Svf& breath) noexcept
        :
        filters { &formants[0], &formants[1], &formants[2], &formants[3], &formants[4], &breath }
    {
        for (size_t j = 0; j < filters.size(); ++j)
        {
            ic1[j / 4][j % 4] = filters[j]->ic1eq;
            ic2[j / 4][j % 4] = filters[j]->ic2eq;
        }

        loadCoefficients();
    }

    // After a control update has retuned the formants.
    void loadCoefficients() noexcept
    {
        for (size_t j = 0; j < filters.size(); ++j)
        {
            a1[j / 4][j % 4] = filters[j]->a1;
            a2[j / 4][j % 4] = filters[j]->a2;
            a3[j / 4][j % 4] = filters[j]->a3;
            k[j / 4][j % 4] = filters[j]->k;
        }
    }

    void storeStates() noexcept
    {
        for (size_t j = 0; j < filters.size(); ++j)
        {
            filters[j]->ic1eq = ic1[j / 4][j % 4];
            filters[j]->ic2eq = ic2[j / 4][j % 4];
        }
    }

    // One step of every filter: the formants take formantIn, the breath filter the noise. Leaves band x k.
    void step (float formantIn, float noiseIn) noexcept
    {
        const Lanes in[2] = { Lanes { formantIn, formantIn, formantIn, formantIn }, Lanes { formantIn, noiseIn, 0.0f, 0.0f } };

        for (size_t v = 0; v < 2; ++v)
        {
            const auto e = in[v] - ic2[v];
            const auto band = a1[v] * ic1[v] + a2[v] * e;
            const auto low = ic2[v] + a2[v] * ic1[v] + a3[v] * e;
            ic1[v] = 2.0f * band - ic1[v];
            ic2[v] = 2.0f * low - ic2[v];
            bandTimesK[v] = band * k[v];
        }
    }

    float bandTimesKOf (size_t j) const noexcept { return bandTimesK[j / 4][j % 4]; }

    std::array<Svf*, numFormants + 1> filters;
    Lanes ic1[2] {}, ic2[2] {}, a1[2] {}, a2[2] {}, a3[2] {}, k[2] {}, bandTimesK[2] {};
};

// The framework's random generator stepped inline, the same sequence to the bit: its out-of-line call
// every sample made the compiler save and reload every vector register around it.
struct InlineNoise
{
    explicit InlineNoise (const juce::Random& random) noexcept :
        seed (random.getSeed()) {}

    // Uniform in [-1, 1), as 2 x nextFloat() - 1.
    float nextBipolar() noexcept
    {
        seed = (juce::int64) ((((juce::uint64) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
        auto result = (float) (juce::uint32) (seed >> 16) / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);

        if (result == 1.0f)
            result = 1.0f - std::numeric_limits<float>::epsilon();

        return 2.0f * result - 1.0f;
    }

    juce::int64 seed;
};

} // namespace

void Voice::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    setupBandPass (breathFilter, 2800.0f, 0.8f, (float) newSampleRate);
    active = false;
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

    vibPhase = wrapPhase (vibPhase + params.vibrate * (double) controlPeriod / sampleRate);
    const auto lfo = FastMath::sinOfSmallAngle (twoPi * (float) vibPhase);

    // After t seconds the remaining interval has shrunk to exp (-t / (0.33 x glide)).
    if (params.glide > 0.001f)
        currentFreq += (targetFreq - currentFreq) * (1.0f - std::exp ((float) -controlPeriod / (params.glide * 0.33f * sr)));
    else
        currentFreq = targetFreq;

    pitchOffsetCents += (pitchOffsetTarget (params) - pitchOffsetCents) * 0.08f;

    const auto pitch = std::exp2 (((params.modAmount * 40.0f + params.vib) * lfo + pitchOffsetCents) / 1200.0f) * currentFreq;
    voiceInc = pitch / sampleRate;

    // Sync multiplies the body only: the sub-octave and the modulator follow the unsynced body pitch.
    const auto body = std::exp2 (params.detune / 1200.0f) * pitch;
    bodyInc = (params.structure == Structure::sync ? body * params.sync : body) / sampleRate;
    subInc = body * 0.5 / sampleRate;
    fmInc = 2.0 * body / sampleRate;

    // The targets depend on the vowel alone, which moves at most once per block: convert only when it moved.
    if (! (params.vowel == targetVowel))
    {
        targetVowel = params.vowel;
        targetFormants = vowelToFormants (params.vowel);

        for (size_t i = 0; i < targetGain.size(); ++i)
            targetGain[i] = decibelsToGain (targetFormants.gainDb[i]);
    }

    const auto& target = targetFormants;
    const auto shift = std::exp2 ((params.modAmount * 150.0f + params.wobble) * lfo / 1200.0f + params.size);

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

    for (size_t v = 0; v < 2; ++v)
    {
        const auto lanesOf = [v] (const std::array<float, 8>& values)
        { return Lanes { values[4 * v], values[4 * v + 1], values[4 * v + 2], values[4 * v + 3] }; };
        const auto c = bandPassCoefficients (lanesOf (frequencies), lanesOf (qs), sr);

        for (size_t j = 0; j < 4 && 4 * v + j < formantFilters.size(); ++j)
        {
            auto& filter = formantFilters[4 * v + j];
            filter.k = c.k[j];
            filter.a1 = c.a1[j];
            filter.a2 = c.a2[j];
            filter.a3 = c.a3[j];
        }
    }

    const auto cutoff = params.cutoff * std::exp2 ((float) (note - 60) * params.keytrk / 12.0f + filterEnvLevel * params.fenv / 1200.0f);
    cutoffHz = std::clamp (cutoff, 30.0f, 18000.0f);

    // Only the selected low-pass is tuned; the other keeps its last coefficients for when it comes back.
    if (params.filt == LowPass::lp12)
    {
        setupBandPass (lowPass12, cutoffHz, params.reso * 10.0f + 0.7f, sr);
    }
    else
    {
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

// Inlined into the per-sample path: a call per sample would cost as much as a ladder stage.
// The chain from one sample's output through the feedback, the shaper and the four stages to the next
// is what limits a voice's speed, so all that can be is kept off it: the feedback's gains are one factor
// on the sum, whose last term is the newest state, and each stage is G x + (1 - G) s with (1 - G) s
// ready before x arrives (the same filter as s + G (x - s), reassociated).
forcedinline float Voice::processLadder (float input) noexcept
{
    const auto g = ladderG;
    const auto oneMinusG = 1.0f - g;
    const auto feedback = ((ladderState[0] * g + ladderState[1]) * g + ladderState[2]) * g + ladderState[3];
    const auto u = std::clamp (ladderInputGain * input - ladderFeedbackGain * feedback, -3.0f, 3.0f);

    // Rational tanh shape that reaches exactly 1 at the input limit of 3.
    auto x = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);

    for (auto& state : ladderState)
    {
        const auto y = g * x + oneMinusG * state;
        state = 2.0f * y - state;
        x = y;
    }

    // The driven "303" input would otherwise come out louder than "LP24".
    return x * ladderOutputScale;
}

void Voice::render (float* out, int count, const SynthParams& params) noexcept
{
    if (! active)
        return;

    const auto sr = (float) sampleRate;

    // exp (-3 / (sr x T)) per sample covers all but e^-3 (about 5 percent) of the distance in T seconds.
    const auto perSampleFactor = [sr] (float seconds)
    { return std::exp (-3.0f / (sr * seconds)); };
    const auto breathDecay = perSampleFactor (std::max (params.bdec, 0.01f));
    const auto attackStep = 1.0f / (sr * std::max (params.a, 0.001f));
    const auto decayAmount = 1.0f - perSampleFactor (std::max (params.d, 0.005f));
    const auto releaseFactor = perSampleFactor (std::max (params.r, 0.005f));
    const auto filterAttackStep = 1.0f / (sr * 0.008f);
    const auto filterDecayAmount = 1.0f - perSampleFactor (std::max (params.fdec, 0.01f));
    const auto filterReleaseFactor = perSampleFactor (std::max (params.r, 0.01f));
    const auto fmDepth = params.fm * 1.5f;
    const auto formBodyGain = params.bal + 0.2f;
    const auto subLevel = params.sub * 0.6f;
    const auto noteGain = velocity * 0.5f;

    // Local copies: out may alias any float, so a field read through params would be read again every sample.
    const auto structure = params.structure;
    const auto wave = params.wave;
    const auto lowPass = params.filt;
    const auto sustain = params.s;
    const auto filterSustain = params.fsus;

    // The filters' states stay in vector registers for the slice and go back to the voice at its end.
    BandPassLanes bandPasses (formantFilters, breathFilter);
    InlineNoise breathNoise (noise);

    for (int i = 0; i < count; ++i)
    {
        // The countdown lives in the voice, so slices and blocks do not change the control rate.
        if (controlCountdown-- <= 0)
        {
            controlCountdown = controlPeriod - 1;
            updateControl (params);
            bandPasses.loadCoefficients();
        }

        switch (ampStage)
        {
            case EnvStage::Attack:
                attack (ampLevel, ampStage, attackStep);
                break;
            case EnvStage::Decay:
                decay (ampLevel, ampStage, sustain, decayAmount);
                break;
            case EnvStage::Sustain:
                ampLevel = sustain;
                break;
            case EnvStage::Release:
                ampLevel *= releaseFactor;

                if (ampLevel < 0.0003f)
                {
                    ampLevel = 0.0f;
                    ampStage = EnvStage::Idle;
                    active = false;
                }
                break;
            case EnvStage::Idle:
                break;
        }

        // The filter sustain holds where the decay ended: later "fsus" changes do not move it.
        switch (filterEnvStage)
        {
            case EnvStage::Attack:
                attack (filterEnvLevel, filterEnvStage, filterAttackStep);
                break;
            case EnvStage::Decay:
                decay (filterEnvLevel, filterEnvStage, filterSustain, filterDecayAmount);
                break;
            case EnvStage::Release:
                filterEnvLevel *= filterReleaseFactor;
                break;
            case EnvStage::Idle:
            case EnvStage::Sustain:
                break;
        }

        if (! active)
            break;

        voicePhase += voiceInc;

        if (voicePhase >= 1.0)
        {
            voicePhase = wrapPhase (voicePhase);

            // The body restarts where its own cycle would be at the time since the voice's exact wrap.
            if (structure == Structure::sync)
                bodyPhase = bodyInc / std::max (voiceInc, 1e-9) * voicePhase;
        }

        const auto saw = 2.0f * (float) voicePhase - 1.0f - polyBlep ((float) voicePhase, (float) voiceInc);

        // Without FM the sine would be multiplied by 0: skip it, but keep the modulator's phase running.
        fmPhase = wrapPhase (fmPhase + fmInc);
        const auto fmSwing = fmDepth != 0.0f ? FastMath::sinOfSmallAngle (twoPi * (float) fmPhase) * fmDepth + 1.0f : 1.0f;
        const auto bodyStep = fmSwing * (float) bodyInc;

        // Deep modulation makes the step negative: the body phase may then dip below 0 for a while.
        bodyPhase = wrapPhase (bodyPhase + bodyStep);

        const auto t = (float) bodyPhase;
        const auto dt = std::min (bodyStep, 0.45f);
        float bodyWave;

        switch (wave)
        {
            case BodyWave::saw:
                bodyWave = 2.0f * t - 1.0f - polyBlep (t, dt);
                break;
            case BodyWave::square:
            {
                const auto halfCycleLater = (t + 0.5f) - FastMath::floorOf (t + 0.5f);
                bodyWave = (t < 0.5f ? 1.0f : -1.0f) + polyBlep (t, dt) - polyBlep (halfCycleLater, dt);
                break;
            }
            default:
                bodyWave = 1.0f - 4.0f * std::abs (t - 0.5f);
                break;
        }

        subPhase = wrapPhase (subPhase + subInc);
        const auto subSquare = subPhase < 0.5 ? 1.0f : -1.0f;
        const auto bodyIn = subSquare * subLevel + bodyWave * 0.7f;

        const auto filtered = lowPass == LowPass::lp12 ? lowPass12.step (bodyIn).low : processLadder (bodyIn);

        const auto formantIn = structure == Structure::form ? formBodyGain * filtered + saw * 0.25f : saw;

        // The formants and the breath filter step together, as vectors. The noise is drawn and filtered
        // every sample, even when the breath is off, so its sequence runs on unchanged.
        bandPasses.step (formantIn, breathNoise.nextBipolar());
        auto formants = 0.0f;

        for (size_t f = 0; f < numFormants; ++f)
            formants += bandPasses.bandTimesKOf (f) * formantGain[f];

        float mix;

        switch (structure)
        {
            case Structure::ring:
                mix = formants * filtered * bodyGain * 1.6f;
                break;
            case Structure::form:
                mix = formants * voiceGain * 0.45f;
                break;
            default:
                mix = filtered * bodyGain * 0.8f + formants * voiceGain * 0.55f;
                break;
        }

        breathLevel *= breathDecay;
        const auto breath = bandPasses.bandTimesKOf (BandPassLanes::breathLane) * breathLevel * 1.2f;

        out[i] += (breath + mix) * ampLevel * noteGain;
    }

    bandPasses.storeStates();
    noise.setSeed (breathNoise.seed);
}
