/*
 * Tests the effect chain sample by sample: the soft clipper's values, the fallback for unusable
 * sample rates, tempo-synced delay times, where the ping-pong delay's echoes land and how they
 * alternate, where the chorus taps read, and the whole chain's response to silence, non-finite
 * input, empty blocks, a second prepare, an unprepared state and different host channel counts.
 * Most tests start from drySettings so that only the stage under test makes sound, prepare at 48
 * kHz, run a settling block of silence, and then feed an impulse of 0.1. soundingSamples then
 * lists the non-zero output positions, which the tests compare exactly.
 */
#include "EffectState.h"
#include "SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr double testRate = 48000.0;
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A play head that reports a tempo, a position without a tempo, or no position at all.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    enum class Answer
    {
        tempo,
        positionWithoutTempo,
        noPosition
    };

    // answerToGive picks the kind of reply; tempo is used only with Answer::tempo.
    TestPlayHead (Answer answerToGive, double tempo = 120.0) :
        answer (answerToGive), bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        ++queries;

        if (answer == Answer::noPosition)
            return {};

        PositionInfo info;

        if (answer == Answer::tempo)
            info.setBpm (bpm);

        return info;
    }

    Answer answer;
    double bpm;
    // Counts the calls to getPosition. It is mutable because getPosition is const.
    mutable int queries = 0;
};

// Only the part under test sounds: no chorus, no echo, no reverb.
EffectSettings drySettings()
{
    EffectSettings settings;
    settings.chorusMix = 0.0f;
    settings.delayMix = 0.0f;
    settings.delayFeedback = 0.0f;
    settings.reverbMix = 0.0f;
    return settings;
}

// Loud echoes that ring on for a long time, over the default chorus and reverb.
EffectSettings ringingEchoSettings()
{
    EffectSettings settings;
    settings.delayMix = 1.0f;
    settings.delayFeedback = 0.9f;
    return settings;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo render (EffectState& effects, const std::vector<float>& voiceSum, const EffectSettings& settings)
{
    Stereo out { std::vector<float> (voiceSum.size()), std::vector<float> (voiceSum.size()) };
    effects.process (voiceSum.data(), out.left.data(), out.right.data(), (int) voiceSum.size(), settings);
    return out;
}

// Prepared, with a block of silence so that the reverb's gains have settled on the test's settings.
void prepareAndSettle (EffectState& effects, const EffectSettings& settings)
{
    effects.prepare (testRate);
    render (effects, std::vector<float> (2048), settings);
}

std::vector<float> impulse (size_t length)
{
    std::vector<float> samples (length);
    // A single sample of 0.1 followed by zeros, so each echo or tap appears as a separate non-zero
    // sample.
    samples[0] = 0.1f;
    return samples;
}

// Only exact zeros count as silent, so even a denormal or a tiny leak shows up as a sounding
// position.
std::vector<size_t> soundingSamples (const std::vector<float>& channel)
{
    std::vector<size_t> positions;

    for (size_t i = 0; i < channel.size(); ++i)
        if (channel[i] != 0.0f)
            positions.push_back (i);

    return positions;
}
} // namespace

TEST (SoftClip, Values)
{
    // Values beyond ±3 saturate at ±1, infinities saturate at ±1 too, and NaN comes out as 0.
    const struct
    {
        float in, expected;
    } rows[] {
        { 0.0f, 0.0f },
        { 0.5f, 13.625f / 29.25f },
        { -0.5f, -13.625f / 29.25f },
        { 1.0f, 28.0f / 36.0f },
        { 3.0f, 1.0f },
        { 100.0f, 1.0f },
        { infinity, 1.0f },
        { -3.0f, -1.0f },
        { -100.0f, -1.0f },
        { -infinity, -1.0f },
        { notANumber, 0.0f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (softClip (row.in), row.expected, 1e-6f) << "in " << row.in;
}

TEST (SampleRate, UnusableHostRatesFallBack)
{
    const struct
    {
        double host, expected;
    } rows[] {
        { 48000.0, 48000.0 },
        { 96000.0, 96000.0 },
        { 0.0, 44100.0 },
        { -48000.0, 44100.0 },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
        { std::numeric_limits<double>::infinity(), 44100.0 },
        { 10.0, 8000.0 },
        { 1.0e9, 768000.0 },
    };

    for (const auto& row : rows)
    {
        EffectState effects;
        effects.prepare (row.host);
        EXPECT_EQ (effects.sampleRate, row.expected) << "host rate " << row.host;
        // The delay lines hold 2.2 s; at 48000 Hz that is 105600 samples. The chorus line holds 25
        // ms plus 2 samples but never fewer than 8192: at 48000 Hz, 1202 is raised to 8192, while
        // at 768000 Hz it is 19202.
        EXPECT_EQ (effects.delayLineL.size(), (size_t) (2.2 * row.expected)) << "host rate " << row.host;
        EXPECT_EQ (effects.chorusLine.size(), std::max<size_t> (8192, (size_t) std::ceil (0.025 * row.expected) + 2)) << "host rate " << row.host;

        const auto out = render (effects, impulse (4096), EffectSettings {});
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "host rate " << row.host;
    }
}

TEST (DelayTime, FreeOrSyncedToTheHostTempo)
{
    using Answer = TestPlayHead::Answer;
    const struct
    {
        const char* name;
        int sync;
        std::optional<TestPlayHead> playHead;
        float expectedSeconds;
    } rows[] {
        { "free ignores the tempo", 0, TestPlayHead (Answer::tempo, 90.0), 0.3f },
        { "1/4 without a play head", 1, std::nullopt, 0.5f },
        { "1/4 at 60 bpm", 1, TestPlayHead (Answer::tempo, 60.0), 1.0f },
        { "1/8 at 120 bpm", 2, TestPlayHead (Answer::tempo, 120.0), 0.25f },
        { "1/8. at 90 bpm", 3, TestPlayHead (Answer::tempo, 90.0), 0.5f },
        { "1/16 at 150 bpm", 4, TestPlayHead (Answer::tempo, 150.0), 0.1f },
        { "no position", 1, TestPlayHead (Answer::noPosition), 0.5f },
        { "position without a tempo", 1, TestPlayHead (Answer::positionWithoutTempo), 0.5f },
        { "tempo not a number", 1, TestPlayHead (Answer::tempo, std::numeric_limits<double>::quiet_NaN()), 0.5f },
        { "infinite tempo", 1, TestPlayHead (Answer::tempo, std::numeric_limits<double>::infinity()), 0.5f },
        { "tempo 0", 1, TestPlayHead (Answer::tempo, 0.0), infinity },
    };

    for (auto row : rows)
    {
        auto* playHead = row.playHead ? &*row.playHead : nullptr;
        EXPECT_FLOAT_EQ (delaySeconds (0.3f, row.sync, playHead), row.expectedSeconds) << row.name;

        // Asked once per block, and only when the delay is synced.
        const auto queries = playHead != nullptr ? playHead->queries : 0;
        EXPECT_EQ (queries, playHead != nullptr && row.sync > 0 ? 1 : 0) << row.name;
    }
}

TEST (PingPongDelay, EchoDistanceInSamples)
{
    const struct
    {
        const char* name;
        float seconds;
        size_t expectedDistance;
    } rows[] {
        { "free 0.375 s", 0.375f, 18000 },
        { "1/4 at 120 bpm", delaySeconds (0.3f, 1, nullptr), 24000 },
        { "1/16 at 120 bpm", delaySeconds (0.3f, 4, nullptr), 6000 },
        { "longer than the line", 5.0f, 105600 - 4 },
        { "tempo 0", infinity, 105600 - 4 },
        { "negative tempo", -0.5f, 8 },
        { "shorter than 8 samples", 0.0001f, 8 },
        { "not a number", notANumber, 8 },
    };

    for (const auto& row : rows)
    {
        auto settings = drySettings();
        settings.delayMix = 1.0f;
        settings.delaySeconds = row.seconds;

        EffectState effects;
        prepareAndSettle (effects, settings);
        // The impulse is longer than the longest clamped echo, so every row's echo falls inside
        // the block.
        const auto out = render (effects, impulse (110000), settings);

        // The dry impulse at 0, then one echo on the left; a mono input never reaches the right line.
        EXPECT_EQ (soundingSamples (out.left), (std::vector<size_t> { 0, row.expectedDistance })) << row.name;
        EXPECT_EQ (soundingSamples (out.right), (std::vector<size_t> { 0 })) << row.name;
    }
}

TEST (PingPongDelay, FeedbackAlternatesAndDecays)
{
    auto settings = drySettings();
    settings.delayMix = 1.0f;
    settings.delaySeconds = 0.01f;
    settings.delayFeedback = 0.5f;

    EffectState effects;
    prepareAndSettle (effects, settings);
    const auto out = render (effects, impulse (2400), settings);

    // 0.01 s at 48000 Hz is 480 samples between echoes.
    const size_t d = 480;
    EXPECT_GT (std::abs (out.left[d]), 0.01f);
    EXPECT_EQ (out.right[d], 0.0f);

    // The damping spreads each later echo over a few samples; compare the energy around each one.
    const auto energy = [] (const std::vector<float>& channel, size_t from)
    {
        float sum = 0.0f;
        for (size_t i = from; i < from + 40; ++i)
            sum += channel[i] * channel[i];
        return sum;
    };

    // Each echo moves to the other side: left at d, right at 2d, left at 3d. Each echo carries
    // less energy than the one before.
    EXPECT_GT (energy (out.right, 2 * d), 0.0f);
    EXPECT_EQ (energy (out.left, 2 * d), 0.0f);
    EXPECT_GT (energy (out.left, 3 * d), 0.0f);
    EXPECT_EQ (energy (out.right, 3 * d), 0.0f);
    EXPECT_LT (energy (out.left, 3 * d), energy (out.right, 2 * d));
    EXPECT_LT (energy (out.right, 2 * d), energy (out.left, d));
}

TEST (Chorus, TapsSweepBehindTheDryPath)
{
    auto settings = drySettings();
    settings.chorusMix = 1.0f;

    EffectState effects;
    prepareAndSettle (effects, settings);
    const auto out = render (effects, impulse (2400), settings);

    // Dry gain 0.75 at full chorus; the reverb's dry path doubles what reaches the final clip.
    const auto clipped = softClip (0.4f * 2.6f * 0.1f);
    EXPECT_FLOAT_EQ (out.left[0], softClip (2.0f * 0.75f * clipped));
    EXPECT_FLOAT_EQ (out.right[0], out.left[0]);

    const auto ms = [] (double milliseconds)
    { return (size_t) (milliseconds * testRate / 1000.0); };

    const struct
    {
        const char* channel;
        const std::vector<float>& samples;
        double fromMs, toMs;
    } taps[] { { "left", out.left, 9.0, 19.0 }, { "right", out.right, 15.0, 25.0 } };

    for (const auto& tap : taps)
    {
        const auto sounding = soundingSamples (tap.samples);
        ASSERT_GT (sounding.size(), 1u) << tap.channel;

        for (size_t j = 1; j < sounding.size(); ++j)
            EXPECT_TRUE (sounding[j] >= ms (tap.fromMs) && sounding[j] <= ms (tap.toMs) + 1) << tap.channel << " tap at sample " << sounding[j];
    }
}

// Up to 768 kHz and at every point of their sweeps, the echoes of an impulse sound exactly where the
// taps are: 14 ms +- 5 ms on the left, 20 ms +- 5 ms on the right, and nowhere else.
TEST (Chorus, EchoesLandOnTheirTapsAtEveryRate)
{
    auto settings = drySettings();
    settings.chorusMix = 1.0f;

    for (const double rate : { 44100.0, 192000.0, 384000.0, 768000.0 })
    {
        for (const double phase : { 0.0, 0.2, 0.4, 0.6, 0.8 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, sweeps at " + juce::String (phase));
            EffectState effects;
            // Setting both phases after the settling block puts each sweep at a known point when
            // the impulse arrives.
            effects.prepare (rate);
            render (effects, std::vector<float> (2048), settings);
            effects.chorusPhaseA = phase;
            effects.chorusPhaseB = phase;

            // 0.03 s covers the farthest tap, 25 ms, at every rate.
            const auto out = render (effects, impulse ((size_t) (0.03 * rate)), settings);

            // A tap reads the impulse at the sample k where its distance, swept on meanwhile, is k.
            const auto echoAt = [rate, phase] (double centre, double sweepHz, double offset)
            {
                auto k = centre * rate;

                for (int i = 0; i < 8; ++i)
                    k = (centre + 0.005 * std::sin (6.283185307179586 * (phase + sweepHz * (k + 1.0) / rate) + offset)) * rate;

                return k;
            };

            const struct
            {
                const char* channel;
                const std::vector<float>& samples;
                double expected;
            } taps[] { { "left", out.left, echoAt (0.014, 0.35, 0.0) }, { "right", out.right, echoAt (0.020, 0.52, 1.7) } };

            for (const auto& tap : taps)
            {
                const auto sounding = soundingSamples (tap.samples);
                ASSERT_GT (sounding.size(), 1u) << tap.channel;

                for (size_t j = 1; j < sounding.size(); ++j)
                    EXPECT_NEAR ((double) sounding[j], tap.expected, 1.5) << tap.channel;
            }
        }
    }
}

// With every effect at full level, a second of zeros must give exact zeros, so no stage may add an
// offset, noise or denormals.
TEST (EffectChain, SilenceInGivesSilenceOut)
{
    EffectSettings settings;
    settings.chorusMix = 1.0f;
    settings.delayMix = 1.0f;
    settings.delayFeedback = 0.9f;
    settings.reverbMix = 1.0f;
    settings.reverbSize = 1.0f;
    settings.masterGain = 1.0f;

    EffectState effects;
    effects.prepare (testRate);
    const auto out = render (effects, std::vector<float> (48000), settings);

    EXPECT_TRUE (soundingSamples (out.left).empty());
    EXPECT_TRUE (soundingSamples (out.right).empty());
}

TEST (EffectChain, NonFiniteVoiceSamplesLeaveNoTrace)
{
    const auto settings = ringingEchoSettings();

    EffectState effects;
    effects.prepare (testRate);

    // NaN and both infinities, mixed into a constant 0.1 under echoes with 0.9 feedback, must
    // never reach any output sample. Every output sample must also stay within ±1, checked over
    // 200 blocks of 512 samples.
    std::vector<float> voiceSum (512, 0.1f);
    voiceSum[10] = notANumber;
    voiceSum[20] = infinity;
    voiceSum[30] = -infinity;

    for (int block = 0; block < 200; ++block)
    {
        const auto out = render (effects, voiceSum, settings);

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "block " << block << " sample " << i;
            ASSERT_LE (std::abs (out.left[i]), 1.0f);
            ASSERT_LE (std::abs (out.right[i]), 1.0f);
        }
    }
}

TEST (EffectChain, EmptyBlockAdvancesNothing)
{
    EffectState effects;
    prepareAndSettle (effects, EffectSettings {});
    const auto chorusPos = effects.chorusWritePos;
    const auto delayPos = effects.delayWritePos;
    const auto phase = effects.chorusPhaseA;

    // A zero-length block with null buffers must return without moving any write position or
    // chorus phase.
    effects.process (nullptr, nullptr, nullptr, 0, EffectSettings {});

    EXPECT_EQ (effects.chorusWritePos, chorusPos);
    EXPECT_EQ (effects.delayWritePos, delayPos);
    EXPECT_EQ (effects.chorusPhaseA, phase);
}

TEST (EffectChain, PrepareStopsTheTailsAndKeepsTheChorusPhases)
{
    const auto settings = ringingEchoSettings();

    EffectState effects;
    effects.prepare (testRate);
    // One tenth of a second of loud input fills the echo and reverb lines and moves the chorus
    // phases past 0.
    render (effects, std::vector<float> (4800, 0.5f), settings);
    const auto phaseA = effects.chorusPhaseA;
    const auto phaseB = effects.chorusPhaseB;
    ASSERT_GT (phaseA, 0.0);

    // A second prepare at the same rate clears the tails but keeps the chorus phases, so the
    // following second of silence must be silent.
    effects.prepare (testRate);
    EXPECT_EQ (effects.chorusPhaseA, phaseA);
    EXPECT_EQ (effects.chorusPhaseB, phaseB);

    const auto out = render (effects, std::vector<float> (48000), settings);
    EXPECT_TRUE (soundingSamples (out.left).empty());
    EXPECT_TRUE (soundingSamples (out.right).empty());
}

TEST (EffectChain, UnpreparedStateGivesSilence)
{
    EffectState effects;
    EXPECT_FALSE (effects.isPrepared());

    // The output buffers start at 1 so that the test can tell they were zeroed rather than left
    // alone.
    Stereo out { std::vector<float> (64, 1.0f), std::vector<float> (64, 1.0f) };
    const std::vector<float> voiceSum (64, 0.5f);
    effects.process (voiceSum.data(), out.left.data(), out.right.data(), 64, EffectSettings {});

    EXPECT_TRUE (soundingSamples (out.left).empty());
    EXPECT_TRUE (soundingSamples (out.right).empty());
}

TEST (HostChannels, LeftAndRightGoToTheFirstTwoChannels)
{
    const std::vector<float> left (16, 0.25f), right (16, -0.5f);

    // With no channels nothing is written. Channel 0 receives left and channel 1 receives right.
    // Any further channels must read 0; they were cleared beforehand.
    for (const int channels : { 0, 1, 2, 4 })
    {
        juce::AudioBuffer<float> buffer (channels, 16);
        buffer.clear();
        writeToHostChannels (buffer, left.data(), right.data(), 16);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto expected = ch == 0 ? 0.25f : (ch == 1 ? -0.5f : 0.0f);

            for (int i = 0; i < 16; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected) << channels << " channels, channel " << ch;
        }
    }
}
