// Plays a short phrase on a few factory programs through the installed VST 3 bundle, as a host
// would, and writes the result to a WAV file, so that the instrument can be heard on a machine
// without a display or an audio device.

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <iostream>

namespace
{
// The same rate is used to create the instance, to prepare it, to turn beats into samples and to
// write the WAV header. The file's length in seconds is therefore the sample count divided by this
// number.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double bpm = 120.0;

// One of each family: a chant, a bell, an acid line and a pad.
constexpr int demoPrograms[] { 0, 6, 11, 18 };

// One note of the phrase, with its MIDI note number and its start and length in beats.
struct PhraseNote
{
    int note;
    double startBeat, lengthBeats;
};

// A held root with a rising and falling line above it, then time for the tails.
constexpr PhraseNote phrase[] {
    { 48, 0.0, 5.5 },
    { 60, 0.0, 0.5 },
    { 63, 0.5, 0.5 },
    { 67, 1.0, 0.5 },
    { 70, 1.5, 0.5 },
    { 72, 2.0, 1.0 },
    { 70, 3.0, 0.5 },
    { 67, 3.5, 0.5 },
    { 63, 4.0, 1.5 },
};
// The last notes end at beat 5.5 (the root at 0 + 5.5, the final line note at 4.0 + 1.5). That
// leaves 2 beats, one second at 120 bpm, for the tails. The whole phrase is 7.5 × 0.5 s = 3.75 s,
// or 180000 samples.
constexpr double phraseBeats = 7.5;

// A beat lasts 60 / bpm seconds, and the result is rounded to the nearest sample. For example,
// beat 0.5 gives 0.25 s, which is 12000 samples, and beat 5.5 gives 132000.
int beatToSample (double beat) { return (int) std::lround (beat * 60.0 / bpm * sampleRate); }

// A host transport playing at a steady tempo; the host moves it on after every block.
class Transport : public juce::AudioPlayHead
{
public:
    // Only the tempo, the play state and the sample position are set, so a plugin that asks for
    // bar or time-signature fields gets nothing for them.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (timeInSamples);
        info.setIsPlaying (true);
        return info;
    }

    // Not reset between programs, so it keeps counting across all the phrases.
    juce::int64 timeInSamples = 0;
};

// The per-user VST 3 folder under the home directory, used when no bundle path is given on the
// command line.
juce::File defaultBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/VESKARO 52.vst3");
}

// The first description found in the bundle is used. When the scan finds none, the result is null
// and error says so. Otherwise any failure message comes from the framework's instance creation.
std::unique_ptr<juce::AudioPluginInstance> loadInstrument (const juce::File& bundle, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST 3 instrument found in " + bundle.getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

// Renders the phrase on the instrument's current program and appends it to the output.
void renderPhrase (juce::AudioPluginInstance& instrument, Transport& transport, juce::AudioBuffer<float>& output, int& writePos)
{
    // At least two channels, so that channels 0 and 1 can always be copied out, even when the
    // instrument reports fewer outputs.
    juce::AudioBuffer<float> block (juce::jmax (2, instrument.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    // writePos is the position in the whole output, while blockStart counts from the start of this
    // phrase. The end is therefore computed in output terms.
    const auto phraseEnd = writePos + beatToSample (phraseBeats);

    for (int blockStart = 0; writePos < phraseEnd; blockStart += blockSize)
    {
        // The final block is shorter. 180000 samples make 351 full blocks (179712) plus one of
        // 288.
        const auto n = juce::jmin (blockSize, phraseEnd - writePos);
        midi.clear();

        for (const auto& note : phrase)
        {
            // Events are offset within this block, and a note whose on or off falls outside [0, n)
            // belongs to another block. For example, the root's off at sample 132000 lands in the
            // block starting at 131584, at offset 416.
            const auto on = beatToSample (note.startBeat) - blockStart;
            const auto off = beatToSample (note.startBeat + note.lengthBeats) - blockStart;

            if (on >= 0 && on < n)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100), on);

            if (off >= 0 && off < n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.note), off);
        }

        // The length is shrunk to n without reallocating, so the instrument renders exactly the
        // samples that are copied.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // The buffer is cleared each time, so the instrument renders into silence rather than into
        // the previous block's output.
        block.clear();
        instrument.processBlock (block, midi);
        transport.timeInSamples += n;

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, writePos, block, ch, 0, n);

        writePos += n;
    }
}

bool writeWav (const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    // On success the writer takes over the stream, which is why it is released only after this
    // check. On failure the unique_ptr still deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const auto workingDir = juce::File::getCurrentWorkingDirectory();
    // Both paths are resolved against the working directory, so they may be relative or absolute.
    const auto bundle = argc > 1 ? workingDir.getChildFile (argv[1]) : defaultBundle();
    const auto wavFile = workingDir.getChildFile (argc > 2 ? argv[2] : "veskaro-demo.wav");

    juce::String error;
    auto instrument = loadInstrument (bundle, error);

    if (instrument == nullptr)
    {
        std::cerr << "Could not load the instrument: " << error << "\n";
        return 1;
    }

    Transport transport;
    instrument->enableAllBuses();
    instrument->setPlayHead (&transport);
    instrument->prepareToPlay (sampleRate, blockSize);

    const auto numPrograms = (int) std::size (demoPrograms);
    // Exactly four phrases: 4 × 180000 samples, which is 15 s at 48 kHz.
    juce::AudioBuffer<float> audio (2, numPrograms * beatToSample (phraseBeats));
    audio.clear();
    int writePos = 0;

    for (const auto program : demoPrograms)
    {
        instrument->setCurrentProgram (program);
        std::cout << "Playing \"" << instrument->getProgramName (program) << "\"\n";
        renderPhrase (*instrument, transport, audio, writePos);
    }

    instrument->releaseResources();

    // A NaN or infinity anywhere aborts the run before any file is written.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
            {
                std::cerr << "The instrument produced a sample that is not finite\n";
                return 1;
            }

    if (! writeWav (audio, wavFile))
    {
        std::cerr << "Could not write " << wavFile.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "Wrote " << audio.getNumSamples() / sampleRate << " seconds (peak " << audio.getMagnitude (0, audio.getNumSamples())
              << ") to " << wavFile.getFullPathName() << "\n";
    return 0;
}
