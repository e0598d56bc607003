#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <vector>

// The framework's reverb (eight parallel combs and four series all-passes per side, the same tunings,
// smoothing and arithmetic, so the same output to the bit), with three changes for the audio thread:
// the sixteen combs step as vectors, the 24 buffer positions advance in runs between wraps instead of
// being divided (or compared) every sample, and the combs can be read, so the output stage can tell when the reverb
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

    // A stretch in which no buffer wraps: the positions need no comparison per sample.
    void processRun (float* left, float* right, int numSamples) noexcept
    {
        std::array<float*, numCombLanes> combAt;

        for (size_t c = 0; c < numCombLanes; ++c)
            combAt[c] = combBuffers[c].data() + combIndex[c];

        for (int i = 0; i < numSamples; ++i)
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

        for (size_t c = 0; c < numCombLanes; ++c)
            combIndex[c] = wrapped (combIndex[c] + (size_t) numSamples, combBuffers[c].size());

        for (auto& side : allPass)
            for (auto& filter : side)
                filter.index = wrapped (filter.index + (size_t) numSamples, filter.buffer.size());
    }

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
