#pragma once

#include "FastMath.h"

#include <array>
#include <cmath>
#include <cstring>

// Fourth-order Butterworth high-pass at 8 Hz that takes out the offset and the slow beats a sound can
// carry: the ring product of two detuned oscillators beats at their difference frequency, synced and
// frequency-modulated bodies and a driven clipper leave an offset that rises and decays with the note.
// Steep so that it follows such an offset closely, low enough to leave 20 Hz within 0.01 dB.
// Two trapezoidal state-variable sections in double precision: at 8 Hz and the highest rates their
// integrator steps lie far below a float's resolution.
class DcBlocker
{
public:
    static constexpr double cutoffHz = 8.0;

    // Below this (-140 dB) the tail after the input has gone silent is cut, so silence comes back exact.
    static constexpr double silentLevel = 1.0e-7;

    void prepare (double sampleRate) noexcept
    {
        const auto g = std::tan (3.141592653589793 * cutoffHz / sampleRate);

        for (auto& section : sections)
            section.setup (g);

        reset();
    }

    void reset() noexcept
    {
        for (auto& section : sections)
            section.ic1eq = section.ic2eq = 0.0;
    }

    // True once the filter holds nothing: silence in then gives exact silence out.
    bool isAtRest() const noexcept
    {
        for (const auto& section : sections)
            if (section.ic1eq != 0.0 || section.ic2eq != 0.0)
                return false;

        return true;
    }

    float process (float input) noexcept
    {
        if (input == 0.0f && isQuiet())
        {
            reset();
            return 0.0f;
        }

        auto x = (double) input;

        for (auto& section : sections)
            x = section.process (x);

        return (float) x;
    }

    // Filters a left and a right channel in place, their two filters side by side in one register of
    // two doubles: each lane does process()'s arithmetic, so the output is the same to the bit. A zero
    // input, where a filter may come to rest, takes the one-channel path.
    static void processPair (std::array<DcBlocker, 2>& pair, float* left, float* right, int numSamples) noexcept
    {
        std::array<Lanes, numSections> ic1, ic2, a1, a2, twoG, highGain;

        const auto load = [&]
        {
            for (size_t s = 0; s < numSections; ++s)
            {
                const auto& l = pair[0].sections[s];
                const auto& r = pair[1].sections[s];
                ic1[s] = Lanes { l.ic1eq, r.ic1eq };
                ic2[s] = Lanes { l.ic2eq, r.ic2eq };
                a1[s] = Lanes { l.a1, r.a1 };
                a2[s] = Lanes { l.a2, r.a2 };
                twoG[s] = Lanes { l.twoG, r.twoG };
                highGain[s] = Lanes { l.highGain, r.highGain };
            }
        };

        const auto store = [&]
        {
            for (size_t s = 0; s < numSections; ++s)
                for (size_t channel = 0; channel < 2; ++channel)
                {
                    pair[channel].sections[s].ic1eq = ic1[s][channel];
                    pair[channel].sections[s].ic2eq = ic2[s][channel];
                }
        };

        load();

        const auto stepBoth = [&] (int i)
        {
            Lanes x { (double) left[i], (double) right[i] };

            for (size_t s = 0; s < numSections; ++s)
                x = Section::step (x, ic1[s], ic2[s], a1[s], a2[s], twoG[s], highGain[s]);

            left[i] = (float) x[0];
            right[i] = (float) x[1];
        };

        // A sounding block holds no zero: one look at the block spares two tests a sample.
        if (! (holdsAZero (left, numSamples) || holdsAZero (right, numSamples)))
        {
            for (int i = 0; i < numSamples; ++i)
                stepBoth (i);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (left[i] == 0.0f || right[i] == 0.0f)
                {
                    store();
                    left[i] = pair[0].process (left[i]);
                    right[i] = pair[1].process (right[i]);
                    load();
                }
                else
                {
                    stepBoth (i);
                }
            }
        }

        store();
    }

private:
    using Lanes = double __attribute__ ((vector_size (16)));
    using Floats4 = FastMath::FloatLanes;
    using Ints4 = FastMath::IntLanes;

    // Four samples at a time, and on to the end of the block: a search that stops at the first zero
    // does not vectorise.
    static bool holdsAZero (const float* samples, int numSamples) noexcept
    {
        Ints4 zeros {};
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            Floats4 x;
            std::memcpy (&x, samples + i, sizeof (x));
            zeros |= x == 0.0f;
        }

        auto found = (zeros[0] | zeros[1] | zeros[2] | zeros[3]) != 0;

        for (; i < numSamples; ++i)
            found = found || samples[i] == 0.0f;

        return found;
    }

    static constexpr size_t numSections = 2;

    bool isQuiet() const noexcept
    {
        for (const auto& section : sections)
            if (std::abs (section.ic1eq) >= silentLevel || std::abs (section.ic2eq) >= silentLevel)
                return false;

        return true;
    }

    struct Section
    {
        void setup (double g) noexcept
        {
            a1 = 1.0 / ((damping + g) * g + 1.0);
            a2 = a1 * g;
            twoG = 2.0 * g;
            highGain = damping + g;
        }

        double process (double x) noexcept
        {
            return step (x, ic1eq, ic2eq, a1, a2, twoG, highGain);
        }

        // One step of a section's arithmetic on a double, or on a left and a right side by side. With
        // the low output ic2 + g band, the high output x - damping band - low is e - (damping + g) band
        // and the low state's update 2 low - ic2 is ic2 + 2 g band: the low output itself is never formed.
        template <typename T>
        static T step (T x, T& ic1, T& ic2, T a1, T a2, T twoG, T highGain) noexcept
        {
            const auto e = x - ic2;
            const auto band = a1 * ic1 + a2 * e;
            ic1 = 2.0 * band - ic1;
            ic2 = ic2 + twoG * band;
            return e - highGain * band;
        }

        double damping;
        double ic1eq = 0.0;
        double ic2eq = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double twoG = 0.0;
        double highGain = 0.0;
    };

    // 1 / Q of the two sections of a fourth-order Butterworth response: 2 cos (pi/8) and 2 cos (3 pi/8).
    static constexpr std::array<double, numSections> sectionDamping { 1.8477590650225735, 0.7653668647301796 };
    std::array<Section, numSections> sections { Section { sectionDamping[0] }, Section { sectionDamping[1] } };
};
