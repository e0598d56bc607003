#include "HostSupport.h"

#include <array>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int notes[] { 36, 48, 60, 72, 84 };

// Octave bands from 20 Hz up to 20.48 kHz.
constexpr int numBands = 10;
constexpr double lowestBandHz = 20.0;

// Bands more than this far below a note's loudest band hold leakage and breath noise, not its sound.
constexpr double bandFloorDb = 60.0;

// Renders one note held from a fresh start, left and right.
std::array<std::vector<float>, 2> renderHeldNote (juce::AudioPluginInstance& instance, int note, double seconds)
{
    instance.prepareToPlay (rate, blockSize);

    const auto total = (int) (seconds * rate);
    std::array<std::vector<float>, 2> out { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (2, n);
        juce::MidiBuffer midi;

        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        instance.processBlock (block, midi);

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy (block.getReadPointer ((int) ch), block.getReadPointer ((int) ch) + n, out[ch].begin() + start);
    }

    return out;
}

double hann (int i, int length) { return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / length); }

// A plain mean would read a tone's unfinished last cycle as offset; the Hann-weighted one does not.
double offsetOf (const float* samples, int length)
{
    double weighted = 0.0, weights = 0.0;

    for (int i = 0; i < length; ++i)
    {
        weighted += hann (i, length) * samples[i];
        weights += hann (i, length);
    }

    return weighted / weights;
}

void fft (std::vector<std::complex<double>>& x)
{
    const auto n = x.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi / (double) length);

        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < length / 2; ++k, w *= step)
            {
                const auto odd = w * x[start + k + length / 2];
                x[start + k + length / 2] = x[start + k] - odd;
                x[start + k] += odd;
            }
        }
    }
}

// The level in dB of each octave band from 20 Hz up, over a Hann window of 65536 samples (1.4 s).
std::array<double, numBands> bandLevels (const float* samples)
{
    constexpr size_t length = 65536;
    std::vector<std::complex<double>> spectrum (length);

    for (size_t i = 0; i < length; ++i)
        spectrum[i] = hann ((int) i, (int) length) * samples[i];

    fft (spectrum);

    std::array<double, numBands> levels {};

    for (int band = 0; band < numBands; ++band)
    {
        const auto from = (size_t) std::ceil (lowestBandHz * std::exp2 (band) * length / rate);
        const auto to = (size_t) std::ceil (lowestBandHz * std::exp2 (band + 1) * length / rate);
        double energy = 1.0e-30;

        for (auto bin = from; bin < std::min (to, length / 2); ++bin)
            energy += std::norm (spectrum[bin]);

        levels[(size_t) band] = 10.0 * std::log10 (energy);
    }

    return levels;
}

// The largest offset of any half-second window of a held note, from its first quarter second on.
double worstOffset (const std::array<std::vector<float>, 2>& out)
{
    const auto window = (int) (0.5 * rate);
    auto worst = 0.0;

    for (const auto& channel : out)
        for (auto start = (int) (0.25 * rate); start + window <= (int) channel.size(); start += window / 4)
            worst = std::max (worst, std::abs (offsetOf (channel.data() + start, window)));

    return worst;
}

juce::File referenceFile() { return juce::File (VESKARO_REFERENCE_BANDS); }

using Spectra = std::map<std::pair<int, int>, std::array<double, numBands>>;

// One line per program and note: the program number, the note and the band levels of the left channel.
Spectra readReference()
{
    Spectra spectra;
    std::istringstream lines (referenceFile().loadFileAsString().toStdString());
    std::string line;

    while (std::getline (lines, line))
    {
        std::istringstream fields (line);
        int program = 0, note = 0;
        std::array<double, numBands> levels {};

        if (! (fields >> program >> note))
            continue;

        for (auto& level : levels)
            fields >> level;

        spectra[{ program, note }] = levels;
    }

    return spectra;
}
} // namespace

// Single notes held, octaves apart, since some sounds' offset depends on the pitch. Chords are not
// used: their notes beat slowly, which a window of half a second reads as offset too.
// With VESKARO_RECORD_BANDS set the test writes the reference octave bands instead of comparing them,
// for when a program's sound is changed on purpose.
TEST (HostOutput, NoProgramPutsOutAnOffsetAndWhatIsHeardStaysAsItWas)
{
    const auto recording = juce::SystemStats::getEnvironmentVariable ("VESKARO_RECORD_BANDS", {}).isNotEmpty();
    const auto reference = readReference();
    std::ostringstream recorded;

    auto instance = host::load (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 20);

    const auto spectrumStart = (int) (0.75 * rate);

    for (int program = 0; program < instance->getNumPrograms(); ++program)
    {
        instance->setCurrentProgram (program);

        for (const auto note : notes)
        {
            SCOPED_TRACE (instance->getProgramName (program) + ", note " + juce::String (note));
            const auto out = renderHeldNote (*instance, note, 2.25);

            EXPECT_LE (worstOffset (out), 0.001);

            const auto levels = bandLevels (out[0].data() + spectrumStart);

            if (recording)
            {
                recorded << program << ' ' << note;

                for (const auto level : levels)
                    recorded << ' ' << juce::String (level, 2);

                recorded << '\n';
                continue;
            }

            const auto found = reference.find ({ program, note });
            ASSERT_NE (found, reference.end());
            const auto loudest = *std::max_element (found->second.begin(), found->second.end());

            for (int band = 0; band < numBands; ++band)
            {
                if (found->second[(size_t) band] > loudest - bandFloorDb)
                {
                    EXPECT_NEAR (levels[(size_t) band], found->second[(size_t) band], 0.5) << "octave from " << lowestBandHz * std::exp2 (band) << " Hz";
                }
            }
        }
    }

    if (recording)
    {
        ASSERT_TRUE (referenceFile().replaceWithText (recorded.str()));
    }
}

// The settings that make the most offset. Full master drives the final clip into its ceiling; there a
// hard-synced or self-oscillating body is clipped so unevenly that taking its offset out would lift it
// past full scale, and the output stays within full scale first: those two are played at the default level.
TEST (HostOutput, NoSettingPutsOutAnOffset)
{
    using Settings = std::vector<std::pair<const char*, const char*>>;
    const struct
    {
        const char* name;
        Settings settings;
    } rows[] {
        { "ring product of saws under full FM", { { "Master", "1" }, { "Structure", "RING" }, { "Body wave", "Saw" }, { "FM", "1" }, { "Voice<>Body", "1" }, { "Cutoff", "16000" } } },
        { "ring product of squares, resonant", { { "Master", "1" }, { "Structure", "RING" }, { "Body wave", "Square" }, { "Voice<>Body", "1" }, { "Cutoff", "16000" }, { "Resonance", "1" } } },
        { "detuned ring product beating below 2 Hz", { { "Master", "1" }, { "Structure", "RING" }, { "Body wave", "Saw" }, { "Detune", "1" }, { "Voice<>Body", "0.6" } } },
        { "voice alone, full chorus and reverb", { { "Master", "1" }, { "Voice<>Body", "0" }, { "Head size", "-1" }, { "Chorus", "1" }, { "Reverb", "1" }, { "Reverb size", "1" } } },
        { "hard sync at 7.3", { { "Structure", "SYNC" }, { "Body wave", "Saw" }, { "Sync ratio", "7.3" }, { "Voice<>Body", "1" }, { "Cutoff", "16000" } } },
        { "303 ladder self-oscillating over the full sub", { { "Filter", "303" }, { "Body wave", "Saw" }, { "Voice<>Body", "1" }, { "Sub", "1" }, { "Resonance", "1" }, { "Cutoff", "200" } } },
    };

    for (const auto& row : rows)
    {
        auto instance = host::load (rate, blockSize);
        ASSERT_NE (instance, nullptr);

        for (const auto& [name, text] : row.settings)
            host::setParameter (*instance, name, text);

        for (const auto note : notes)
        {
            SCOPED_TRACE (juce::String (row.name) + ", note " + juce::String (note));
            EXPECT_LE (worstOffset (renderHeldNote (*instance, note, 2.25)), 0.001);
        }
    }
}
