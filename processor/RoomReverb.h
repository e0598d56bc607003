#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

// The framework's reverb (eight parallel combs and four series all-passes per side, the same tunings,
// smoothing and arithmetic, so the same output to the bit), with three changes for the audio thread:
// the sixteen combs step as vectors and their buffers and the all-passes are read and written four
// samples at a time, the 24 buffer positions advance in runs between wraps instead of being divided
// (or compared) every sample, and the combs can be read, so the output stage can tell when the reverb
// holds nothing but silence.
class RoomReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    RoomReverb()
    {
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    void setParameters (const Parameters& newParams) noexcept
    {
        const auto wet = newParams.wetLevel * 3.0f;
        dryGain.setTargetValue (newParams.dryLevel * 2.0f);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));

        const auto frozen = newParams.freezeMode >= 0.5f;
        gain = frozen ? 0.0f : 0.015f;
        damping.setTargetValue (frozen ? 0.0f : newParams.damping * 0.4f);
        feedback.setTargetValue (frozen ? 1.0f : newParams.roomSize * 0.28f + 0.7f);
    }

    // Sizes the buffers (allocating only when a size changes), clears them and settles the smoothing.
    void setSampleRate (double sampleRate)
    {
        static constexpr std::array<int, numCombs> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
        static constexpr std::array<int, numAllPasses> allPassTunings { 556, 441, 341, 225 };
        constexpr int stereoSpread = 23;
        const auto intSampleRate = (int) sampleRate;

        for (size_t i = 0; i < numCombs; ++i)
        {
            setCombSize (i, (intSampleRate * combTunings[i]) / 44100);
            setCombSize (numCombs + i, (intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        }

        clearCombs();

        for (size_t i = 0; i < numAllPasses; ++i)
        {
            allPass[0][i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
            allPass[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
        }

        constexpr double smoothTime = 0.01;
        damping.reset (sampleRate, smoothTime);
        feedback.reset (sampleRate, smoothTime);
        dryGain.reset (sampleRate, smoothTime);
        wetGain1.reset (sampleRate, smoothTime);
        wetGain2.reset (sampleRate, smoothTime);
    }

    void reset() noexcept
    {
        clearCombs();

        for (auto& side : allPass)
            for (auto& filter : side)
                filter.clear();
    }

    void processStereo (float* left, float* right, int numSamples) noexcept
    {
        for (int start = 0; start < numSamples;)
        {
            const auto run = std::min (numSamples - start, samplesBeforeAWrap());
            processRun (left + start, right + start, run);
            start += run;
        }
    }

    // The peak of what the combs hold: the reverb's memory (the all-passes hold only the last 13 ms of
    // the combs' sum). Fed only silence the combs never reach 0: the framework's guard against denormals
    // rounds every value to a grid, and they settle into a cycle of about 3e-7 or less.
    float heldLevel() const noexcept
    {
        auto peak = 0.0f;

        for (const auto& buffer : combBuffers)
            for (const auto x : buffer)
                peak = std::max (peak, std::abs (x));

        return peak;
    }

private:
    static constexpr size_t numCombs = 8;
    static constexpr size_t numAllPasses = 4;

    // The sixteen combs (left side's eight, then the right's) step side by side as four vectors of four:
    // each lane does the framework comb's arithmetic in its order, so the output is the same to the bit.
    using Lanes = float __attribute__ ((vector_size (16)));
    static constexpr size_t numCombLanes = 2 * numCombs;

    void setCombSize (size_t comb, int size)
    {
        if ((size_t) size != combBuffers[comb].size())
        {
            combIndex[comb] = 0;
            combBuffers[comb].assign ((size_t) size, 0.0f);
        }
    }

    void clearCombs() noexcept
    {
        for (auto& buffer : combBuffers)
            std::fill (buffer.begin(), buffer.end(), 0.0f);

        for (auto& last : combLast)
            last = Lanes {};
    }

    // Until the first of the 24 buffers wraps, every position is its start plus the sample's index.
    int samplesBeforeAWrap() const noexcept
    {
        auto run = std::numeric_limits<size_t>::max();

        for (size_t c = 0; c < numCombLanes; ++c)
            run = std::min (run, combBuffers[c].size() - combIndex[c]);

        for (const auto& side : allPass)
            for (const auto& filter : side)
                run = std::min (run, filter.buffer.size() - filter.index);

        return (int) std::min (run, (size_t) std::numeric_limits<int>::max());
    }

    // A stretch in which no buffer wraps: the positions need no comparison per sample. Most of it goes
    // four samples at a time; the few samples left before a wrap go one by one.
    void processRun (float* left, float* right, int numSamples) noexcept
    {
        std::array<float*, numCombLanes> combAt;

        for (size_t c = 0; c < numCombLanes; ++c)
            combAt[c] = combBuffers[c].data() + combIndex[c];

        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
            processFour (combAt, left, right, i);

        for (; i < numSamples; ++i)
            processOne (combAt, left, right, i);

        for (size_t c = 0; c < numCombLanes; ++c)
            combIndex[c] = wrapped (combIndex[c] + (size_t) numSamples, combBuffers[c].size());

        for (auto& side : allPass)
            for (auto& filter : side)
                filter.index = wrapped (filter.index + (size_t) numSamples, filter.buffer.size());
    }

    void processOne (const std::array<float*, numCombLanes>& combAt, float* left, float* right, int i) noexcept
    {
        const auto input = (left[i] + right[i]) * gain;
        const auto damp = damping.getNextValue();
        const auto feedbackLevel = feedback.getNextValue();
        auto outL = 0.0f;
        auto outR = 0.0f;

        // The lanes are built from and taken apart into scalars in registers: four scalar stores
        // read back as one vector would stall the load until the stores retire.
        for (size_t v = 0; v < combLast.size(); ++v)
        {
            const auto c = 4 * v;
            const Lanes output { combAt[c][i], combAt[c + 1][i], combAt[c + 2][i], combAt[c + 3][i] };

            auto& last = combLast[v];
            last = (output * (1.0f - damp)) + (last * damp);
            JUCE_UNDENORMALISE (last);

            Lanes temp = input + (last * feedbackLevel);
            JUCE_UNDENORMALISE (temp);

            // The left side's combs are the first eight; each side sums its combs in order.
            for (size_t j = 0; j < 4; ++j)
            {
                combAt[c + j][i] = temp[j];
                (c < numCombs ? outL : outR) += output[j];
            }
        }

        for (size_t j = 0; j < numAllPasses; ++j)
        {
            outL = allPass[0][j].process (outL, i);
            outR = allPass[1][j].process (outR, i);
        }

        const auto dry = dryGain.getNextValue();
        const auto wet1 = wetGain1.getNextValue();
        const auto wet2 = wetGain2.getNextValue();

        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }

    // Samples i to i + 3 with processOne's arithmetic in every lane, in two layouts. The comb buffers
    // are read and written four samples of one comb at a time (a lane per sample), which is also how
    // each side's sum and the all-passes go: every buffer is at least 40 samples long, so none of the
    // four reads sees one of the four writes. Only the combs' damping runs from sample to sample, with
    // the four combs of a vector in the lanes, between two transposes.
    void processFour (const std::array<float*, numCombLanes>& combAt, float* left, float* right, int i) noexcept
    {
        const auto l = load (left + i);
        const auto r = load (right + i);
        const auto input = (l + r) * gain;

        // Outside the 10 ms after a change the smoothed values stand still at their targets.
        Lanes damp, feedbackLevel, dry, wet1, wet2;

        if (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing() || wetGain2.isSmoothing())
        {
            for (int k = 0; k < 4; ++k)
            {
                damp[k] = damping.getNextValue();
                feedbackLevel[k] = feedback.getNextValue();
                dry[k] = dryGain.getNextValue();
                wet1[k] = wetGain1.getNextValue();
                wet2[k] = wetGain2.getNextValue();
            }
        }
        else
        {
            damp = Lanes {} + damping.getTargetValue();
            feedbackLevel = Lanes {} + feedback.getTargetValue();
            dry = Lanes {} + dryGain.getTargetValue();
            wet1 = Lanes {} + wetGain1.getTargetValue();
            wet2 = Lanes {} + wetGain2.getTargetValue();
        }

        const auto undamped = 1.0f - damp;
        Lanes outL {}, outR {};

        for (size_t v = 0; v < combLast.size(); ++v)
        {
            const auto c = 4 * v;
            const Quad outputs { load (combAt[c] + i), load (combAt[c + 1] + i), load (combAt[c + 2] + i), load (combAt[c + 3] + i) };
            const auto perSample = transposed (outputs);
            Quad temps;

            auto& last = combLast[v];

            for (size_t k = 0; k < 4; ++k)
            {
                last = (perSample[k] * undamped[k]) + (last * damp[k]);
                JUCE_UNDENORMALISE (last);

                temps[k] = input[k] + (last * feedbackLevel[k]);
                JUCE_UNDENORMALISE (temps[k]);
            }

            const auto perComb = transposed (temps);

            for (size_t j = 0; j < 4; ++j)
            {
                store (combAt[c + j] + i, perComb[j]);
                (c < numCombs ? outL : outR) += outputs[j];
            }
        }

        for (size_t j = 0; j < numAllPasses; ++j)
        {
            outL = allPass[0][j].processFour (outL, i);
            outR = allPass[1][j].processFour (outR, i);
        }

        store (left + i, outL * wet1 + outR * wet2 + l * dry);
        store (right + i, outR * wet1 + outL * wet2 + r * dry);
    }

    using Quad = std::array<Lanes, 4>;

    static Quad transposed (const Quad& q) noexcept
    {
        using Picks = int __attribute__ ((vector_size (16)));
        const auto low01 = __builtin_shuffle (q[0], q[1], Picks { 0, 4, 1, 5 });
        const auto low23 = __builtin_shuffle (q[2], q[3], Picks { 0, 4, 1, 5 });
        const auto high01 = __builtin_shuffle (q[0], q[1], Picks { 2, 6, 3, 7 });
        const auto high23 = __builtin_shuffle (q[2], q[3], Picks { 2, 6, 3, 7 });

        return { __builtin_shuffle (low01, low23, Picks { 0, 1, 4, 5 }), __builtin_shuffle (low01, low23, Picks { 2, 3, 6, 7 }), __builtin_shuffle (high01, high23, Picks { 0, 1, 4, 5 }), __builtin_shuffle (high01, high23, Picks { 2, 3, 6, 7 }) };
    }

    static Lanes load (const float* samples) noexcept
    {
        Lanes lanes;
        std::memcpy (&lanes, samples, sizeof (lanes));
        return lanes;
    }

    static void store (float* samples, Lanes lanes) noexcept { std::memcpy (samples, &lanes, sizeof (lanes)); }

    static size_t wrapped (size_t index, size_t size) noexcept { return index >= size ? 0 : index; }

    struct AllPassFilter
    {
        void setSize (int size)
        {
            if ((size_t) size != buffer.size())
            {
                index = 0;
                buffer.assign ((size_t) size, 0.0f);
            }

            clear();
        }

        void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

        // The offset'th sample of a run that does not reach the end of the buffer.
        float process (float input, int offset) noexcept
        {
            auto& buffered = buffer[index + (size_t) offset];
            const auto bufferedValue = buffered;
            auto temp = input + (bufferedValue * 0.5f);
            JUCE_UNDENORMALISE (temp);
            buffered = temp;
            return bufferedValue - input;
        }

        // Samples offset to offset + 3 of a run, one in each lane.
        Lanes processFour (Lanes input, int offset) noexcept
        {
            auto* buffered = buffer.data() + index + (size_t) offset;
            const auto bufferedValue = load (buffered);
            auto temp = input + (bufferedValue * 0.5f);
            JUCE_UNDENORMALISE (temp);
            store (buffered, temp);
            return bufferedValue - input;
        }

        std::vector<float> buffer;
        size_t index = 0;
    };

    float gain = 0.015f;
    std::array<std::vector<float>, numCombLanes> combBuffers;
    std::array<size_t, numCombLanes> combIndex {};
    std::array<Lanes, numCombLanes / 4> combLast {};
    std::array<std::array<AllPassFilter, numAllPasses>, 2> allPass;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
