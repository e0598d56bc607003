#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The framework's reverb (eight parallel combs and four series all-passes per side, the same tunings,
// smoothing and arithmetic, so the same output to the bit), with two changes for the audio thread:
// buffer positions wrap by a comparison instead of 24 integer divisions per sample, and the buffers
// can be read, so the output stage can tell when the reverb holds nothing but silence.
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
            comb[0][i].setSize ((intSampleRate * combTunings[i]) / 44100);
            comb[1][i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        }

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
        for (auto& side : comb)
            for (auto& filter : side)
                filter.clear();

        for (auto& side : allPass)
            for (auto& filter : side)
                filter.clear();
    }

    void processStereo (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto input = (left[i] + right[i]) * gain;
            auto outL = 0.0f;
            auto outR = 0.0f;

            const auto damp = damping.getNextValue();
            const auto feedbackLevel = feedback.getNextValue();

            for (size_t j = 0; j < numCombs; ++j)
            {
                outL += comb[0][j].process (input, damp, feedbackLevel);
                outR += comb[1][j].process (input, damp, feedbackLevel);
            }

            for (size_t j = 0; j < numAllPasses; ++j)
            {
                outL = allPass[0][j].process (outL);
                outR = allPass[1][j].process (outR);
            }

            const auto dry = dryGain.getNextValue();
            const auto wet1 = wetGain1.getNextValue();
            const auto wet2 = wetGain2.getNextValue();

            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

    // The peak of what the combs hold: the reverb's memory (the all-passes hold only the last 13 ms of
    // the combs' sum). Fed only silence the combs never reach 0: the framework's guard against denormals
    // rounds every value to a grid, and they settle into a cycle of about 3e-7 or less.
    float heldLevel() const noexcept
    {
        auto peak = 0.0f;

        for (const auto& side : comb)
            for (const auto& filter : side)
                for (const auto x : filter.buffer)
                    peak = std::max (peak, std::abs (x));

        return peak;
    }

private:
    static constexpr size_t numCombs = 8;
    static constexpr size_t numAllPasses = 4;

    struct CombFilter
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

        void clear() noexcept
        {
            last = 0.0f;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }

        float process (float input, float damp, float feedbackLevel) noexcept
        {
            const auto output = buffer[index];
            last = (output * (1.0f - damp)) + (last * damp);
            JUCE_UNDENORMALISE (last);

            auto temp = input + (last * feedbackLevel);
            JUCE_UNDENORMALISE (temp);
            buffer[index] = temp;

            if (++index >= buffer.size())
                index = 0;

            return output;
        }

        std::vector<float> buffer;
        size_t index = 0;
        float last = 0.0f;
    };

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

        float process (float input) noexcept
        {
            const auto bufferedValue = buffer[index];
            auto temp = input + (bufferedValue * 0.5f);
            JUCE_UNDENORMALISE (temp);
            buffer[index] = temp;

            if (++index >= buffer.size())
                index = 0;

            return bufferedValue - input;
        }

        std::vector<float> buffer;
        size_t index = 0;
    };

    float gain = 0.015f;
    std::array<std::array<CombFilter, numCombs>, 2> comb;
    std::array<std::array<AllPassFilter, numAllPasses>, 2> allPass;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
