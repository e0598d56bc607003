#include "EffectState.h"
#include "FastMath.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
// The chorus reads up to 25 ms back, plus the sample after for interpolation: 8192 samples hold that
// up to about 327 kHz, and higher rates get lines as long as they need.
constexpr int shortestChorusLine = 8192;
constexpr double longestChorusSeconds = 0.025;
constexpr double delayLineSeconds = 2.2;
constexpr float twoPi = 6.2831855f;
constexpr double chorusRateA = 0.35; // Hz
constexpr double chorusRateB = 0.52;

// How often the lines are read for silence while no voice sounds.
constexpr double lookIntervalSeconds = 0.1;

bool peakBelowSilence (const std::vector<float>& line) noexcept
{
    return std::all_of (line.begin(), line.end(), [] (float x)
                        { return std::abs (x) < EffectState::silenceLevel; });
}

bool allZero (const float* samples, int numSamples) noexcept
{
    return std::all_of (samples, samples + numSamples, [] (float x)
                        { return x == 0.0f; });
}

// Below 8 kHz the reverb's shortest all-pass would have no samples; above 768 kHz its sizes overflow.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;
} // namespace

double saneSampleRate (double hostRate) noexcept
{
    if (! std::isfinite (hostRate) || hostRate <= 0.0)
        return 44100.0;

    return std::clamp (hostRate, lowestSampleRate, highestSampleRate);
}

float delaySeconds (float freeTime, int delaySync, juce::AudioPlayHead* playHead)
{
    if (delaySync <= 0)
        return freeTime;

    double bpm = 120.0;

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            if (const auto hostBpm = position->getBpm(); hostBpm.hasValue() && std::isfinite (*hostBpm))
                bpm = *hostBpm;

    const auto beats = delaySyncBeats[(size_t) std::min (delaySync, (int) delaySyncBeats.size() - 1)];
    return (float) (60.0 / bpm * beats);
}

namespace
{
using Floats4 = FastMath::FloatLanes;
using Ints4 = FastMath::IntLanes;

// Where four reads fall in a line: the sample at or before each and the weight of the one after it.
struct Reads
{
    Ints4 index;
    Floats4 frac;
};

// For read positions (write position minus distance, each at least -length), wrapping around the
// line. Each lane does the arithmetic of one sample's read in the plain loop this replaced, so the
// taps stay the same to the bit.
inline Reads readsAt (int length, Floats4 readPos) noexcept
{
    readPos = readPos < 0.0f ? readPos + (float) length : readPos;

    auto index = __builtin_convertvector(readPos, Ints4);
    const auto frac = readPos - __builtin_convertvector(index, Floats4);

    // Rounding can land a read just below 0 exactly on the length: wrap it like the next index.
    index = index >= length ? index - length : index;

    return { index, frac };
}

// Linear interpolation between the samples of the reads.
inline Floats4 readDelayLine (const std::vector<float>& line, const Reads& reads) noexcept
{
    Floats4 here, after;
    const auto first = reads.index[0];
    const auto consecutive = reads.index - first == Ints4 { 0, 1, 2, 3 };

    // Four reads at consecutive samples away from the line's end (nearly always: the delay's distance
    // holds still and the chorus's moves slowly) take two loads; elsewhere the baseline instruction
    // set, which has no gather, reads the eight samples one by one.
    if (_mm_movemask_epi8 ((__m128i) consecutive) == 0xffff && (size_t) first + 4 < line.size())
    {
        std::memcpy (&here, line.data() + first, sizeof (here));
        std::memcpy (&after, line.data() + first + 1, sizeof (after));
    }
    else
    {
        const auto length = (int) line.size();
        const auto next = reads.index + 1 < length ? reads.index + 1 : Ints4 {};
        here = Floats4 { line[(size_t) reads.index[0]], line[(size_t) reads.index[1]], line[(size_t) reads.index[2]], line[(size_t) reads.index[3]] };
        after = Floats4 { line[(size_t) next[0]], line[(size_t) next[1]], line[(size_t) next[2]], line[(size_t) next[3]] };
    }

    return (1.0f - reads.frac) * here + reads.frac * after;
}

// A memcpy of a count known only at run time is a library call: whole runs take one load or store.
Floats4 loadUpTo4 (const float* samples, int count) noexcept
{
    Floats4 lanes {};

    if (count == 4)
        std::memcpy (&lanes, samples, sizeof (lanes));
    else
        for (int k = 0; k < count; ++k)
            lanes[k] = samples[k];

    return lanes;
}

// The one-pole low-pass on the delay's feedback, level += 0.35 (tap - level), over the first count of
// four taps at once: unrolled into powers of 0.65 in place of a chain of four dependent steps.
Floats4 damped (float& level, Floats4 taps, int count) noexcept
{
    constexpr float keep = 0.65f;
    const Floats4 zero {};
    auto v = 0.35f * taps;
    v += keep * __builtin_shufflevector (zero, v, 0, 4, 5, 6);
    v += (keep * keep) * __builtin_shufflevector (zero, v, 0, 1, 4, 5);
    v += Floats4 { keep, keep * keep, keep * keep * keep, keep * keep * keep * keep } * level;
    level = v[count - 1];
    return v;
}

// A chorus oscillator's phase at the next four samples, in double precision, each a step from where
// it stands; the phase moves on by the first count of them.
Floats4 sweepPhases (double& phase, double step, int count) noexcept
{
    using Pair = double __attribute__ ((vector_size (16)));
    using PairMask = int64_t __attribute__ ((vector_size (16)));
    const Pair one { 1.0, 1.0 };

    // No step comes near a cycle: one subtraction wraps a phase.
    const auto wrapped = [&] (Pair p)
    { return p - (Pair) ((PairMask) (p >= 1.0) & (PairMask) one); };

    const auto early = wrapped (phase + step * Pair { 1.0, 2.0 });
    const auto late = wrapped (phase + step * Pair { 3.0, 4.0 });
    phase = count > 2 ? late[count - 3] : early[count - 1];
    return (Floats4) _mm_movelh_ps (_mm_cvtpd_ps (early), _mm_cvtpd_ps (late));
}

void storeUpTo4 (float* samples, Floats4 lanes, int count) noexcept
{
    if (count == 4)
        std::memcpy (samples, &lanes, sizeof (lanes));
    else
        for (int k = 0; k < count; ++k)
            samples[k] = lanes[k];
}
} // namespace

void EffectState::prepare (double newSampleRate)
{
    sampleRate = saneSampleRate (newSampleRate);

    const auto chorusLength = std::max (shortestChorusLine, (int) std::ceil (longestChorusSeconds * sampleRate) + 2);
    chorusLine.assign ((size_t) chorusLength, 0.0f);

    const auto delayLength = (size_t) (delayLineSeconds * sampleRate);
    delayLineL.assign (delayLength, 0.0f);
    delayLineR.assign (delayLength, 0.0f);

    chorusWritePos = 0;
    delayWritePos = 0;
    dampL = 0.0f;
    dampR = 0.0f;

    reverb.reset();
    reverb.setSampleRate (sampleRate);
    resting = false;
    quietSamples = 0;
}

bool EffectState::holdsOnlySilence() const noexcept
{
    return peakBelowSilence (chorusLine) && peakBelowSilence (delayLineL)
           && peakBelowSilence (delayLineR) && std::abs (dampL) < silenceLevel && std::abs (dampR) < silenceLevel
           && reverb.heldLevel() < silenceLevel;
}

void EffectState::process (const float* voiceSum, float* left, float* right, int numSamples, const EffectSettings& settings) noexcept
{
    if (! isPrepared())
    {
        std::fill (left, left + std::max (numSamples, 0), 0.0f);
        std::fill (right, right + std::max (numSamples, 0), 0.0f);
        return;
    }

    // With no voice sounding and every tail died away, the whole stage would compute exact zeros.
    const auto voicesSilent = allZero (voiceSum, numSamples);

    if (resting && voicesSilent)
    {
        passRestingBlock (left, right, numSamples);
        return;
    }

    resting = false;
    const auto gain = settings.masterGain * 2.6f;

    softClipBlock (voiceSum, gain, left, numSamples);
    std::copy (left, left + std::max (numSamples, 0), right);

    processChorusAndDelay (left, right, numSamples, settings);

    juce::Reverb::Parameters reverbParameters;
    reverbParameters.roomSize = 0.48f * settings.reverbSize + 0.5f;
    reverbParameters.damping = 0.45f;
    reverbParameters.wetLevel = 0.33f * settings.reverbMix;
    reverbParameters.dryLevel = 1.0f;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.setParameters (reverbParameters);

    if (numSamples <= 0)
        return;

    reverb.processStereo (left, right, numSamples);

    softClipBlock (left, 1.0f, left, numSamples);
    softClipBlock (right, 1.0f, right, numSamples);

    quietSamples = voicesSilent ? quietSamples + numSamples : 0;

    // Reading every line is the costly part: it runs once per silent stretch of lookInterval.
    if (quietSamples >= (int) (lookIntervalSeconds * sampleRate))
    {
        quietSamples = 0;

        if (holdsOnlySilence())
            rest();
    }
}

void EffectState::rest() noexcept
{
    // Cleared lines make the next note start as it would in a freshly prepared instrument.
    std::fill (chorusLine.begin(), chorusLine.end(), 0.0f);
    std::fill (delayLineL.begin(), delayLineL.end(), 0.0f);
    std::fill (delayLineR.begin(), delayLineR.end(), 0.0f);
    dampL = 0.0f;
    dampR = 0.0f;
    reverb.reset();
    resting = true;
}

void EffectState::passRestingBlock (float* left, float* right, int numSamples) noexcept
{
    numSamples = std::max (numSamples, 0);
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);

    // The chorus oscillators run on through the silence; the positions in the cleared lines do not matter.
    chorusPhaseA += numSamples * (chorusRateA / sampleRate);
    chorusPhaseB += numSamples * (chorusRateB / sampleRate);
    chorusPhaseA -= std::floor (chorusPhaseA);
    chorusPhaseB -= std::floor (chorusPhaseB);
}

void EffectState::processChorusAndDelay (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept
{
    // The chorus, then the delay, over the block: the delay takes only the chorus's output.
    for (int start = 0; start < numSamples; start += sweepChunk)
        processChorus (left + start, right + start, std::min (sweepChunk, numSamples - start), settings);

    processDelay (left, right, numSamples, settings);
}

void EffectState::processChorus (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept
{
    const auto rate = (float) sampleRate;
    const auto chorusStepA = chorusRateA / sampleRate;
    const auto chorusStepB = chorusRateB / sampleRate;
    const auto chorusLength = (int) chorusLine.size();
    const auto chorusDry = 1.0f - 0.25f * settings.chorusMix;
    const auto chorusWet = 0.7f * settings.chorusMix;

    // The oscillators' phases and sines go four samples at a time, into the taps' distances.
    std::array<float, sweepChunk> sweepA {}, sweepB {};

    // Tap A sweeps 9 to 19 ms behind the input, tap B 15 to 25 ms, at unrelated rates.
    for (int k = 0; k < numSamples; k += 4)
    {
        const auto samples = std::min (4, numSamples - k);
        const auto phaseA = sweepPhases (chorusPhaseA, chorusStepA, samples);
        const auto phaseB = sweepPhases (chorusPhaseB, chorusStepB, samples);
        const auto distanceA = (0.014f + 0.005f * FastMath::sinOfSmallAngle (twoPi * phaseA)) * rate;
        const auto distanceB = (0.020f + 0.005f * FastMath::sinOfSmallAngle (twoPi * phaseB + 1.7f)) * rate;
        std::memcpy (sweepA.data() + (size_t) k, &distanceA, sizeof (distanceA));
        std::memcpy (sweepB.data() + (size_t) k, &distanceB, sizeof (distanceB));
    }

    const Floats4 laneOffsets { 0.0f, 1.0f, 2.0f, 3.0f };

    // Runs of up to four samples in which the line does not wrap. The taps read at least 9 ms back, so
    // a run's reads never reach what the run writes.
    for (int start = 0; start < numSamples;)
    {
        const auto run = std::min ({ 4, numSamples - start, chorusLength - chorusWritePos });
        const auto in = loadUpTo4 (left + start, run);
        storeUpTo4 (chorusLine.data() + chorusWritePos, in, run);

        const auto chorusAt = (float) chorusWritePos + laneOffsets;
        const auto tapA = readDelayLine (chorusLine, readsAt (chorusLength, chorusAt - loadUpTo4 (sweepA.data() + start, run)));
        const auto tapB = readDelayLine (chorusLine, readsAt (chorusLength, chorusAt - loadUpTo4 (sweepB.data() + start, run)));

        storeUpTo4 (left + start, chorusDry * in + chorusWet * tapA, run);
        storeUpTo4 (right + start, chorusDry * in + chorusWet * tapB, run);

        chorusWritePos += run;
        if (chorusWritePos >= chorusLength)
            chorusWritePos = 0;

        start += run;
    }
}

void EffectState::processDelay (float* left, float* right, int numSamples, const EffectSettings& settings) noexcept
{
    // Written so that a NaN time takes the shortest delay instead of reading outside the line.
    const auto delayLength = (int) delayLineL.size();
    const auto delayDistance = settings.delaySeconds * (float) sampleRate;
    const auto distance = delayDistance >= 8.0f ? std::min (delayDistance, (float) (delayLength - 4)) : 8.0f;
    const auto feedback = settings.delayFeedback;
    const auto echoLevel = 0.8f * settings.delayMix;
    const Floats4 laneOffsets { 0.0f, 1.0f, 2.0f, 3.0f };

    // Runs of up to four samples in which no line wraps. The delay reads at least 7 samples back, so a
    // run's reads never reach what the run writes: all four are read, damped and written at once.
    for (int start = 0; start < numSamples;)
    {
        const auto run = std::min ({ 4, numSamples - start, delayLength - delayWritePos });
        const auto chorusL = loadUpTo4 (left + start, run);
        const auto chorusR = loadUpTo4 (right + start, run);

        // Both lines are read at the same places.
        const auto delayReads = readsAt (delayLength, (float) delayWritePos + laneOffsets - distance);
        const auto tapL = readDelayLine (delayLineL, delayReads);
        const auto tapR = readDelayLine (delayLineR, delayReads);
        const auto toLeftLine = 0.5f * (chorusL + chorusR);

        // Only the feedback is damped; the output takes the taps as they are.
        const auto dampedL = damped (dampL, tapL, run);
        const auto dampedR = damped (dampR, tapR, run);

        // The input enters the left line only and each line is fed by the other's tap: the echoes ping-pong.
        storeUpTo4 (delayLineL.data() + delayWritePos, feedback * dampedR + toLeftLine, run);
        storeUpTo4 (delayLineR.data() + delayWritePos, feedback * dampedL, run);

        storeUpTo4 (left + start, chorusL + echoLevel * tapL, run);
        storeUpTo4 (right + start, chorusR + echoLevel * tapR, run);

        delayWritePos += run;
        if (delayWritePos >= delayLength)
            delayWritePos = 0;

        start += run;
    }
}

void writeToHostChannels (juce::AudioBuffer<float>& buffer, const float* left, const float* right, int numSamples)
{
    const auto n = std::min (numSamples, buffer.getNumSamples());

    if (n <= 0)
        return;

    if (buffer.getNumChannels() > 0)
        buffer.copyFrom (0, 0, left, n);

    if (buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, right, n);
}
