#include "../AllocationCounting.h"
#include "HostSupport.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int announcedBlockSize = 512;
constexpr int noteOnAt = 100, noteOffAt = 3000, recordingLength = 9000;

struct Recording
{
    juce::AudioBuffer<float> audio { 2, recordingLength };
    std::vector<std::pair<int, juce::MidiMessage>> midiOut;
};

// A note played on an instance prepared for the announced size, in blocks of another size.
Recording playInBlocksOf (int blockSize)
{
    Recording recording;
    auto instance = host::load (sampleRate, announcedBlockSize);

    if (instance == nullptr)
        return recording;

    host::setPlainTone (*instance);
    instance->prepareToPlay (sampleRate, announcedBlockSize);

    for (int start = 0; start < recordingLength; start += blockSize)
    {
        const auto n = std::min (blockSize, recordingLength - start);
        juce::AudioBuffer<float> block (2, n);
        juce::MidiBuffer midi;

        if (juce::isPositiveAndBelow (noteOnAt - start, n))
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), noteOnAt - start);

        if (juce::isPositiveAndBelow (noteOffAt - start, n))
            midi.addEvent (juce::MidiMessage::noteOff (1, 69), noteOffAt - start);

        instance->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            recording.audio.copyFrom (ch, start, block, ch, 0, n);

        for (const auto event : midi)
            recording.midiOut.emplace_back (start + event.samplePosition, event.getMessage());
    }

    return recording;
}
} // namespace

// Some hosts send blocks larger than they announced: the instrument plays them as if they had been
// split, with its notes where they were sent, instead of writing past its buffers.
TEST (HostBlockSize, BlocksLargerThanAnnouncedPlayAsIfSplit)
{
    const auto expected = playInBlocksOf (announcedBlockSize);
    ASSERT_GT (expected.audio.getMagnitude (0, noteOnAt, noteOffAt - noteOnAt), 0.1f);
    ASSERT_EQ (expected.midiOut.size(), 2u);

    for (const auto blockSize : { announcedBlockSize + 1, 4096, 4097, recordingLength })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        const auto played = playInBlocksOf (blockSize);
        float largestDifference = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < recordingLength; ++i)
                largestDifference = std::max (largestDifference, std::abs (played.audio.getSample (ch, i) - expected.audio.getSample (ch, i)));

        EXPECT_LT (largestDifference, 1e-5f);
        ASSERT_EQ (played.midiOut.size(), expected.midiOut.size());

        for (size_t i = 0; i < played.midiOut.size(); ++i)
        {
            EXPECT_EQ (played.midiOut[i].first, expected.midiOut[i].first);
            EXPECT_TRUE (played.midiOut[i].second.getDescription() == expected.midiOut[i].second.getDescription());
        }
    }
}

// Splitting a block takes nothing from the heap: blocks of the announced size and larger ones, with
// notes in them, allocate nothing once playing.
TEST (HostBlockSize, BlocksLargerThanAnnouncedAllocateNothing)
{
    auto instance = host::load (sampleRate, announcedBlockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, announcedBlockSize);

    // The plug-in is loaded into this process, so its allocations are counted here too.
    for (const auto blockSize : { announcedBlockSize, 4096, 4097 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < 4; ++i)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), blockSize / 3);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + i), blockSize - 2);

            // The first block of each size may still grow what the host keeps for it.
            const auto count = allocations::countIn ([&]
                                                     { instance->processBlock (block, midi); });
            EXPECT_TRUE (i == 0 || count == 0) << "block " << i << ": " << count;
        }
    }
}
