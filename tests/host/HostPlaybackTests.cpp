#include "HostSupport.h"

#include <cmath>
#include <map>

namespace
{
// A transport at a steady tempo; the host moves it on after every block.
class Transport : public juce::AudioPlayHead
{
public:
    explicit Transport (double tempo) :
        bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (timeInSamples);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
    juce::int64 timeInSamples = 0;
};

// Plays a host's timeline into one long stereo recording: events at absolute sample times, rendered
// in blocks of the given sizes, taken in turn.
class Session
{
public:
    Session (juce::AudioPluginInstance& instrumentToPlay, double rate, std::vector<int> blockSizesToUse = { 512 }) :
        instrument (instrumentToPlay), sampleRate (rate), blockSizes (std::move (blockSizesToUse))
    {
        instrument.setPlayHead (&transport);
        instrument.prepareToPlay (sampleRate, *std::max_element (blockSizes.begin(), blockSizes.end()));
    }

    ~Session() { instrument.setPlayHead (nullptr); }

    int samplesAt (double seconds) const { return (int) std::lround (seconds * sampleRate); }

    void add (double seconds, const juce::MidiMessage& message) { events.emplace (samplesAt (seconds), message); }

    // Renders until the recording is the given length.
    void renderUntil (double seconds)
    {
        const auto end = samplesAt (seconds);
        recording.setSize (2, end, true, true);

        while (rendered < end)
        {
            const auto n = std::min (blockSizes[nextSize++ % blockSizes.size()], end - rendered);
            juce::AudioBuffer<float> block (2, n);
            juce::MidiBuffer midi;

            for (auto it = events.lower_bound (rendered); it != events.end() && it->first < rendered + n; ++it)
                midi.addEvent (it->second, it->first - rendered);

            instrument.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                recording.copyFrom (ch, rendered, block, ch, 0, n);

            rendered += n;
            transport.timeInSamples = rendered;
        }
    }

    // Sound is anything above -80 dBFS: the output's high-pass leaves a tail far below hearing for a
    // few hundred milliseconds after every sound, before the output falls back to exact silence.
    int firstSoundFrom (int start) const
    {
        constexpr float floor = 1.0e-4f;

        for (int i = std::max (start, 0); i < rendered; ++i)
            if (std::abs (recording.getSample (0, i)) > floor || std::abs (recording.getSample (1, i)) > floor)
                return i;

        return -1;
    }

    // The frequency of the left channel between two times.
    double pitchBetween (double fromSeconds, double toSeconds) const
    {
        const auto from = samplesAt (fromSeconds);
        return host::pitchOf (recording.getReadPointer (0, from - 1), samplesAt (toSeconds) - from + 1, sampleRate);
    }

    Transport transport { 120.0 };
    juce::AudioBuffer<float> recording;

private:
    juce::AudioPluginInstance& instrument;
    double sampleRate;
    std::vector<int> blockSizes;
    size_t nextSize = 0;
    int rendered = 0;
    std::multimap<int, juce::MidiMessage> events;
};

} // namespace

TEST (HostPlayback, NoteSoundsAtItsPitchFromItsSamplePosition)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    host::setPlainTone (*instance);

    Session session (*instance, 48000.0);
    const struct
    {
        int note;
        double start;
    } notes[] { { 69, 300.0 / 48000.0 }, { 57, 1.0 + 77.0 / 48000.0 }, { 84, 2.0 + 511.0 / 48000.0 } };

    for (const auto& note : notes)
    {
        session.add (note.start, juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100));
        session.add (note.start + 0.6, juce::MidiMessage::noteOff (1, note.note));
    }
    session.renderUntil (3.0);

    for (const auto& note : notes)
    {
        SCOPED_TRACE ("note " + std::to_string (note.note));
        const auto start = session.samplesAt (note.start);
        EXPECT_EQ (session.firstSoundFrom (start - 1000), start);
        EXPECT_NEAR (session.pitchBetween (note.start + 0.1, note.start + 0.5), host::noteFrequency (note.note), 0.001 * host::noteFrequency (note.note));
    }
}

TEST (HostPlayback, MidiControllersReachTheInstrument)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    host::setPlainTone (*instance);

    Session session (*instance, 48000.0);

    // The full pitch wheel bends two semitones up; 0x2000 brings it back.
    session.add (0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
    session.add (0.5, juce::MidiMessage::pitchWheel (1, 16383));
    session.add (1.0, juce::MidiMessage::pitchWheel (1, 8192));

    // The sustain pedal holds the note past its note-off, until the pedal comes up.
    session.add (1.5, juce::MidiMessage::controllerEvent (1, 64, 127));
    session.add (1.6, juce::MidiMessage::noteOff (1, 69));
    session.add (2.2, juce::MidiMessage::controllerEvent (1, 64, 0));
    session.renderUntil (2.6);

    // The host hands controllers over at the start of the block that holds them: the windows end
    // a block before each change.
    EXPECT_NEAR (session.pitchBetween (0.2, 0.45), 440.0, 0.5);
    EXPECT_NEAR (session.pitchBetween (0.7, 0.95), host::noteFrequency (69.0 + 2.0 * 8191.0 / 8192.0), 0.5);
    EXPECT_NEAR (session.pitchBetween (1.2, 1.45), 440.0, 0.5);

    const auto& recording = session.recording;
    EXPECT_GT (recording.getRMSLevel (0, session.samplesAt (1.9), session.samplesAt (0.3)), 0.05f) << "held by the pedal";
    EXPECT_EQ (session.firstSoundFrom (session.samplesAt (2.4)), -1) << "released when the pedal came up";
}

TEST (HostPlayback, HostTempoMovesASyncedDelay)
{
    for (const double bpm : { 120.0, 60.0, 90.0 })
    {
        SCOPED_TRACE (juce::String (bpm) + " bpm");
        auto instance = host::load();
        ASSERT_NE (instance, nullptr);
        host::setPlainTone (*instance);
        host::setParameter (*instance, "Delay", "1");
        host::setParameter (*instance, "Feedback", "0");
        host::setParameter (*instance, "Delay sync", "1/4");

        Session session (*instance, 48000.0);
        session.transport.bpm = bpm;
        session.add (0.1, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
        session.add (0.11, juce::MidiMessage::noteOff (1, 69));
        session.renderUntil (1.3);

        // The dry note has died away long before its echo, a quarter note later.
        const auto start = session.firstSoundFrom (0);
        EXPECT_EQ (start, session.samplesAt (0.1));
        EXPECT_EQ (session.firstSoundFrom (start + session.samplesAt (0.3)), start + session.samplesAt (60.0 / bpm));
    }
}

TEST (HostPlayback, StaysFiniteAtEveryRateAndBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int program : { 0, 11, 13 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, program " + juce::String (program));
            auto instance = host::load (rate, 4096);
            ASSERT_NE (instance, nullptr);
            instance->setCurrentProgram (program);

            Session session (*instance, rate, { 1, 4096, 3, 512, 64, 1000, 7, 2048, 128, 1 });

            // A busy phrase: more notes than voices, the pedal, both wheels, a retrigger and all-notes-off.
            for (int i = 0; i < 12; ++i)
                session.add (0.01 + 0.05 * i, juce::MidiMessage::noteOn (1 + i % 3, 36 + 5 * i, (juce::uint8) (30 + 8 * i)));

            session.add (0.3, juce::MidiMessage::controllerEvent (1, 64, 127));
            session.add (0.35, juce::MidiMessage::pitchWheel (1, 0));
            session.add (0.4, juce::MidiMessage::controllerEvent (1, 1, 127));

            for (int i = 0; i < 12; ++i)
                session.add (0.5 + 0.02 * i, juce::MidiMessage::noteOff (1 + i % 3, 36 + 5 * i));

            session.add (0.6, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127));
            session.add (0.7, juce::MidiMessage::controllerEvent (1, 64, 0));
            session.add (0.9, juce::MidiMessage::controllerEvent (1, 123, 0));
            session.renderUntil (1.2);

            const auto& recording = session.recording;
            EXPECT_GT (recording.getMagnitude (0, recording.getNumSamples()), 0.01f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < recording.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (recording.getSample (ch, i)) && std::abs (recording.getSample (ch, i)) <= 1.0f)
                        << "channel " << ch << ", sample " << i;
        }
    }
}
