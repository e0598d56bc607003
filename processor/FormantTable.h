#pragma once

#include <array>

constexpr int numVowels = 5;
constexpr int numFormants = 5;

struct FormantSet
{
    std::array<float, numFormants> freqHz;
    std::array<float, numFormants> gainDb;
    std::array<float, numFormants> bandwidthHz;
};

// Bass-voice vowels from the Csound manual's formant table, rows A E I O U (the pad's letter order).
// Each row: five frequencies in Hz, five gains in dB, five bandwidths in Hz.
constexpr std::array<std::array<float, 3 * numFormants>, numVowels> vowelFormantTable { {
    { 600.0f, 1040.0f, 2250.0f, 2450.0f, 2750.0f, 0.0f, -7.0f, -9.0f, -9.0f, -20.0f, 60.0f, 70.0f, 110.0f, 120.0f, 130.0f },
    { 400.0f, 1620.0f, 2400.0f, 2800.0f, 3100.0f, 0.0f, -12.0f, -9.0f, -12.0f, -18.0f, 40.0f, 80.0f, 100.0f, 120.0f, 120.0f },
    { 250.0f, 1750.0f, 2600.0f, 3050.0f, 3340.0f, 0.0f, -30.0f, -16.0f, -22.0f, -28.0f, 60.0f, 90.0f, 100.0f, 120.0f, 120.0f },
    { 400.0f, 750.0f, 2400.0f, 2600.0f, 2900.0f, 0.0f, -11.0f, -21.0f, -20.0f, -40.0f, 40.0f, 80.0f, 100.0f, 120.0f, 120.0f },
    { 350.0f, 600.0f, 2400.0f, 2675.0f, 2950.0f, 0.0f, -20.0f, -32.0f, -28.0f, -36.0f, 40.0f, 80.0f, 100.0f, 120.0f, 120.0f },
} };

// Moves through the table from A (0) to U (1); safe on any thread, it reads only the table.
FormantSet vowelToFormants (float vowel) noexcept;
