#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

// The framework's random generator stepped inline, the same sequence to the bit: its out-of-line call
// every sample made the compiler save and reload every vector register around it.
struct BreathNoise
{
    static constexpr uint64_t multiplier = 0x5deece66dULL;
    static constexpr uint64_t increment = 11;
    static constexpr uint64_t mask = 0xffffffffffffULL; // the generator keeps 48 bits

    // Uniform in [-1, 1), as 2 x nextFloat() - 1.
    float nextBipolar() noexcept
    {
        seed = (juce::int64) ((((uint64_t) seed) * multiplier + increment) & mask);
        auto result = (float) (juce::uint32) (seed >> 16) / ((float) std::numeric_limits<juce::uint32>::max() + 1.0f);

        if (result == 1.0f)
            result = 1.0f - std::numeric_limits<float>::epsilon();

        return 2.0f * result - 1.0f;
    }

    // Where the sequence stands after steps more draws, found in a few dozen multiplications: each step
    // is x -> a x + c, and doubling the steps composes that map with itself.
    void skip (int64_t steps) noexcept
    {
        uint64_t totalA = 1, totalC = 0, a = multiplier, c = increment;

        for (auto n = (uint64_t) steps; n != 0; n >>= 1)
        {
            if ((n & 1) != 0)
            {
                totalA = (totalA * a) & mask;
                totalC = (totalC * a + c) & mask;
            }

            c = ((a + 1) * c) & mask;
            a = (a * a) & mask;
        }

        seed = (juce::int64) ((totalA * (uint64_t) seed + totalC) & mask);
    }

    juce::int64 seed = 0;
};
