// Renders factory programs through processBlock, as a host does, and compares them sample by sample
// with renders stored in tests/references. Speed work must leave the sound as it is.
//
// To record the references again (after a deliberate change of the sound), from a test build:
//     VESKARO_RECORD_REFERENCES=1 build/tests/tests/veskaro_tests --gtest_filter='ReferenceRenders.*'
// Recording plays through the processor's public interface, so it works on any version of the engine;
// only the voices' noise seeds are set through the test access, since the framework seeds them randomly.

#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr float tolerance = 1.0e-4f;

// A MIDI message at a time in seconds, or a program change applied between blocks (as a host does).
struct Step
{
    double seconds;
    juce::MidiMessage message;
    int program = -1;
};

Step on (double seconds, int note, juce::uint8 velocity = 100) { return { seconds, juce::MidiMessage::noteOn (1, note, velocity) }; }
Step off (double seconds, int note) { return { seconds, juce::MidiMessage::noteOff (1, note) }; }
Step wheel (double seconds, int value) { return { seconds, juce::MidiMessage::pitchWheel (1, value) }; }
Step modWheel (double seconds, int value) { return { seconds, juce::MidiMessage::controllerEvent (1, 1, value) }; }
Step programChange (double seconds, int program) { return { seconds, {}, program }; }

// A chord swept by both wheels, then released into the tail.
std::vector<Step> chordWithWheels()
{
    std::vector<Step> steps;

    for (const auto note : { 48, 55, 60, 64, 67 })
        steps.push_back (on (0.0, note, (juce::uint8) (70 + note % 40)));

    for (int i = 0; i <= 8; ++i)
    {
        steps.push_back (wheel (0.25 + 0.03 * i, 8192 + 1000 * i));
        steps.push_back (modWheel (0.4 + 0.03 * i, 127 - 12 * i));
    }

    steps.push_back (wheel (0.7, 8192));

    for (const auto note : { 48, 55, 60, 64, 67 })
        steps.push_back (off (0.8, note));

    return steps;
}

// Single notes, one overlapping the next (legato in mono programs), a one-block note and a retrigger.
std::vector<Step> singleNotes()
{
    return { on (0.0, 45), off (0.2, 45), on (0.25, 57, 127), on (0.4, 64, 60), off (0.45, 57), off (0.6, 64), on (0.62, 69), off (0.63, 69), on (0.7, 52), on (0.8, 52, 110), off (0.95, 52) };
}

// Notes on one program, a host program change, then notes on the other.
std::vector<Step> notesAcrossAProgramChange (int nextProgram)
{
    auto steps = singleNotes();

    for (auto& step : steps)
        step.seconds *= 0.5;

    steps.push_back (programChange (0.5, nextProgram));

    for (const auto& step : singleNotes())
        if (step.seconds < 0.6)
            steps.push_back ({ 0.55 + step.seconds, step.message });

    steps.push_back (off (1.1, 64));
    return steps;
}

struct Reference
{
    const char* name;
    int program;
    std::vector<std::pair<const char*, float>> changes; // applied over the program
    double sampleRate;
    double seconds;
    std::vector<Step> steps;
};

// Every structure (MIX, RING, FORM, SYNC), both low-pass kinds (LP12 and the ladder as LP24 and 303),
// FM, sync, breath, mono glide, both wheels and a program change, at 44.1 and 96 kHz.
std::vector<Reference> references()
{
    return {
        { "evening-monk-chord-44k", 0, {}, 44100.0, 1.3, chordWithWheels() },
        { "acid-chant-notes-44k", 11, {}, 44100.0, 1.2, singleNotes() },
        { "voice-bell-chord-44k", 6, {}, 44100.0, 1.3, chordWithWheels() },
        { "robot-lp12-notes-44k", 10, { { "filt", 1.0f } }, 44100.0, 1.2, singleNotes() },
        { "sacred-laser-chord-44k", 13, {}, 44100.0, 1.3, chordWithWheels() },
        { "ghost-breath-to-talking-bass-44k", 15, {}, 44100.0, 1.4, notesAcrossAProgramChange (14) },
        { "evening-monk-chord-96k", 0, {}, 96000.0, 1.1, chordWithWheels() },
        { "gong-lp12-notes-96k", 7, { { "filt", 1.0f } }, 96000.0, 1.0, singleNotes() },
        { "sacred-laser-to-wind-96k", 13, {}, 96000.0, 1.2, notesAcrossAProgramChange (17) },
    };
}

using StereoRender = std::array<std::vector<float>, 2>;

StereoRender render (const Reference& reference)
{
    VeskaroProcessor instrument;
    ProcessorTestAccess::seedNoise (instrument, 52);
    instrument.setCurrentProgram (reference.program);

    for (const auto& [id, value] : reference.changes)
        instrument.setParameterValue (id, value);

    instrument.prepareToPlay (reference.sampleRate, blockSize);

    const auto total = (int) (reference.seconds * reference.sampleRate);
    StereoRender result { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto count = std::min (blockSize, total - start);
        midi.clear();

        for (const auto& step : reference.steps)
        {
            const auto position = (int) std::lround (step.seconds * reference.sampleRate) - start;

            if (step.program >= 0 && position >= 0 && position < count)
                instrument.setCurrentProgram (step.program);
            else if (step.program < 0 && position >= 0 && position < count)
                midi.addEvent (step.message, position);
        }

        buffer.setSize (2, count, false, false, true);
        instrument.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            std::copy_n (buffer.getReadPointer (channel), count, result[(size_t) channel].begin() + start);
    }

    return result;
}

// Stored as the upper three bytes of each float (rounded), which keeps 16 bits of mantissa: an error
// of at most 2^-17 relative, far inside the tolerance. The bytes go plane by plane (all the top bytes,
// then the middle ones, then the low ones) so that the compressor finds the repetition in them.
constexpr int bytesPerSample = 3;

juce::File referenceFile (const Reference& reference)
{
    return juce::File (VESKARO_REFERENCE_DIR).getChildFile (juce::String (reference.name) + ".f24.gz");
}

void write (const StereoRender& render, const juce::File& file)
{
    const auto frames = render[0].size();
    std::vector<juce::uint8> planes (bytesPerSample * 2 * frames);
    const auto planeSize = 2 * frames;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (size_t i = 0; i < frames; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &render[channel][i], sizeof (bits));
            bits = (bits + 0x80u) >> 8;

            for (size_t plane = 0; plane < bytesPerSample; ++plane)
                planes[plane * planeSize + channel * frames + i] = (juce::uint8) (bits >> (8 * (bytesPerSample - 1 - plane)));
        }
    }

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
    juce::GZIPCompressorOutputStream compressed (stream, 9);
    compressed.writeInt ((int) frames);
    compressed.write (planes.data(), planes.size());
}

std::optional<StereoRender> read (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    juce::GZIPDecompressorInputStream decompressed (stream);
    const auto frames = (size_t) decompressed.readInt();
    std::vector<juce::uint8> planes (bytesPerSample * 2 * frames);

    if (decompressed.read (planes.data(), (int) planes.size()) != (int) planes.size())
        return {};

    StereoRender result { std::vector<float> (frames), std::vector<float> (frames) };
    const auto planeSize = 2 * frames;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (size_t i = 0; i < frames; ++i)
        {
            juce::uint32 bits = 0;

            for (size_t plane = 0; plane < bytesPerSample; ++plane)
                bits = (bits << 8) | planes[plane * planeSize + channel * frames + i];

            bits <<= 8;
            std::memcpy (&result[channel][i], &bits, sizeof (bits));
        }
    }

    return result;
}

bool recording()
{
    const auto* flag = std::getenv ("VESKARO_RECORD_REFERENCES");
    return flag != nullptr && std::strcmp (flag, "1") == 0;
}
} // namespace

TEST (ReferenceRenders, TheInstrumentSoundsAsRecorded)
{
    for (const auto& reference : references())
    {
        SCOPED_TRACE (reference.name);
        const auto rendered = render (reference);

        if (recording())
        {
            write (rendered, referenceFile (reference));
            continue;
        }

        const auto stored = read (referenceFile (reference));
        ASSERT_TRUE (stored.has_value()) << "missing reference " << referenceFile (reference).getFullPathName();
        ASSERT_EQ (stored->at (0).size(), rendered[0].size());

        auto peak = 0.0f;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            auto worst = 0.0f;
            size_t worstIndex = 0;

            for (size_t i = 0; i < rendered[channel].size(); ++i)
            {
                const auto difference = std::abs (rendered[channel][i] - stored->at (channel)[i]);
                peak = std::max (peak, std::abs (rendered[channel][i]));

                // Written so that a NaN counts as a difference.
                if (! (difference <= worst))
                {
                    worst = difference;
                    worstIndex = i;
                }
            }

            EXPECT_LE (worst, tolerance) << "channel " << channel << ", sample " << worstIndex;
        }

        // A render of silence would match anything quiet: every reference must really sound.
        EXPECT_GT (peak, 0.05f);
    }
}
