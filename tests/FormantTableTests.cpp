/*
 * Checks two pieces of the voice's formant path: vowelToFormants, which blends rows of formant
 * frequencies, gains and bandwidths by a vowel position, and the Svf band-pass filter that
 * setupBandPass tunes. The vowel test pins the rows at quarter steps, a midpoint blend, and what
 * happens to positions outside 0 to 1 or NaN. The filter tests check how setupBandPass clamps
 * frequency and q into coefficients, that retuning leaves the integrator states alone, and,
 * through settledGain, the measured response at and around the centre.
 */
#include "FormantTable.h"
#include "Svf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// One vowel position and the formant set that vowelToFormants must return for it.
struct VowelCase
{
    float vowel;
    FormantSet expected;
};

// Compares every formant's frequency, gain and bandwidth against the same absolute tolerance; the
// streamed tag, such as "F2" or "gain 3", names the entry that failed.
void expectFormantsNear (const FormantSet& actual, const FormantSet& expected, float tolerance)
{
    for (size_t i = 0; i < numFormants; ++i)
    {
        EXPECT_NEAR (actual.freqHz[i], expected.freqHz[i], tolerance) << "F" << i + 1;
        EXPECT_NEAR (actual.gainDb[i], expected.gainDb[i], tolerance) << "gain " << i + 1;
        EXPECT_NEAR (actual.bandwidthHz[i], expected.bandwidthHz[i], tolerance) << "bandwidth " << i + 1;
    }
}

// Runs a sine through the filter until it settles and returns the gain of the chosen output (RMS ratio).
float settledGain (Svf filter, float frequencyHz, float sampleRate, bool bandOutput)
{
    // The int cast happens before the division, so at 48000 Hz the filter runs 24000 samples to
    // let the start-up transient die away and then measures over 4800.
    const auto settle = (int) sampleRate / 2;
    const auto measure = (int) sampleRate / 10;
    auto inputEnergy = 0.0;
    auto outputEnergy = 0.0;

    for (int n = 0; n < settle + measure; ++n)
    {
        const auto x = (float) std::sin (6.283185307179586 * frequencyHz * n / sampleRate);
        const auto out = filter.step (x);
        // The band output is scaled by k so that a correctly tuned band-pass reads close to 1 at
        // its centre, which is what the Response test expects.
        const auto y = bandOutput ? out.band * filter.k : out.low;

        if (n >= settle)
        {
            inputEnergy += x * x;
            outputEnergy += y * y;
        }
    }
    // Both energies are summed over the same samples, so the square root of their ratio is the RMS
    // gain.
    return (float) std::sqrt (outputEnergy / inputEnergy);
}
} // namespace

TEST (FormantTable, VowelPositions)
{
    // Each row lists five frequencies in Hz, then five gains in dB, then five bandwidths in Hz.
    const FormantSet rowA { { 600, 1040, 2250, 2450, 2750 }, { 0, -7, -9, -9, -20 }, { 60, 70, 110, 120, 130 } };
    const FormantSet rowE { { 400, 1620, 2400, 2800, 3100 }, { 0, -12, -9, -12, -18 }, { 40, 80, 100, 120, 120 } };
    const FormantSet rowI { { 250, 1750, 2600, 3050, 3340 }, { 0, -30, -16, -22, -28 }, { 60, 90, 100, 120, 120 } };
    const FormantSet rowO { { 400, 750, 2400, 2600, 2900 }, { 0, -11, -21, -20, -40 }, { 40, 80, 100, 120, 120 } };
    // Every entry is the mean of rowA and rowE; for example F2 is (1040 + 1620) / 2 = 1330 and the
    // second gain is (-7 - 12) / 2 = -9.5.
    const FormantSet halfwayAtoE { { 500, 1330, 2325, 2625, 2925 }, { 0, -9.5f, -9, -10.5f, -19 }, { 50, 75, 105, 120, 125 } };

    // Position 1 stops 0.9999 of the way from O to U: the last row is never read on its own.
    const FormantSet nearlyU { { 350.005f, 600.015f, 2400, 2675 - 0.0075f, 2950 - 0.005f }, { 0, -19.9991f, -31.9989f, -27.9992f, -36.0004f }, { 40, 80, 100, 120, 120 } };

    // Rows sit at quarter steps from 0. Positions below 0 and NaN must give rowA, and positions
    // above 1 must give the same set as 1.
    const std::vector<VowelCase> cases {
        { 0.0f, rowA },
        { -0.5f, rowA },
        { std::numeric_limits<float>::quiet_NaN(), rowA },
        { 0.25f, rowE },
        { 0.5f, rowI },
        { 0.75f, rowO },
        { 0.125f, halfwayAtoE },
        { 1.0f, nearlyU },
        { 2.0f, nearlyU },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "vowel " << c.vowel);
        expectFormantsNear (vowelToFormants (c.vowel), c.expected, 2e-3f);
    }

    // Exact equality at a row position shows that the blend adds no rounding error when the
    // position falls exactly on a row.
    EXPECT_EQ (vowelToFormants (0.0f).freqHz, rowA.freqHz);
    EXPECT_EQ (vowelToFormants (0.75f).gainDb, rowO.gainDb);
}

TEST (Svf, BandPassLimits)
{
    struct LimitCase
    {
        float frequency;
        float q;
        float sampleRate;
        float expectedFrequency;
        float expectedK;
    };

    // Each case expects the frequency held between 20 Hz and 0.45 of the sample rate, so 30000 Hz
    // at 48000 becomes 21600 while 14400 at 32000 is exactly the limit and is kept. k is 1 / q
    // with q held at 0.3 or more, so q 0.1 gives k = 1 / 0.3. A NaN frequency falls to 20 Hz and a
    // NaN q falls to 0.3.
    const std::vector<LimitCase> cases {
        { 10.0f, 1.0f, 48000.0f, 20.0f, 1.0f },
        { -100.0f, 1.0f, 48000.0f, 20.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 48000.0f, 20.0f, 1.0f },
        { 30000.0f, 1.0f, 48000.0f, 21600.0f, 1.0f },
        { 14400.0f, 2.0f, 32000.0f, 14400.0f, 0.5f },
        { 1000.0f, 0.1f, 44100.0f, 1000.0f, 1.0f / 0.3f },
        { 1000.0f, 0.8f, 44100.0f, 1000.0f, 1.25f },
        { 1000.0f, std::numeric_limits<float>::quiet_NaN(), 44100.0f, 1000.0f, 1.0f / 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz, q " << c.q << " at " << c.sampleRate);
        Svf filter;
        setupBandPass (filter, c.frequency, c.q, c.sampleRate);

        // The expected coefficients are rebuilt from the clamped frequency: g = tan(pi f / fs), a1
        // = 1 / (g (g + k) + 1), a2 = a1 g and a3 = a2 g.
        const auto g = std::tan (3.14159265f * c.expectedFrequency / c.sampleRate);
        EXPECT_FLOAT_EQ (filter.k, c.expectedK);
        EXPECT_FLOAT_EQ (filter.a1, 1.0f / ((c.expectedK + g) * g + 1.0f));
        EXPECT_FLOAT_EQ (filter.a2, filter.a1 * g);
        EXPECT_FLOAT_EQ (filter.a3, filter.a2 * g);
    }
}

// A default filter must output silence and keep zero states whatever it is fed. Retuning a running
// filter must change only its coefficients, so sound carries on across a change of settings.
TEST (Svf, SetupKeepsStatesAndUnsetFilterIsSilent)
{
    Svf unset;

    for (int n = 0; n < 100; ++n)
    {
        const auto out = unset.step (n % 2 == 0 ? 1.0f : -0.5f);
        ASSERT_EQ (out.band, 0.0f);
        ASSERT_EQ (out.low, 0.0f);
    }
    EXPECT_EQ (unset.ic1eq, 0.0f);
    EXPECT_EQ (unset.ic2eq, 0.0f);

    Svf running;
    setupBandPass (running, 500.0f, 2.0f, 48000.0f);

    for (int n = 0; n < 50; ++n)
        running.step (1.0f);

    const auto ic1 = running.ic1eq;
    const auto ic2 = running.ic2eq;
    // A nonzero state is required first; otherwise an equality check after retuning could pass
    // even if setup reset the states to zero.
    ASSERT_NE (ic1, 0.0f);
    setupBandPass (running, 3000.0f, 5.0f, 48000.0f);
    EXPECT_EQ (running.ic1eq, ic1);
    EXPECT_EQ (running.ic2eq, ic2);
}

TEST (Svf, Response)
{
    struct ResponseCase
    {
        float centre;
        float q;
        float sampleRate;
    };

    // The cases cover narrow bands (q 15 and 41.75), wide ones (q 0.7 and 0.8), a low centre, and
    // a high centre at 15000 Hz.
    const std::vector<ResponseCase> cases {
        { 600.0f, 15.0f, 44100.0f },
        { 2800.0f, 0.8f, 48000.0f },
        { 3340.0f, 41.75f, 96000.0f },
        { 100.0f, 0.7f, 44100.0f },
        { 15000.0f, 2.0f, 48000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.centre << " Hz, q " << c.q << " at " << c.sampleRate);
        Svf filter;
        setupBandPass (filter, c.centre, c.q, c.sampleRate);

        // Band output times k: unit gain at the centre, well below it an octave either side for a narrow band.
        EXPECT_NEAR (settledGain (filter, c.centre, c.sampleRate, true), 1.0f, 0.02f);

        // Only narrow bands are checked an octave away, because a wide band passes too much there
        // to stay under these limits.
        if (c.q >= 3.0f)
        {
            EXPECT_LT (settledGain (filter, c.centre * 0.5f, c.sampleRate, true), 0.25f);
            // The upper probe is capped at 0.45 of the sample rate so it stays below Nyquist; for
            // example 15000 Hz would double to 30000, but at q 2 it is not probed at all.
            EXPECT_LT (settledGain (filter, std::min (c.centre * 2.0f, 0.45f * c.sampleRate), c.sampleRate, true), 0.4f);
        }

        // The low-pass passes DC at unit gain.
        auto dc = filter;
        auto low = 0.0f;

        for (int n = 0; n < (int) c.sampleRate; ++n)
            low = dc.step (1.0f).low;

        EXPECT_NEAR (low, 1.0f, 1e-3f);
    }
}
