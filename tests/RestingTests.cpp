/*
 * Plays notes through processBlock and checks that the effects come to rest. A released note's
 * tail must fade to blocks of exact zeros within a minute and stay there with the effects' resting
 * flag set. A note played after that rest must sound like the same note in an instrument that
 * never played. Both tests run each case in restCases: prepare sets the program, turns breath off
 * and prepares at the case's rate, and play processes one 512-sample block and returns its peak
 * over both channels.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int blockSize = 512;

struct RestCase
{
    const char* name;
    // Index into the factory bank.
    int program;
    double sampleRate;
};

// The default sound (chorus, delay feedback and a large reverb) and one with loud synced echoes.
constexpr RestCase restCases[] { { "default at 48 kHz", 0, 48000.0 }, { "echoes at 44.1 kHz", 11, 44100.0 }, { "default at 96 kHz", 0, 96000.0 } };

// Breath noise is seeded differently in every instrument, so the comparisons play without it.
void prepare (VeskaroProcessor& instrument, const RestCase& restCase)
{
    instrument.setCurrentProgram (restCase.program);
    instrument.setParameterValue ("breath", 0.0f);
    instrument.prepareToPlay (restCase.sampleRate, blockSize);
}

// Plays one block, with a message at its start unless it is the empty default message.
float play (VeskaroProcessor& instrument, juce::AudioBuffer<float>& buffer, const juce::MidiMessage& message = {})
{
    juce::MidiBuffer midi;

    // A default MidiMessage is an empty sysex, and isSysEx is what tells it apart. Any real sysex
    // passed in would be dropped as well.
    if (! message.isSysEx())
        midi.addEvent (message, 0);

    instrument.processBlock (buffer, midi);
    // Peak absolute sample of either channel over the whole block.
    return std::max (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples()));
}

std::vector<float> renderNote (VeskaroProcessor& instrument, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> left;

    // Only whole blocks are played: 1.5 s at 48 kHz is 72000 samples, which gives 140 blocks
    // (71680 samples), and the remainder is dropped.
    for (int block = 0; block < (int) (seconds * sampleRate) / blockSize; ++block)
    {
        // Note 57 starts in block 0 and is released in block 40, 20480 samples in.
        play (instrument, buffer, block == 0 ? juce::MidiMessage::noteOn (1, 57, 0.9f) : block == 40 ? juce::MidiMessage::noteOff (1, 57)
                                                                                                     : juce::MidiMessage());
        // Both channels go into the one vector, left block then right block. At 48 kHz it holds 2
        // × 512 × 140 = 143360 samples.
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        left.insert (left.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }

    return left;
}
} // namespace

TEST (Resting, ANotesTailEndsInExactZerosOnceItHasDiedAway)
{
    for (const auto& restCase : restCases)
    {
        SCOPED_TRACE (restCase.name);
        VeskaroProcessor instrument;
        prepare (instrument, restCase);
        juce::AudioBuffer<float> buffer (2, blockSize);

        auto loudest = play (instrument, buffer, juce::MidiMessage::noteOn (1, 60, 0.9f));

        for (int block = 0; block < 20; ++block)
            loudest = std::max (loudest, play (instrument, buffer));

        play (instrument, buffer, juce::MidiMessage::noteOff (1, 60));

        // The tail fades (never jumps) to exact zeros within a minute, and stays there.
        const auto minute = (int) (60.0 * restCase.sampleRate) / blockSize;
        // Holds the peak of the last block that still had sound. It stays 0 if the first block
        // after the release is already silent.
        auto lastSounding = 0.0f;
        int block = 0;

        // At 48 kHz the limit is 2880000 / 512 = 5625 blocks. The loop stops at the first all-zero
        // block, which leaves block below the limit.
        for (; block < minute; ++block)
        {
            const auto peak = play (instrument, buffer);

            if (peak == 0.0f)
                break;

            lastSounding = peak;
        }

        ASSERT_LT (block, minute) << "the output never turned to exact zeros";
        EXPECT_GT (loudest, 0.05f);
        // Below 1e-5 the last non-zero block was inaudible, so the step down to zero did not cut
        // an audible tail.
        EXPECT_LT (lastSounding, 1.0e-5f) << "the tail was cut while still audible";
        EXPECT_TRUE (ProcessorTestAccess::effects (instrument).resting);

        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (play (instrument, buffer), 0.0f) << "block " << i << " after the tail";
    }
}

TEST (Resting, ANoteAfterTheSilencePlaysAsInAFreshInstrument)
{
    for (const auto& restCase : restCases)
    {
        SCOPED_TRACE (restCase.name);
        VeskaroProcessor played;
        prepare (played, restCase);
        juce::AudioBuffer<float> buffer (2, blockSize);
        int blocks = 0;

        // Two note-ons and then all-notes-off in three consecutive blocks, all counted in blocks.
        play (played, buffer, juce::MidiMessage::noteOn (1, 48, 1.0f));
        play (played, buffer, juce::MidiMessage::noteOn (1, 64, 1.0f));
        play (played, buffer, juce::MidiMessage::allNotesOff (1));
        blocks += 3;

        // The wait is capped at 100000 blocks, so effects that never rest fail the assert below
        // instead of hanging.
        while (! ProcessorTestAccess::effects (played).resting && blocks < 100000)
        {
            play (played, buffer);
            ++blocks;
        }

        ASSERT_TRUE (ProcessorTestAccess::effects (played).resting);

        // The fresh instrument spends as long in silence, so its chorus oscillators stand where the
        // played one's do.
        VeskaroProcessor fresh;
        prepare (fresh, restCase);

        for (int i = 0; i < blocks; ++i)
            play (fresh, buffer);

        // The two instruments are independent, so the rendering order does not matter. Both get
        // the same note and release.
        const auto expected = renderNote (fresh, restCase.sampleRate, 1.5);
        const auto rendered = renderNote (played, restCase.sampleRate, 1.5);
        ASSERT_EQ (rendered.size(), expected.size());

        auto worst = 0.0f;
        auto peak = 0.0f;

        for (size_t i = 0; i < rendered.size(); ++i)
        {
            worst = std::max (worst, std::abs (rendered[i] - expected[i]));
            peak = std::max (peak, std::abs (expected[i]));
        }

        EXPECT_LE (worst, 1.0e-4f);
        // The peak check keeps two silent renders from passing as equal.
        EXPECT_GT (peak, 0.05f);
    }
}
