#include "DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The gain in dB of a sine through the blocker, over whole cycles after it has settled.
double gainDb (double frequency, double sampleRate)
{
    DcBlocker blocker;
    blocker.prepare (sampleRate);

    const auto cycles = std::max (1.0, std::round (frequency * 0.5));
    const auto settle = (int) (sampleRate * 1.5);
    const auto measured = (int) std::round (cycles / frequency * sampleRate);
    double in = 0.0, out = 0.0;

    for (int i = 0; i < settle + measured; ++i)
    {
        const auto x = (float) (0.5 * std::sin (twoPi * frequency * i / sampleRate));
        const auto y = blocker.process (x);

        if (i >= settle)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }

    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (DcBlocker, PassesWhatIsHeardAndStopsWhatIsBelowIt)
{
    const struct
    {
        double frequency, lowestDb, highestDb;
    } rows[] {
        { 2.0, -200.0, -45.0 },
        { 4.0, -200.0, -23.0 },
        { 20.0, -0.01, 0.01 },
        { 40.0, -0.01, 0.01 },
        { 1000.0, -0.01, 0.01 },
        { 15000.0, -0.01, 0.01 },
    };

    // At the highest rate its steps are tiny: double precision keeps the response there too.
    for (const double rate : { 44100.0, 48000.0, 192000.0, 768000.0 })
        for (const auto& row : rows)
        {
            const auto gain = gainDb (row.frequency, rate);
            EXPECT_TRUE (gain >= row.lowestDb && gain <= row.highestDb) << row.frequency << " Hz at " << rate << " Hz: " << gain << " dB";
        }
}

TEST (DcBlocker, TakesOutAnOffsetThatMovesWithTheNoteAndFallsBackToExactSilence)
{
    constexpr double rate = 48000.0;
    DcBlocker blocker;
    blocker.prepare (rate);

    // A tone on an offset of -0.4 that decays with the note over a second, as a ring product does.
    const auto noteLength = (int) (2.0 * rate);
    std::vector<float> out ((size_t) noteLength);

    for (int i = 0; i < noteLength; ++i)
    {
        const auto envelope = std::exp (-3.0 * i / rate);
        out[(size_t) i] = blocker.process ((float) (envelope * (0.5 * std::sin (twoPi * 110.0 * i / rate) - 0.4)));
    }

    // Whole cycles of the tone from a quarter second on: what is left of the offset, a thousandth of it.
    const auto from = (int) (0.25 * rate);
    const auto cycle = rate / 110.0;
    const auto length = (int) std::round (std::floor ((noteLength - from) / cycle) * cycle);
    double sum = 0.0;

    for (int i = from; i < from + length; ++i)
        sum += out[(size_t) i];

    EXPECT_LT (std::abs (sum / length), 5.0e-4);

    // Once the input stops, the tail falls below -140 dB within a second and then is exactly 0.
    int lastSound = -1;

    for (int i = 0; i < (int) rate * 2; ++i)
        if (blocker.process (0.0f) != 0.0f)
            lastSound = i;

    EXPECT_GT (lastSound, 0);
    EXPECT_LT (lastSound, (int) rate);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (blocker.process (0.0f), 0.0f);
}
