#include "VoiceGroup.h"
#include "BreathNoise.h"
#include "FastMath.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
using Floats = FastMath::FloatLanes;
using FastMath::select;
using Ints = FastMath::IntLanes;
// Four doubles as two SSE registers of two: the phases need doubles, and the compiler would take a
// vector of four doubles apart into single ones on the baseline instruction set.
struct Doubles
{
    using Pair = double __attribute__ ((vector_size (16)));
    using PairMask = int64_t __attribute__ ((vector_size (16)));

    double get (int j) const noexcept { return j < 2 ? low[j] : high[j - 2]; }

    void set (int j, double x) noexcept
    {
        if (j < 2)
            low[j] = x;
        else
            high[j - 2] = x;
    }

    friend Doubles operator+ (Doubles a, Doubles b) noexcept { return { a.low + b.low, a.high + b.high }; }
    friend Doubles operator* (Doubles a, Doubles b) noexcept { return { a.low * b.low, a.high * b.high }; }

    Pair low {}, high {};
};

Doubles::Pair select (Doubles::PairMask mask, Doubles::Pair a, Doubles::Pair b) noexcept
{
    return (Doubles::Pair) ((mask & (Doubles::PairMask) a) | (~mask & (Doubles::PairMask) b));
}

// Subtracts the whole part once a phase reaches 1, as a voice wraps its phases (truncation is the floor there).
Doubles::Pair wrapPhases (Doubles::Pair phase) noexcept
{
    const auto whole = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (phase));
    return select (phase >= 1.0, phase - whole, phase);
}

// The same for a phase below 2, as it is after a step below 1 from a wrapped phase: one subtraction.
Doubles::Pair wrapPhaseOnce (Doubles::Pair phase) noexcept
{
    const Doubles::Pair one { 1.0, 1.0 };
    return phase - (Doubles::Pair) ((Doubles::PairMask) (phase >= 1.0) & (Doubles::PairMask) one);
}

Doubles::Pair wrapPhases (Doubles::Pair phase, bool belowTwo) noexcept
{
    return belowTwo ? wrapPhaseOnce (phase) : wrapPhases (phase);
}

Doubles wrapPhases (Doubles phase, bool belowTwo) noexcept
{
    return { wrapPhases (phase.low, belowTwo), wrapPhases (phase.high, belowTwo) };
}

Floats toFloats (Doubles x) noexcept
{
    return (Floats) _mm_movelh_ps (_mm_cvtpd_ps (x.low), _mm_cvtpd_ps (x.high));
}

Doubles toDoubles (Floats x) noexcept
{
    return { _mm_cvtps_pd (x), _mm_cvtps_pd (_mm_movehl_ps (x, x)) };
}

constexpr int lanes = 4; // voices in a vector
constexpr float twoPi = 6.28318531f;

// The five formant band-passes, then the breath band-pass.
constexpr size_t numBandPasses = numFormants + 1;
constexpr size_t breathBandPass = numFormants;

// Below this the breath lies more than 180 dB under full scale: its noise and band-pass are then
// skipped, and caught up when a new note lifts the level again.
constexpr float inaudibleBreath = 1.0e-9f;

Ints stageLanes (EnvStage stage) noexcept { return Ints {} + (int32_t) stage; }

bool anyOf (Ints mask) noexcept
{
    return _mm_movemask_ps ((__m128) mask) != 0;
}

// polyBlep, which is 0 except within a step of a wrap. Most samples of most voices lie nowhere near one,
// so the lanes pass over it together unless one of them is.
Floats bandLimiting (Floats t, Floats dt, Floats inverseDt) noexcept
{
    if (! anyOf ((dt > t) | (t > 1.0f - dt)))
        return Floats {};

    return polyBlep (t, dt, inverseDt);
}

Floats absOf (Floats x) noexcept
{
    return (Floats) ((Ints) x & 0x7fffffff);
}

// The straight rise to 1 and the decay that settles on the sustain level once within 0.002 of it, as
// both envelopes have them; each lane takes the step of its own stage.
void attackOrDecay (Floats& level, Ints& stage, Floats attackStep, Floats sustain, Floats decayAmount) noexcept
{
    const Floats one = Floats {} + 1.0f;
    const auto attacked = level + attackStep;
    const auto attackEnds = attacked >= 1.0f;
    const auto decayed = level + (sustain - level) * decayAmount;
    const auto decayEnds = decayed <= sustain + 0.002f;
    const auto inAttack = stage == stageLanes (EnvStage::Attack);
    const auto inDecay = stage == stageLanes (EnvStage::Decay);

    level = select (inAttack, select (attackEnds, one, attacked), select (inDecay, select (decayEnds, sustain, decayed), level));
    stage = select (inAttack & attackEnds, stageLanes (EnvStage::Decay), select (inDecay & decayEnds, stageLanes (EnvStage::Sustain), stage));
}

// An envelope's step as level x factor + ((towards - level) x pull + offset), for lanes whose stage
// holds through a control period. Each stage's own step is of that form with the other terms exact
// zeros (the attack adds its offset, the decay pulls towards the sustain, the release scales, the
// amplitude's sustain takes its offset), so where no stage can end the lanes take it with no stage to
// test, to the same bits. They must be the same: where a decay snaps to its sustain moves with the
// last bit.
struct EnvelopeStep
{
    Floats next (Floats level) const noexcept { return level * factor + ((towards - level) * pull + offset); }

    Floats factor, towards, pull, offset;
    Ints holds; // lanes whose stage cannot end within a control period
};

// What stays the same through a render call, from the block's parameters; the per-sample factors as
// vectors, ready to multiply all lanes.
struct CallSettings
{
    explicit CallSettings (const SynthParams& params, float sampleRate) noexcept :
        structure (params.structure), wave (params.wave), lowPass (params.filt), fmOn (params.fm != 0.0f)
    {
        // exp (-3 / (sr x T)) per sample covers all but e^-3 (about 5 percent) of the distance in T seconds.
        const auto perSampleFactor = [sampleRate] (float seconds)
        { return Floats {} + std::exp (-3.0f / (sampleRate * seconds)); };

        breathDecay = perSampleFactor (std::max (params.bdec, 0.01f));
        attackStep = Floats {} + 1.0f / (sampleRate * std::max (params.a, 0.001f));
        decayAmount = 1.0f - perSampleFactor (std::max (params.d, 0.005f));
        releaseFactor = perSampleFactor (std::max (params.r, 0.005f));
        filterAttackStep = Floats {} + 1.0f / (sampleRate * 0.008f);
        filterDecayAmount = 1.0f - perSampleFactor (std::max (params.fdec, 0.01f));
        filterReleaseFactor = perSampleFactor (std::max (params.r, 0.01f));
        fmDepth = Floats {} + params.fm * 1.5f;
        formBodyGain = Floats {} + (params.bal + 0.2f);
        subLevel = Floats {} + params.sub * 0.6f;
        sustain = Floats {} + params.s;
        filterSustain = Floats {} + params.fsus;
        decayKeepPerPeriod = perPeriod (1.0f - decayAmount);
        releasePerPeriod = perPeriod (releaseFactor);
        filterDecayKeepPerPeriod = perPeriod (1.0f - filterDecayAmount);
    }

    // A factor applied once a sample, over a control period.
    static Floats perPeriod (Floats factor) noexcept
    {
        auto product = Floats {} + 1.0f;

        for (int n = 0; n < Voice::controlPeriod; ++n)
            product *= factor;

        return product;
    }

    int32_t structure, wave, lowPass;
    bool fmOn;
    Floats breathDecay, attackStep, decayAmount, releaseFactor;
    Floats filterAttackStep, filterDecayAmount, filterReleaseFactor;
    Floats decayKeepPerPeriod, releasePerPeriod, filterDecayKeepPerPeriod;
    Floats fmDepth, formBodyGain, subLevel, sustain, filterSustain;
};

// The voices' states and the coefficients of their last control update, one voice per lane. A lane
// without a sounding voice holds zeros and adds nothing.
class Group
{
public:
    // A voice alone in the call is spread (see slotOf).
    Group (Voice* const* voicesToRender, int numVoices, bool alone) noexcept
    {
        const auto count = std::min (numVoices, lanes);
        spread = alone && std::any_of (voicesToRender, voicesToRender + std::max (count, 0), [] (const Voice* v)
                                       { return v->active; });

        for (int j = 0, lane = 0; j < count; ++j)
            if (voicesToRender[j]->active)
                load (spread ? lane++ : j, *voicesToRender[j]);
    }

    bool anyAlive() const noexcept { return anyOf (alive); }
    bool isSpread() const noexcept { return spread; }

    // Runs the control update of every voice whose countdown has run out, as the voice does on its own.
    void updateDueControls (const SynthParams& params) noexcept
    {
        for (int j = 0; j < lanes; ++j)
        {
            if (alive[j] == 0 || countdown[(size_t) j] > 0)
                continue;

            countdown[(size_t) j] = Voice::controlPeriod;
            auto& voice = *voices[(size_t) j];
            voice.filterEnvLevel = filterEnvLevel[j];
            voice.updateControl (params);
            loadControl (j, voice);
        }
    }

    // Samples before the next control update of any voice.
    int samplesUntilControl() const noexcept
    {
        auto samples = Voice::controlPeriod;

        for (int j = 0; j < lanes; ++j)
            if (alive[j] != 0)
                samples = std::min (samples, countdown[(size_t) j]);

        return samples;
    }

    void advanceCountdowns (int samples) noexcept
    {
        for (int j = 0; j < lanes; ++j)
            if (alive[j] != 0)
                countdown[(size_t) j] -= samples;
    }

    // For a run without the breath: its draws are owed.
    void addBreathLag (int samples) noexcept
    {
        for (int j = 0; j < lanes; ++j)
            if (alive[j] != 0)
                breathLag[(size_t) j] += samples;
    }

    // What holds through a run of samples in which no control update falls.
    struct Run
    {
        bool envelopesStill; // every sounding voice holds its sustain
        bool envelopesHold = true; // no sounding voice's envelope can change its stage
        EnvelopeStep ampStep, filterStep; // the envelopes' steps where they hold
        bool breathing; // some voice's breath can be heard
        bool belowTwo; // no phase can pass 2 in one step
        Floats voiceInverse, steadyBodyDt, steadyBodyInverse; // the steps hold; only FM moves the body's
        Doubles steadyBodyStep;
    };

    Run beginRun (int count, const CallSettings& settings) noexcept;

    // The run's sample n in every lane; a lane without a sounding voice gives 0. The layout is known
    // when compiled, so that the samples' loop does not test it.
    template <bool spreadLayout>
    Floats step (int n, const Run& run, const CallSettings& settings) noexcept;
    void stepEnvelopesByStage (int n, const Run& run, const CallSettings& settings) noexcept;

    void endRun (int count, const Run& run) noexcept
    {
        if (! run.breathing)
            addBreathLag (count);
    }

private:
    // Whether every sounding voice holds its sustain: the envelopes then stand still.
    bool envelopesStandStill() const noexcept
    {
        const auto ampHolds = ampStage == stageLanes (EnvStage::Sustain);
        const auto filterHolds = (filterEnvStage == stageLanes (EnvStage::Sustain)) | (filterEnvStage == stageLanes (EnvStage::Idle));
        return ! anyOf (alive & ~(ampHolds & filterHolds));
    }

    // The envelopes' steps in the stages they hold; margins far above the rounding of a period's steps
    // keep a stage that might end out of them.
    static EnvelopeStep attackOrDecayStep (Floats level, Ints stage, Floats attackStep, Floats sustain, Floats decayAmount, Floats decayKeepPerPeriod) noexcept
    {
        const Floats zero {}, one = zero + 1.0f;
        const auto inAttack = stage == stageLanes (EnvStage::Attack);
        const auto inDecay = stage == stageLanes (EnvStage::Decay);
        const auto attackHolds = level + attackStep * (float) Voice::controlPeriod < 0.9999f;
        const auto decayHolds = (level - sustain) * decayKeepPerPeriod > 0.0021f;

        return { one, sustain, select (inDecay, decayAmount, zero), select (inAttack, attackStep, zero),
                 (inAttack & attackHolds) | (inDecay & decayHolds) | ~(inAttack | inDecay) };
    }

    // The amplitude's sustain sets the level; its release ends below 0.0003.
    EnvelopeStep ampStep (const CallSettings& settings) const noexcept
    {
        auto step = attackOrDecayStep (ampLevel, ampStage, settings.attackStep, settings.sustain, settings.decayAmount, settings.decayKeepPerPeriod);
        const auto inSustain = ampStage == stageLanes (EnvStage::Sustain);
        const auto inRelease = ampStage == stageLanes (EnvStage::Release);
        const auto releaseHolds = ampLevel * settings.releasePerPeriod > 0.00031f;

        step.factor = select (inSustain, Floats {}, select (inRelease, settings.releaseFactor, step.factor));
        step.offset = select (inSustain, settings.sustain, step.offset);
        step.holds = select (inRelease, releaseHolds, step.holds);
        return step;
    }

    // The filter envelope's sustain holds the level where the decay ended; its release never ends.
    EnvelopeStep filterStep (const CallSettings& settings) const noexcept
    {
        auto step = attackOrDecayStep (filterEnvLevel, filterEnvStage, settings.filterAttackStep, settings.filterSustain, settings.filterDecayAmount, settings.filterDecayKeepPerPeriod);
        step.factor = select (filterEnvStage == stageLanes (EnvStage::Release), settings.filterReleaseFactor, step.factor);
        return step;
    }

    bool breathAudible() const noexcept
    {
        return anyOf (alive & (breathLevel >= inaudibleBreath));
    }

    // Whether no phase can pass 2 in one step: below half a cycle a step, with no sync to throw the body
    // ahead, one subtraction wraps every phase.
    bool stepsStayBelowHalf (const CallSettings& settings) const noexcept
    {
        if (settings.structure == Structure::sync)
            return false;

        const auto bodyReach = 1.0 + std::abs ((double) settings.fmDepth[0]);

        for (int j = 0; j < lanes; ++j)
            if (alive[j] != 0 && ! (voiceInc.get (j) < 0.5 && subInc.get (j) < 0.5 && bodyInc.get (j) * bodyReach < 0.5))
                return false;

        return true;
    }

    // The lanes whose breath was skipped take their missed draws before the breath sounds again.
    void catchUpBreath() noexcept
    {
        for (int j = 0; j < lanes; ++j)
        {
            if (alive[j] == 0 || breathLag[(size_t) j] == 0)
                continue;

            auto& voice = *voices[(size_t) j];
            const auto slot = slotOf (breathBandPass, j);
            voice.breathFilter.ic1eq = ic1[slot.vector][slot.lane];
            voice.breathFilter.ic2eq = ic2[slot.vector][slot.lane];
            voice.noise.setSeed (noise[(size_t) j].seed);
            voice.breathLag = breathLag[(size_t) j];
            voice.catchUpBreath();
            ic1[slot.vector][slot.lane] = voice.breathFilter.ic1eq;
            ic2[slot.vector][slot.lane] = voice.breathFilter.ic2eq;
            noise[(size_t) j].seed = voice.noise.getSeed();
            breathLag[(size_t) j] = 0;
        }
    }

public:
    void store() noexcept
    {
        for (int j = 0; j < lanes; ++j)
            if (alive[j] != 0)
                store (j);
    }

private:
    void load (int j, Voice& voice) noexcept
    {
        voices[(size_t) j] = &voice;
        alive[j] = -1;
        voicePhase.set (j, voice.voicePhase);
        bodyPhase.set (j, voice.bodyPhase);
        subPhase.set (j, voice.subPhase);
        fmPhase.set (j, voice.fmPhase);
        ampLevel[j] = voice.ampLevel;
        ampStage[j] = (int32_t) voice.ampStage;
        filterEnvLevel[j] = voice.filterEnvLevel;
        filterEnvStage[j] = (int32_t) voice.filterEnvStage;
        breathLevel[j] = voice.breathLevel;
        noteGain[j] = voice.velocity * 0.5f;

        for (size_t f = 0; f < numBandPasses; ++f)
        {
            const auto& filter = bandPass (voice, f);
            const auto slot = slotOf (f, j);
            ic1[slot.vector][slot.lane] = filter.ic1eq;
            ic2[slot.vector][slot.lane] = filter.ic2eq;
        }

        // The breath band-pass keeps the tuning it got when the voice was prepared.
        const auto breath = slotOf (breathBandPass, j);
        a1[breath.vector][breath.lane] = voice.breathFilter.a1;
        a2[breath.vector][breath.lane] = voice.breathFilter.a2;
        prewarped[breath.vector][breath.lane] = voice.breathFilter.g;
        kGain[breath.vector][breath.lane] = voice.breathFilter.k * 1.2f;

        for (size_t s = 0; s < ladderState.size(); ++s)
            ladderState[s][j] = voice.ladderState[s];

        lowIc1[j] = voice.lowPass12.ic1eq;
        lowIc2[j] = voice.lowPass12.ic2eq;
        countdown[(size_t) j] = voice.controlCountdown;
        noise[(size_t) j].seed = voice.noise.getSeed();
        breathLag[(size_t) j] = voice.breathLag;
        loadControl (j, voice);
    }

    // What the voice's control update sets.
    void loadControl (int j, const Voice& voice) noexcept
    {
        voiceInc.set (j, voice.voiceInc);
        bodyInc.set (j, voice.bodyInc);
        subInc.set (j, voice.subInc);
        fmInc.set (j, voice.fmInc);
        syncRatio.set (j, voice.bodyInc / std::max (voice.voiceInc, 1e-9));
        voiceIncAsFloat[j] = (float) voice.voiceInc;
        bodyIncAsFloat[j] = (float) voice.bodyInc;

        for (size_t f = 0; f < numFormants; ++f)
        {
            const auto& filter = voice.formantFilters[f];
            const auto slot = slotOf (f, j);
            a1[slot.vector][slot.lane] = filter.a1;
            a2[slot.vector][slot.lane] = filter.a2;
            prewarped[slot.vector][slot.lane] = filter.g;
            kGain[slot.vector][slot.lane] = filter.k * voice.formantGain[f];
        }

        lowA1[j] = voice.lowPass12.a1;
        lowA2[j] = voice.lowPass12.a2;
        lowG[j] = voice.lowPass12.g;
        ladderG[j] = voice.ladderG;
        ladderInputGain[j] = voice.ladderInputGain;
        ladderFeedbackGain[j] = voice.ladderFeedbackGain;
        ladderOutputScale[j] = voice.ladderOutputScale;
        voiceGain[j] = voice.voiceGain;
        bodyGain[j] = voice.bodyGain;
    }

    void store (int j) noexcept
    {
        auto& voice = *voices[(size_t) j];
        voice.voicePhase = voicePhase.get (j);
        voice.bodyPhase = bodyPhase.get (j);
        voice.subPhase = subPhase.get (j);
        voice.fmPhase = fmPhase.get (j);
        voice.ampLevel = ampLevel[j];
        voice.ampStage = (EnvStage) ampStage[j];
        voice.filterEnvLevel = filterEnvLevel[j];
        voice.filterEnvStage = (EnvStage) filterEnvStage[j];
        voice.breathLevel = breathLevel[j];

        for (size_t f = 0; f < numBandPasses; ++f)
        {
            auto& filter = bandPass (voice, f);
            const auto slot = slotOf (f, j);
            filter.ic1eq = ic1[slot.vector][slot.lane];
            filter.ic2eq = ic2[slot.vector][slot.lane];
        }

        for (size_t s = 0; s < ladderState.size(); ++s)
            voice.ladderState[s] = ladderState[s][j];

        voice.lowPass12.ic1eq = lowIc1[j];
        voice.lowPass12.ic2eq = lowIc2[j];
        voice.controlCountdown = countdown[(size_t) j];
        voice.noise.setSeed (noise[(size_t) j].seed);
        voice.breathLag = breathLag[(size_t) j];
    }

    // A voice whose release has died away in the run's sample n: it is stored as it stands and its lane
    // falls silent.
    void end (int j, int n, bool breathing) noexcept
    {
        countdown[(size_t) j] -= n + 1;

        if (! breathing)
            breathLag[(size_t) j] += n;

        store (j);
        voices[(size_t) j]->active = false;
        alive[j] = 0;
    }

    static Svf& bandPass (Voice& voice, size_t f) noexcept
    {
        return f == breathBandPass ? voice.breathFilter : voice.formantFilters[f];
    }

    static const Svf& bandPass (const Voice& voice, size_t f) noexcept
    {
        return f == breathBandPass ? voice.breathFilter : voice.formantFilters[f];
    }

    // Where band-pass f of the voice in lane j lives: in lane j of vector f, or, for a voice alone in
    // the group, spread over the lanes of the first two vectors (formants 0 to 3, then formant 4 and the
    // breath), so that its six band-passes take two vector steps instead of six.
    struct Slot
    {
        size_t vector;
        int lane;
    };

    Slot slotOf (size_t f, int j) const noexcept
    {
        return spread ? Slot { f / (size_t) lanes, (int) (f % (size_t) lanes) } : Slot { f, j };
    }

    // Inlined into the per-sample path. The chain from one sample's output through the feedback, the
    // shaper and the four stages to the next is what limits a voice's speed, so all that can be is kept
    // off it: the feedback's gains are one factor on the sum, whose last term is the newest state, and
    // each stage is G x + (1 - G) s with (1 - G) s ready before x arrives (s + G (x - s), reassociated).
    forcedinline Floats processLadder (Floats input) noexcept
    {
        const auto g = ladderG;
        const auto oneMinusG = 1.0f - g;
        const auto feedback = ((ladderState[0] * g + ladderState[1]) * g + ladderState[2]) * g + ladderState[3];
        const auto v = ladderInputGain * input - ladderFeedbackGain * feedback;
        // Held within 3 either way by a maximum and a minimum: two instructions where selects take eight.
        const auto u = (Floats) _mm_min_ps (_mm_max_ps (v, Floats {} - 3.0f), Floats {} + 3.0f);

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

    std::array<Voice*, lanes> voices {};
    bool spread = false; // one voice, its band-passes spread over the lanes (see slotOf)
    Ints alive {};
    std::array<int, lanes> countdown {};
    std::array<BreathNoise, lanes> noise {};
    std::array<int64_t, lanes> breathLag {};

    Doubles voicePhase {}, bodyPhase {}, subPhase {}, fmPhase {};
    Doubles voiceInc {}, bodyInc {}, subInc {}, fmInc {};
    Doubles syncRatio {}; // where a synced body restarts, per unit of the voice's phase
    Floats voiceIncAsFloat {}, bodyIncAsFloat {};
    Floats ampLevel {}, filterEnvLevel {}, breathLevel {}, noteGain {};
    Ints ampStage {}, filterEnvStage {};
    std::array<Floats, numBandPasses> ic1 {}, ic2 {}, a1 {}, a2 {}, prewarped {};
    std::array<Floats, numBandPasses> kGain {}; // k times the formant's gain; k times 1.2 for the breath
    std::array<Floats, 4> ladderState {};
    Floats ladderG {}, ladderInputGain {}, ladderFeedbackGain {}, ladderOutputScale {};
    Floats lowIc1 {}, lowIc2 {}, lowA1 {}, lowA2 {}, lowG {};
    Floats voiceGain {}, bodyGain {};
};

Group::Run Group::beginRun (int count, const CallSettings& settings) noexcept
{
    const Floats zero {};
    Run run;
    run.envelopesStill = envelopesStandStill();

    if (! run.envelopesStill)
    {
        run.ampStep = ampStep (settings);
        run.filterStep = filterStep (settings);
        run.envelopesHold = ! anyOf (alive & ~(run.ampStep.holds & run.filterStep.holds));
    }

    run.breathing = breathAudible();
    run.belowTwo = stepsStayBelowHalf (settings);

    if (run.breathing)
        catchUpBreath();

    // A voice alone steps its breath band-pass with its fifth formant's. A breath below hearing stands
    // still, its draws owed as in a vector of its own: as a1 = 1 and a2 = g = 0 the band-pass holds its
    // state exactly.
    if (spread)
    {
        const auto& tuning = voices[0]->breathFilter;
        const auto slot = slotOf (breathBandPass, 0);
        a1[slot.vector][slot.lane] = run.breathing ? tuning.a1 : 1.0f;
        a2[slot.vector][slot.lane] = run.breathing ? tuning.a2 : 0.0f;
        prewarped[slot.vector][slot.lane] = run.breathing ? tuning.g : 0.0f;
    }

    if (run.envelopesStill)
        ampLevel = settings.sustain;

    run.voiceInverse = 1.0f / voiceIncAsFloat;
    run.steadyBodyDt = select (0.45f < bodyIncAsFloat, zero + 0.45f, bodyIncAsFloat);
    run.steadyBodyInverse = 1.0f / run.steadyBodyDt;
    run.steadyBodyStep = toDoubles (bodyIncAsFloat);

    // Without FM nothing reads the modulator's phase within the run: it only has to arrive at its end.
    if (! settings.fmOn)
        fmPhase = wrapPhases (fmPhase + fmInc * Doubles { Doubles::Pair {} + (double) count, Doubles::Pair {} + (double) count }, false);

    return run;
}

// Each lane takes the step of its envelopes' stages, and a voice whose release ends in the run's
// sample n is stored.
forcedinline void Group::stepEnvelopesByStage (int n, const Run& run, const CallSettings& settings) noexcept
{
    const Floats zero {};
    attackOrDecay (ampLevel, ampStage, settings.attackStep, settings.sustain, settings.decayAmount);
    const auto inSustain = ampStage == stageLanes (EnvStage::Sustain);
    const auto inRelease = ampStage == stageLanes (EnvStage::Release);
    const auto released = ampLevel * settings.releaseFactor;
    const auto releaseEnds = inRelease & (released < 0.0003f);
    ampLevel = select (inSustain, settings.sustain, select (inRelease, select (releaseEnds, zero, released), ampLevel));
    ampStage = select (releaseEnds, stageLanes (EnvStage::Idle), ampStage);

    // The filter sustain holds where the decay ended: later "fsus" changes do not move it.
    attackOrDecay (filterEnvLevel, filterEnvStage, settings.filterAttackStep, settings.filterSustain, settings.filterDecayAmount);
    const auto filterReleasing = filterEnvStage == stageLanes (EnvStage::Release);
    filterEnvLevel = select (filterReleasing, filterEnvLevel * settings.filterReleaseFactor, filterEnvLevel);

    if (anyOf (releaseEnds))
    {
        for (int j = 0; j < lanes; ++j)
            if (releaseEnds[j] != 0)
                end (j, n, run.breathing);
    }
}

// Inlined into the loops over a run's samples, so that a second group's sample can fill the gaps
// that the first one's chains of dependent operations leave.
template <bool spreadLayout>
forcedinline Floats Group::step (int n, const Run& run, const CallSettings& settings) noexcept
{
    const Floats zero {};
    const Floats one = zero + 1.0f;

    if (! run.envelopesStill)
    {
        if (run.envelopesHold)
        {
            ampLevel = run.ampStep.next (ampLevel);
            filterEnvLevel = run.filterStep.next (filterEnvLevel);
        }
        else
        {
            stepEnvelopesByStage (n, run, settings);
        }
    }

    // A voice alone lives in lane 0: its phases' second pair of lanes is left as it stands.
    const auto advance = [&run] (Doubles phase, Doubles step)
    {
        return Doubles { wrapPhases (phase.low + step.low, run.belowTwo),
                         spreadLayout ? phase.high : wrapPhases (phase.high + step.high, run.belowTwo) };
    };

    const auto lanesOf = [] (Doubles phase)
    { return spreadLayout ? (Floats) _mm_cvtpd_ps (phase.low) : toFloats (phase); };

    if (settings.structure == Structure::sync)
    {
        const auto unwrapped = voicePhase + voiceInc;
        voicePhase = wrapPhases (unwrapped, run.belowTwo);

        // The body restarts where its own cycle would be at the time since the voice's exact wrap.
        const auto restart = syncRatio * voicePhase;
        bodyPhase = { select (unwrapped.low >= 1.0, restart.low, bodyPhase.low), select (unwrapped.high >= 1.0, restart.high, bodyPhase.high) };
    }
    else
    {
        voicePhase = advance (voicePhase, voiceInc);
    }

    const auto voiceT = lanesOf (voicePhase);
    const auto saw = 2.0f * voiceT - 1.0f - bandLimiting (voiceT, voiceIncAsFloat, run.voiceInverse);

    auto bodyStep = bodyIncAsFloat;
    auto bodyStepAsDoubles = run.steadyBodyStep;

    if (settings.fmOn)
    {
        fmPhase = advance (fmPhase, fmInc);
        bodyStep = (FastMath::sinOfSmallAngle (twoPi * lanesOf (fmPhase)) * settings.fmDepth + 1.0f) * bodyIncAsFloat;
        bodyStepAsDoubles = toDoubles (bodyStep);
    }

    // Deep modulation makes the step negative: the body phase may then dip below 0 for a while.
    bodyPhase = advance (bodyPhase, bodyStepAsDoubles);

    const auto t = lanesOf (bodyPhase);
    auto dt = run.steadyBodyDt;
    auto inverseDt = run.steadyBodyInverse;

    if (settings.fmOn)
    {
        dt = select (0.45f < bodyStep, zero + 0.45f, bodyStep);
        inverseDt = 1.0f / dt;
    }

    Floats bodyWave;

    switch (settings.wave)
    {
        case BodyWave::saw:
            bodyWave = 2.0f * t - 1.0f - bandLimiting (t, dt, inverseDt);
            break;
        case BodyWave::square:
        {
            const auto halfCycleLater = (t + 0.5f) - FastMath::floorOf (t + 0.5f);
            bodyWave = select (t < 0.5f, one, -one) + bandLimiting (t, dt, inverseDt) - bandLimiting (halfCycleLater, dt, inverseDt);
            break;
        }
        default:
            bodyWave = 1.0f - 4.0f * absOf (t - 0.5f);
            break;
    }

    subPhase = advance (subPhase, subInc);

    // 1 in the first half of the cycle, else 1 - 2.
    const Doubles::Pair plusOne { 1.0, 1.0 }, minusTwo { -2.0, -2.0 };
    const auto fall = [&] (Doubles::Pair phase)
    { return plusOne + (Doubles::Pair) (~(Doubles::PairMask) (phase < 0.5) & (Doubles::PairMask) minusTwo); };
    const auto subSquare = lanesOf ({ fall (subPhase.low), fall (subPhase.high) });
    const auto bodyIn = subSquare * settings.subLevel + bodyWave * 0.7f;

    Floats filtered;

    if (settings.lowPass == LowPass::lp12)
        filtered = stepSvf (bodyIn, lowIc1, lowIc2, lowA1, lowA2, lowG).low;
    else
    {
        filtered = processLadder (bodyIn);
    }

    auto formantIn = saw;

    if (settings.structure == Structure::form)
        formantIn = settings.formBodyGain * filtered + saw * 0.25f;

    // A band-pass step, its band output scaled by k (unit gain at the centre) and the output's gain.
    const auto stepBandPass = [this] (size_t f, Floats in)
    { return stepSvf (in, ic1[f], ic2[f], a1[f], a2[f], prewarped[f]).band * kGain[f]; };

    auto formants = zero;
    Floats spreadBreath {};

    if constexpr (spreadLayout)
    {
        // The voice in lane 0 feeds its four first formants in vector 0, its fifth and its breath in
        // vector 1, and their outputs are added in the order the lanes of separate vectors would be.
        const auto in = formantIn[0];
        const auto first = stepBandPass (0, zero + in);
        const auto breathIn = run.breathing ? noise[0].nextBipolar() : 0.0f;
        const auto second = stepBandPass (1, Floats { in, breathIn, 0.0f, 0.0f });

        formants[0] = ((((0.0f + first[0]) + first[1]) + first[2]) + first[3]) + second[0];
        spreadBreath[0] = run.breathing ? second[1] : 0.0f;
    }
    else
    {
        for (size_t f = 0; f < numFormants; ++f)
            formants += stepBandPass (f, formantIn);
    }

    Floats mix;

    switch (settings.structure)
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

    breathLevel *= settings.breathDecay;

    // The noise is drawn and filtered whenever the breath can be heard; otherwise the draws are
    // owed, so the sequence runs on as if drawn every sample.
    if constexpr (spreadLayout)
    {
        mix += spreadBreath * breathLevel;
    }
    else if (run.breathing)
    {
        const Floats noiseIn { noise[0].nextBipolar(), noise[1].nextBipolar(), noise[2].nextBipolar(), noise[3].nextBipolar() };
        mix += stepBandPass (breathBandPass, noiseIn) * breathLevel;
    }

    return select (alive, mix * ampLevel * noteGain, zero);
}

// Adds each sample's lanes to out, four samples at a time turned so that each vector holds one lane of
// four samples: three vector additions in place of twelve single ones, in the same order.
void addLanes (const Floats* lanesOut, float* out, int count) noexcept
{
    int n = 0;

    for (; n + 4 <= count; n += 4)
    {
        auto a = (__m128) lanesOut[n], b = (__m128) lanesOut[n + 1], c = (__m128) lanesOut[n + 2], d = (__m128) lanesOut[n + 3];
        _MM_TRANSPOSE4_PS (a, b, c, d);
        const auto sums = ((Floats) a + (Floats) b) + ((Floats) c + (Floats) d);
        _mm_storeu_ps (out + n, _mm_add_ps (_mm_loadu_ps (out + n), sums));
    }

    for (; n < count; ++n)
        out[n] += (lanesOut[n][0] + lanesOut[n][1]) + (lanesOut[n][2] + lanesOut[n][3]);
}

// Adds count samples (at most a control period) of one or two groups; with two, each sample of the
// second fills the gaps of the first.
void renderRun (Group* const* groups, int numGroups, float* __restrict out, int count, const CallSettings& callSettings) noexcept
{
    // A copy that no other code can reach: the samples' loop need not read its switches again after
    // every store.
    const auto settings = callSettings;
    std::array<Floats, Voice::controlPeriod> lanesOut;
    const auto first = groups[0]->beginRun (count, settings);

    if (numGroups == 1)
    {
        const auto renderAlone = [&] (auto spreadLayout)
        {
            for (int n = 0; n < count; ++n)
                lanesOut[(size_t) n] = groups[0]->step<decltype (spreadLayout)::value> (n, first, settings);
        };

        if (groups[0]->isSpread())
            renderAlone (std::true_type {});
        else
            renderAlone (std::false_type {});
    }
    else
    {
        const auto second = groups[1]->beginRun (count, settings);

        for (int n = 0; n < count; ++n)
            lanesOut[(size_t) n] = groups[0]->step<false> (n, first, settings) + groups[1]->step<false> (n, second, settings);

        groups[1]->endRun (count, second);
    }

    groups[0]->endRun (count, first);
    addLanes (lanesOut.data(), out, count);
}
} // namespace

void VoiceGroup::render (Voice* const* voices, int numVoices, float* out, int count, const SynthParams& params) noexcept
{
    const auto alone = std::count_if (voices, voices + std::max (numVoices, 0), [] (const Voice* v)
                                      { return v->active; })
                       == 1;
    std::array<Group, 2> groups { Group (voices, std::min (numVoices, lanes), alone),
                                  numVoices > lanes ? Group (voices + lanes, numVoices - lanes, alone) : Group (nullptr, 0, false) };
    std::array<Group*, 2> sounding {};
    int numSounding = 0;

    for (auto& group : groups)
        if (group.anyAlive())
            sounding[(size_t) numSounding++] = &group;

    if (count <= 0 || numSounding == 0)
        return;

    const CallSettings settings (params, (float) voices[0]->sampleRate);

    // Runs end where any voice's control update falls, so each voice keeps its own 16-sample rhythm
    // across calls.
    for (int done = 0; done < count;)
    {
        auto run = count - done;

        for (int g = 0; g < numSounding; ++g)
        {
            sounding[(size_t) g]->updateDueControls (params);
            run = std::min (run, sounding[(size_t) g]->samplesUntilControl());
        }

        renderRun (sounding.data(), numSounding, out + done, run, settings);

        for (int g = 0; g < numSounding; ++g)
            sounding[(size_t) g]->advanceCountdowns (run);

        done += run;
    }

    for (int g = 0; g < numSounding; ++g)
        sounding[(size_t) g]->store();
}
