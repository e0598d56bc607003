/*
 * Checks the factory program bank against a separately typed table, then checks how selecting a
 * program reaches the host and the audio thread. The first test compares every row field by field,
 * then selects each program on one processor and reads back the raw parameter values. The second
 * test listens as a host would and counts parameter-change notifications for each selection. The
 * third switches programs 2000 times on the main thread while a second thread runs processBlock,
 * and it samples the mono flag and the master gain through ProcessorTestAccess after every block.
 */
#include "FactoryPresets.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// One program as the table gives it. Rows are compared with the bank by position, so the row order
// is the bank's program numbering: Talking Bass is row 14 and Murmur is row 19.
struct ProgramRow
{
    const char* name;
    const char* category;
    // Each pair is a parameter id and its plain value as getRawParameterValue reports it, not the
    // normalised 0 to 1 form. The bank must list the same ids in the same order, since the test
    // compares pair by pair. Parameters a row leaves out are not checked after selection.
    std::vector<std::pair<const char*, float>> values;
};

// The program table as the instrument's design writes it, typed apart from the bank so that a value
// mistyped in either one shows.
const ProgramRow programTable[] {
    { "Evening Monk", "Chant", { { "master", 0.372f } } },
    { "Abbey Choir", "Chant", { { "vowel", 0.25f }, { "wave", 0.0f }, { "sub", 0.3f }, { "cutoff", 1800.0f }, { "bal", 0.25f }, { "a", 0.8f }, { "r", 2.2f }, { "chorus", 0.6f }, { "reverb", 0.8f }, { "vib", 25.0f }, { "master", 0.368f } } },
    { "Deep Bass Voice", "Chant", { { "vowel", 0.85f }, { "size", -0.6f }, { "sub", 1.0f }, { "wave", 1.0f }, { "cutoff", 500.0f }, { "bal", 0.45f }, { "vib", 10.0f }, { "reverb", 0.5f }, { "master", 0.209f } } },
    { "Crystal Soprano", "Chant", { { "vowel", 0.25f }, { "size", 0.5f }, { "wave", 2.0f }, { "bal", 0.15f }, { "vib", 35.0f }, { "vibrate", 5.5f }, { "cutoff", 5000.0f }, { "breath", 0.25f }, { "chorus", 0.4f }, { "reverb", 0.7f }, { "a", 0.25f }, { "sub", 0.0f }, { "master", 0.7f } } },
    { "Desert Voice", "Chant", { { "vowel", 0.6f }, { "wave", 0.0f }, { "bal", 0.3f }, { "wobble", 80.0f }, { "vib", 20.0f }, { "vibrate", 4.0f }, { "cutoff", 1400.0f }, { "delay", 0.3f }, { "dsync", 3.0f }, { "reverb", 0.6f }, { "glide", 0.15f }, { "mode", 1.0f }, { "master", 0.684f } } },
    { "Hymn", "Chant", { { "vowel", 0.75f }, { "wave", 0.0f }, { "bal", 0.5f }, { "sub", 0.5f }, { "cutoff", 2200.0f }, { "a", 1.2f }, { "d", 1.0f }, { "s", 0.9f }, { "r", 3.0f }, { "chorus", 0.7f }, { "reverb", 0.85f }, { "rsize", 0.9f }, { "master", 0.273f } } },
    { "Voice Bell", "Bells & Metal", { { "struct", 1.0f }, { "vowel", 0.5f }, { "wave", 1.0f }, { "fm", 0.35f }, { "cutoff", 5000.0f }, { "bal", 0.5f }, { "reverb", 0.5f }, { "delay", 0.2f }, { "a", 0.01f }, { "d", 1.2f }, { "s", 0.3f }, { "r", 1.5f }, { "vib", 5.0f }, { "sub", 0.0f }, { "breath", 0.05f }, { "master", 0.186f } } },
    { "Tibetan Gong", "Bells & Metal", { { "struct", 1.0f }, { "vowel", 0.8f }, { "size", -0.4f }, { "wave", 1.0f }, { "fm", 0.6f }, { "detune", 12.0f }, { "cutoff", 3000.0f }, { "a", 0.01f }, { "d", 3.0f }, { "s", 0.2f }, { "r", 4.0f }, { "bal", 0.6f }, { "reverb", 0.8f }, { "vib", 0.0f }, { "breath", 0.1f }, { "sub", 0.3f }, { "master", 0.31f } } },
    { "Chimes", "Bells & Metal", { { "struct", 1.0f }, { "vowel", 0.25f }, { "size", 0.4f }, { "wave", 1.0f }, { "fm", 0.3f }, { "a", 0.003f }, { "d", 1.6f }, { "s", 0.0f }, { "r", 1.8f }, { "cutoff", 8000.0f }, { "bal", 0.9f }, { "delay", 0.25f }, { "dsync", 3.0f }, { "reverb", 0.5f }, { "breath", 0.0f }, { "vib", 0.0f }, { "sub", 0.0f }, { "master", 0.327f } } },
    { "Singing Bowl", "Bells & Metal", { { "vowel", 1.0f }, { "wave", 2.0f }, { "sub", 0.0f }, { "bal", 0.6f }, { "fm", 0.12f }, { "detune", 8.0f }, { "a", 0.6f }, { "d", 3.0f }, { "s", 0.8f }, { "r", 4.0f }, { "vib", 8.0f }, { "vibrate", 0.6f }, { "cutoff", 4000.0f }, { "reverb", 0.7f }, { "master", 0.263f } } },
    { "Liturgical Robot", "Robot & Acid", { { "struct", 2.0f }, { "vowel", 0.1f }, { "wave", 0.0f }, { "cutoff", 3000.0f }, { "wobble", 350.0f }, { "vibrate", 0.5f }, { "delay", 0.4f }, { "dsync", 3.0f }, { "bal", 0.5f }, { "sub", 0.2f }, { "a", 0.05f }, { "reverb", 0.4f }, { "master", 0.822f } } },
    { "Acid Chant", "Robot & Acid", { { "filt", 2.0f }, { "wave", 0.0f }, { "vowel", 0.0f }, { "cutoff", 400.0f }, { "reso", 0.75f }, { "fenv", 4500.0f }, { "fdec", 0.25f }, { "fsus", 0.0f }, { "bal", 0.8f }, { "sub", 0.3f }, { "a", 0.005f }, { "d", 0.3f }, { "s", 0.6f }, { "r", 0.15f }, { "reverb", 0.1f }, { "delay", 0.25f }, { "dsync", 2.0f }, { "breath", 0.0f }, { "vib", 0.0f }, { "chorus", 0.0f }, { "master", 0.469f } } },
    { "Retro Vocoder", "Robot & Acid", { { "struct", 2.0f }, { "wave", 0.0f }, { "vowel", 0.5f }, { "wobble", 450.0f }, { "vibrate", 1.2f }, { "bal", 0.6f }, { "cutoff", 6000.0f }, { "chorus", 0.5f }, { "a", 0.02f }, { "s", 0.9f }, { "r", 0.3f }, { "reverb", 0.25f }, { "sub", 0.0f }, { "vib", 5.0f }, { "master", 0.312f } } },
    { "Sacred Laser", "Robot & Acid", { { "struct", 3.0f }, { "wave", 0.0f }, { "sync", 3.5f }, { "vowel", 0.3f }, { "bal", 0.6f }, { "fenv", 3000.0f }, { "fdec", 0.35f }, { "fsus", 0.3f }, { "cutoff", 1500.0f }, { "reso", 0.35f }, { "a", 0.005f }, { "d", 0.4f }, { "s", 0.5f }, { "r", 0.4f }, { "delay", 0.3f }, { "dsync", 2.0f }, { "reverb", 0.3f }, { "sub", 0.0f }, { "breath", 0.05f }, { "master", 0.716f } } },
    { "Talking Bass", "Robot & Acid", { { "filt", 2.0f }, { "wave", 0.0f }, { "vowel", 0.1f }, { "wobble", 200.0f }, { "vibrate", 0.8f }, { "mode", 1.0f }, { "glide", 0.08f }, { "bal", 0.85f }, { "sub", 0.6f }, { "cutoff", 300.0f }, { "reso", 0.6f }, { "fenv", 3500.0f }, { "fdec", 0.2f }, { "fsus", 0.1f }, { "a", 0.003f }, { "d", 0.25f }, { "s", 0.7f }, { "r", 0.12f }, { "reverb", 0.1f }, { "chorus", 0.0f }, { "vib", 0.0f }, { "breath", 0.0f }, { "master", 0.569f } } },
    { "Ghost Breath", "Breath & Pads", { { "breath", 0.9f }, { "bdec", 0.55f }, { "vowel", 0.6f }, { "bal", 0.5f }, { "sub", 0.0f }, { "cutoff", 900.0f }, { "reverb", 0.85f }, { "a", 1.0f }, { "r", 2.5f }, { "chorus", 0.5f }, { "vib", 25.0f }, { "master", 0.266f } } },
    { "Tibetan Mist", "Breath & Pads", { { "vowel", 0.65f }, { "breath", 0.6f }, { "bdec", 0.6f }, { "bal", 0.2f }, { "vib", 30.0f }, { "a", 1.5f }, { "r", 4.0f }, { "cutoff", 1000.0f }, { "chorus", 0.6f }, { "reverb", 0.9f }, { "sub", 0.2f }, { "master", 0.452f } } },
    { "Wind in the Temple", "Breath & Pads", { { "breath", 1.0f }, { "bdec", 0.6f }, { "bal", 0.1f }, { "vowel", 0.5f }, { "wobble", 350.0f }, { "vibrate", 0.3f }, { "cutoff", 800.0f }, { "a", 2.0f }, { "r", 5.0f }, { "reverb", 0.9f }, { "delay", 0.3f }, { "dsync", 3.0f }, { "sub", 0.0f }, { "master", 0.178f } } },
    { "Dawn Pad", "Breath & Pads", { { "wave", 0.0f }, { "bal", 0.5f }, { "sub", 0.2f }, { "vowel", 0.35f }, { "size", 0.3f }, { "cutoff", 3500.0f }, { "fenv", 1500.0f }, { "fdec", 2.0f }, { "fsus", 0.5f }, { "a", 2.5f }, { "d", 2.0f }, { "s", 0.8f }, { "r", 5.0f }, { "chorus", 0.8f }, { "reverb", 0.8f }, { "rsize", 0.9f }, { "vib", 12.0f }, { "wobble", 120.0f }, { "vibrate", 0.4f }, { "master", 0.237f } } },
    { "Murmur", "Breath & Pads", { { "vowel", 1.0f }, { "size", -0.8f }, { "bal", 0.1f }, { "breath", 0.5f }, { "wave", 2.0f }, { "sub", 0.3f }, { "cutoff", 600.0f }, { "vib", 8.0f }, { "a", 0.2f }, { "r", 1.0f }, { "reverb", 0.4f }, { "mode", 1.0f }, { "glide", 0.2f }, { "master", 1.0f } } },
};

// Records what the host hears: every parameter change, in order.
struct HostLog : juce::AudioProcessorListener
{
    // Called with the parameter's index and its normalised value. Entries are appended in call
    // order with duplicates kept, so a parameter told twice appears twice.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
    // Required by the listener interface. Whole-processor changes are ignored, so only
    // per-parameter notifications are counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};

// Bank indices of Talking Bass and Murmur. Both rows have mode 1.0, and their master values are
// 0.569 and 1.0.
constexpr int talkingBass = 14, murmur = 19;
} // namespace

TEST (ProgramBank, HoldsTheProgramTableAndSelectingAProgramAppliesItsValues)
{
    const auto& bank = factoryPresets();
    // The ASSERT ends the test here, so a short bank is never indexed past its end below.
    ASSERT_EQ (bank.size(), std::size (programTable));
    VeskaroProcessor proc;

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& row = programTable[i];
        SCOPED_TRACE (row.name);
        EXPECT_STREQ (bank[i].name, row.name);
        EXPECT_STREQ (bank[i].category, row.category);
        // Ends the test on a length mismatch, before the inner loop indexes past the shorter list.
        ASSERT_EQ (bank[i].values.size(), row.values.size());

        for (size_t j = 0; j < row.values.size(); ++j)
        {
            EXPECT_STREQ (bank[i].values[j].first, row.values[j].first);
            // Exact float comparison: both sides are written as literals, so any difference is a
            // mistyped value.
            EXPECT_EQ (bank[i].values[j].second, row.values[j].second) << row.values[j].first;
        }

        // One processor is reused for every program in turn, so each selection must set its listed
        // values whatever the previous program left behind.
        proc.setCurrentProgram ((int) i);

        // The tolerance is relative above 1 and absolute below it. For cutoff 1800 it is 0.018,
        // and for bal 0.25 it is 0.00001.
        for (const auto& [id, value] : row.values)
            EXPECT_NEAR (proc.apvts.getRawParameterValue (id)->load(), value, 1e-5f * std::max (1.0f, std::abs (value))) << id;
    }
}

// The host is told each parameter's final value once per program change, never a default on the way.
TEST (ProgramSelection, TellsTheHostEachFinalValueOnce)
{
    VeskaroProcessor proc;
    HostLog log;
    // The processor holds this pointer until removeListener at the end of the test.
    proc.addListener (&log);

    // Covers a switch between two programs, a switch to program 0 (whose row sets only master),
    // and a return to a program already selected once.
    for (const auto program : { talkingBass, murmur, 0, talkingBass })
    {
        SCOPED_TRACE (program);
        // Cleared for each selection, so the counts below cover only this change.
        log.changes.clear();
        proc.setCurrentProgram (program);

        // Number of notifications for each parameter index.
        std::map<int, int> timesTold;

        for (const auto& [index, value] : log.changes)
        {
            ++timesTold[index];
            // Every value the host was told must equal the parameter's current normalised value,
            // so a default passed through on the way would fail here. getName (20) only labels a
            // failure.
            EXPECT_NEAR (value, proc.getParameters()[index]->getValue(), 1e-6f) << proc.getParameters()[index]->getName (20);
        }

        // Together with the next check, this means exactly one notification per parameter. For
        // example, a parameter told twice makes the total one too high, or the distinct count one
        // too low if another parameter was skipped.
        EXPECT_EQ (log.changes.size(), (size_t) numParameters);
        EXPECT_EQ (timesTold.size(), (size_t) numParameters);
    }

    // log is destroyed before proc, so the processor must drop the pointer first.
    proc.removeListener (&log);
}

// Switching between two mono programs while a note plays: every block sees mono mode and one of the two
// programs' master gains, never the defaults in between (poly, 0.4), which would release the voices.
TEST (ProgramSelection, AudioThreadNeverSeesTheDefaultsInBetween)
{
    VeskaroProcessor proc;
    // Selected before prepareToPlay, so the very first block already runs in Talking Bass's mono
    // mode.
    proc.setCurrentProgram (talkingBass);
    proc.prepareToPlay (48000.0, 32);

    // This flag is written here and read by the audio thread. The plain int counters are read only
    // after join, which orders those reads after the thread's writes.
    std::atomic<bool> switching { true };
    int blocks = 0, polyBlocks = 0, otherMaster = 0;

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        // A single note-on at the first sample of the first block. It is cleared after that block,
        // so the note stays held for the rest of the run.
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);

        // The blocks == 0 condition forces at least one block even if every program switch
        // finishes before the thread starts.
        while (switching.load() || blocks == 0)
        {
            proc.processBlock (buffer, midi);
            midi.clear();
            ++blocks;

            // Sampled after each block, from the state the audio thread has just used.
            const auto master = ProcessorTestAccess::effectSettings (proc).masterGain;
            polyBlocks += ProcessorTestAccess::monoMode (proc) ? 0 : 1;
            // 0.569 and 1.0 are Talking Bass's and Murmur's master values in the table. Any other
            // value, such as the 0.4 default, counts against the test.
            otherMaster += (std::abs (master - 0.569f) < 1e-6f || std::abs (master - 1.0f) < 1e-6f) ? 0 : 1;
        } });

    // Even i selects Murmur and odd i selects Talking Bass, so the last of the 2000 selections is
    // Talking Bass.
    for (int i = 0; i < 2000; ++i)
        proc.setCurrentProgram (i % 2 == 0 ? murmur : talkingBass);

    switching = false;
    // The join makes the audio thread's counters visible to the checks below.
    audio.join();

    EXPECT_GT (blocks, 0);
    EXPECT_EQ (polyBlocks, 0);
    EXPECT_EQ (otherMaster, 0);
}
