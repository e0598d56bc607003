#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>
#include <vector>

// The framework's reverb (eight parallel combs and four series all-passes per side, the same tunings,
// smoothing and arithmetic), rearranged for the audio thread. It leaves out the framework's guard
// against denormals, two additions on every state: the processor's block runs with denormals flushed
// to zero, and the guard's rounding kept a silent reverb from ever reaching 0. A block
// goes through one stage at a time (the combs four at a time, then each all-pass, then the mix), each
// buffer is read and written four samples at a time between its wraps instead of having its position
// divided every sample, and the combs can be read, so the output stage can tell when the reverb holds
// nothing but silence.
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
        for (int start = 0; start < numSamples; start += chunkSize)
            processChunk (left + start, right + start, std::min (chunkSize, numSamples - start));
    }

    // The peak of what the combs hold: the reverb's memory (the all-passes hold only the last 13 ms of
    // the combs' sum).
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
    // each lane does the framework comb's arithmetic in its order.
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

    // The per-sample values of a stretch of the block, on the stack.
    static constexpr int chunkSize = 256;

    struct Chunk
    {
        std::array<float, chunkSize> input, damp, feedback, dry, wet1, wet2, outL, outR;
    };

    // Each stage over the whole stretch in turn: the combs' outputs depend only on the input, and each
    // all-pass only on the one before it, so this gives what stepping the lot sample by sample gives.
    void processChunk (float* left, float* right, int numSamples) noexcept
    {
        Chunk chunk;

        for (int i = 0; i < numSamples; ++i)
            chunk.input[(size_t) i] = (left[i] + right[i]) * gain;

        std::fill_n (chunk.outL.begin(), numSamples, 0.0f);
        std::fill_n (chunk.outR.begin(), numSamples, 0.0f);

        // Outside the 10 ms after a change the smoothed values stand still at their targets, and the
        // stages take them as constants.
        const auto steady = ! (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing() || wetGain2.isSmoothing());

        if (! steady)
        {
            for (size_t i = 0; i < (size_t) numSamples; ++i)
            {
                chunk.damp[i] = damping.getNextValue();
                chunk.feedback[i] = feedback.getNextValue();
                chunk.dry[i] = dryGain.getNextValue();
                chunk.wet1[i] = wetGain1.getNextValue();
                chunk.wet2[i] = wetGain2.getNextValue();
            }
        }

        if (steady)
            processCombs<true> (chunk, numSamples);
        else
            processCombs<false> (chunk, numSamples);

        for (auto& filter : allPass[0])
            filter.process (chunk.outL.data(), numSamples);

        for (auto& filter : allPass[1])
            filter.process (chunk.outR.data(), numSamples);

        for (size_t i = 0; i < (size_t) numSamples; ++i)
        {
            const auto dry = steady ? dryGain.getTargetValue() : chunk.dry[i];
            const auto wet1 = steady ? wetGain1.getTargetValue() : chunk.wet1[i];
            const auto wet2 = steady ? wetGain2.getTargetValue() : chunk.wet2[i];
            const auto outL = chunk.outL[i];
            const auto outR = chunk.outR[i];

            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

    // The sixteen combs over the stretch, adding their outputs to their side's sum in comb order.
    // Between wraps their buffers are read and written four samples of one comb at a time (a lane per
    // sample): every comb is longer than four samples, so none of the four reads sees one of the four
    // writes. Only the damping runs from sample to sample, with four combs in the lanes, between two
    // transposes; vectors of combs go side by side, so that their chains of steps overlap.
    template <bool steady>
    void processCombs (Chunk& chunk, int numSamples) noexcept
    {
        auto last = combLast;

        const auto step = [&] (Lanes& state, Lanes output, size_t i)
        {
            const auto damp = steady ? damping.getTargetValue() : chunk.damp[i];
            const auto feedbackLevel = steady ? feedback.getTargetValue() : chunk.feedback[i];

            state = (output * (1.0f - damp)) + (state * damp);
            return chunk.input[i] + (state * feedbackLevel);
        };

        for (size_t start = 0; start < (size_t) numSamples;)
        {
            auto end = (size_t) numSamples;

            for (size_t c = 0; c < numCombLanes; ++c)
                end = std::min (end, start + combBuffers[c].size() - combIndex[c]);

            // at[c][k] is comb c's place for sample start + k.
            std::array<float*, numCombLanes> at;

            for (size_t c = 0; c < numCombLanes; ++c)
                at[c] = combBuffers[c].data() + combIndex[c];

            const auto length = end - start;

            // Two vectors of combs at a time, one from each side, each step of their two chains in
            // turn: one chain's step waits for its last, the other's fills the wait. Two, not four, so
            // that the lanes stay in registers. Each side still sums its combs in order.
            const auto stepTwoVectors = [&] (size_t first, size_t offset)
            {
                const auto i = start + offset;
                const std::array<size_t, 2> pair { first, first + 2 };
                std::array<Quad, 2> lanes;

                for (size_t p = 0; p < 2; ++p)
                {
                    const auto c = 4 * pair[p];
                    auto& sum = c < numCombs ? chunk.outL : chunk.outR;
                    const Quad outputs { load (at[c] + offset), load (at[c + 1] + offset), load (at[c + 2] + offset), load (at[c + 3] + offset) };
                    store (sum.data() + i, load (sum.data() + i) + outputs[0] + outputs[1] + outputs[2] + outputs[3]);
                    lanes[p] = transposed (outputs);
                }

                for (size_t n = 0; n < 4; ++n)
                    for (size_t p = 0; p < 2; ++p)
                        lanes[p][n] = step (last[pair[p]], lanes[p][n], i + n);

                for (size_t p = 0; p < 2; ++p)
                {
                    const auto perComb = transposed (lanes[p]);

                    for (size_t j = 0; j < 4; ++j)
                        store (at[4 * pair[p] + j] + offset, perComb[j]);
                }
            };

            // Called with constants, so that each call's combs are known when compiled.
            size_t k = 0;

            for (; k + 4 <= length; k += 4)
            {
                stepTwoVectors (0, k);
                stepTwoVectors (1, k);
            }

            // The few samples before a wrap go one by one, the lanes built from and taken apart into
            // scalars in registers.
            for (; k < length; ++k)
            {
                const auto i = start + k;

                for (size_t v = 0; v < last.size(); ++v)
                {
                    const auto c = 4 * v;
                    auto& sum = c < numCombs ? chunk.outL : chunk.outR;
                    const Lanes output { at[c][k], at[c + 1][k], at[c + 2][k], at[c + 3][k] };
                    const auto temp = step (last[v], output, i);

                    for (size_t j = 0; j < 4; ++j)
                    {
                        at[c + j][k] = temp[j];
                        sum[i] += output[j];
                    }
                }
            }

            for (size_t c = 0; c < numCombLanes; ++c)
                combIndex[c] = wrapped (combIndex[c] + length, combBuffers[c].size());

            start = end;
        }

        combLast = last;
    }

    using Quad = std::array<Lanes, 4>;

    static Quad transposed (const Quad& q) noexcept
    {
        const auto low01 = __builtin_shufflevector (q[0], q[1], 0, 4, 1, 5);
        const auto low23 = __builtin_shufflevector (q[2], q[3], 0, 4, 1, 5);
        const auto high01 = __builtin_shufflevector (q[0], q[1], 2, 6, 3, 7);
        const auto high23 = __builtin_shufflevector (q[2], q[3], 2, 6, 3, 7);

        return { __builtin_shufflevector (low01, low23, 0, 1, 4, 5), __builtin_shufflevector (low01, low23, 2, 3, 6, 7), __builtin_shufflevector (high01, high23, 0, 1, 4, 5), __builtin_shufflevector (high01, high23, 2, 3, 6, 7) };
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

        // Filters a stretch in place, four samples at a time between wraps: every all-pass is longer
        // than four samples, so none of the four reads sees one of the four writes.
        void process (float* samples, int numSamples) noexcept
        {
            for (size_t start = 0; start < (size_t) numSamples;)
            {
                const auto end = std::min ((size_t) numSamples, start + buffer.size() - index);
                auto* at = buffer.data() + index;
                auto* in = samples + start;
                const auto length = end - start;
                size_t k = 0;

                for (; k + 4 <= length; k += 4)
                    store (in + k, step (load (in + k), at + k));

                for (; k < length; ++k)
                    in[k] = step (in[k], at + k);

                index = wrapped (index + (end - start), buffer.size());
                start = end;
            }
        }

        // One sample, or four in the lanes.
        template <typename T>
        static T step (T input, float* buffered) noexcept
        {
            T bufferedValue;
            std::memcpy (&bufferedValue, buffered, sizeof (T));
            const auto temp = input + (bufferedValue * 0.5f);
            std::memcpy (buffered, &temp, sizeof (T));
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
