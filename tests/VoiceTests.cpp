/*
 * Tests drive one Voice, and a set of them through VoiceGroup::render, by rendering into float
 * buffers and then checking either the sound or the voice's public state. The helpers in the
 * anonymous namespace build a clean parameter set and a prepared or started voice, render in
 * chunks, and measure pitch from interpolated upward zero crossings. The tests cover pitch
 * offsets, vibrato, glide, note start, retrigger, legato and stolen voices, both envelopes, and
 * control updates every Voice::controlPeriod samples across calls. They also cover breath
 * catch-up, group rendering against solo rendering, additive output, structure gains, filter
 * tuning, polyBLEP and bounds under extreme settings. Many tests read and write voice fields
 * directly, so a renamed or re-meant field breaks them even when the sound is unchanged.
 */
#include "Voice.h"
#include "VoiceGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A steady, clean body tone: the voice path is muted (MIX with "bal" 1), no vibrato, no breath,
// an instant attack and a low-pass far above the fundamental, so zero crossings give the pitch.
SynthParams pitchParams()
{
    SynthParams params;
    params.vib = 0.0f;
    params.breath = 0.0f;
    params.bal = 1.0f;
    params.sub = 0.0f;
    params.a = 0.002f;
    params.s = 1.0f;
    params.cutoff = 2000.0f;
    // With key tracking and filter-envelope depth both 0, the cutoff stays at 2000 Hz for every
    // note and throughout the note, so no filter movement can shift the crossings being measured.
    params.keytrk = 0.0f;
    params.fenv = 0.0f;
    params.reso = 0.0f;
    return params;
}

Voice preparedVoice (double sampleRate)
{
    Voice voice;
    voice.prepare (sampleRate);
    // A fixed seed makes the breath noise repeatable. BreathCatchesUpAfterItsSilence depends on
    // it, because it replays the same sequence from juce::Random (1) and compares seeds.
    voice.noise.setSeed (1);
    return voice;
}

// The last argument is false, so this is a fresh note rather than legato; NoteStart passes true
// for the legato case. Velocity is always full here.
Voice startedVoice (double sampleRate, const SynthParams& params, int note)
{
    auto voice = preparedVoice (sampleRate);
    voice.noteOn (note, 1.0f, params, false);
    return voice;
}

// Voice::render adds into the buffer rather than overwriting it, so the buffer starts zeroed. The
// last chunk is shorter: 1000 samples in chunks of 256 render as 256, 256, 256 and 232.
std::vector<float> render (Voice& voice, const SynthParams& params, int numSamples, int chunk = 256)
{
    std::vector<float> out ((size_t) numSamples, 0.0f);

    for (int start = 0; start < numSamples; start += chunk)
        voice.render (out.data() + start, std::min (chunk, numSamples - start), params);

    return out;
}

// Upward zero crossings with linear interpolation between the samples around each.
std::vector<double> upwardCrossings (const std::vector<float>& signal, size_t from)
{
    std::vector<double> crossings;

    // Starting at max (from, 1) keeps n - 1 valid, and a nonzero from skips the note's start. The
    // crossing lies at n - 1 plus the fraction s[n-1] / (s[n-1] - s[n]). For example, -0.25
    // followed by 0.75 gives 0.25, so the crossing is a quarter of the way past sample n - 1.
    for (size_t n = std::max<size_t> (from, 1); n < signal.size(); ++n)
        if (signal[n - 1] < 0.0f && signal[n] >= 0.0f)
            crossings.push_back ((double) (n - 1) + signal[n - 1] / (double) (signal[n - 1] - signal[n]));

    return crossings;
}

double measuredFrequency (const std::vector<float>& signal, double sampleRate, size_t from)
{
    const auto crossings = upwardCrossings (signal, from);

    // With fewer than two crossings there is no period. The 0 that is returned turns into log2
    // (0), which is minus infinity, in cents, so EXPECT_NEAR fails instead of passing quietly.
    if (crossings.size() < 2)
        return 0.0;

    // Averages over every period at once, as the number of cycles over the span. For example, 11
    // crossings from 100.0 to 1190.91 are 10 cycles in 1090.91 samples, which is 440 Hz at 48 kHz.
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

double cents (double frequency, double reference)
{
    // 880 Hz against 440 Hz gives 1200. The 2-cent tolerance used below is about 0.12 percent in
    // frequency.
    return 1200.0 * std::log2 (frequency / reference);
}

// Largest absolute sample, which is 0 for an empty signal.
float peak (const std::vector<float>& signal)
{
    auto result = 0.0f;

    for (auto x : signal)
        result = std::max (result, std::abs (x));

    return result;
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float x)
                        { return std::isfinite (x); });
}
} // namespace

TEST (Voice, PitchFromTheRenderedSignal)
{
    struct PitchCase
    {
        int note;
        float bendTotal;
        float bend;
        float ribbonSemis;
        double sampleRate;
        double expectedHz;
    };

    // The wheel offsets by 200 cents per unit, while the pad and the ribbon count in semitones,
    // and all three add. { 69, 0.5, 2, -1 } gives 100 + 200 - 100 = 200 cents, and the last case
    // gives -200 - 500 - 1200 = -1900 cents.
    const std::vector<PitchCase> cases {
        { 69, 0.0f, 0.0f, 0.0f, 48000.0, 440.0 },
        { 60, 0.0f, 0.0f, 0.0f, 48000.0, 261.6256 },
        { 60, 0.0f, 0.0f, 0.0f, 44100.0, 261.6256 },
        { 69, 0.0f, 0.0f, 0.0f, 96000.0, 440.0 },
        { 69, 0.5f, 0.0f, 0.0f, 48000.0, 440.0 * std::pow (2.0, 100.0 / 1200.0) },
        { 69, -1.0f, 0.0f, 0.0f, 48000.0, 440.0 * std::pow (2.0, -200.0 / 1200.0) },
        { 69, 0.0f, 2.0f, 0.0f, 48000.0, 440.0 * std::pow (2.0, 200.0 / 1200.0) },
        { 69, 0.0f, 0.0f, -1.0f, 48000.0, 440.0 * std::pow (2.0, -100.0 / 1200.0) },
        { 69, 0.0f, 0.0f, 12.0f, 44100.0, 880.0 },
        { 69, 0.5f, 2.0f, -1.0f, 48000.0, 440.0 * std::pow (2.0, 200.0 / 1200.0) },
        { 69, -1.0f, -5.0f, -12.0f, 48000.0, 440.0 * std::pow (2.0, -1900.0 / 1200.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", wheel " << c.bendTotal << ", pad " << c.bend << " st, ribbon "
                                         << c.ribbonSemis << " st at " << c.sampleRate);
        auto params = pitchParams();
        params.bendTotal = c.bendTotal;
        params.bend = c.bend;
        params.ribbonSemis = c.ribbonSemis;

        auto voice = startedVoice (c.sampleRate, params, c.note);
        // One second per case at the case's own rate, so 44.1, 48 and 96 kHz are all checked
        // against the same pitch.
        const auto out = render (voice, params, (int) c.sampleRate);

        // The first tenth of a second is skipped before the crossings are counted.
        EXPECT_NEAR (cents (measuredFrequency (out, c.sampleRate, (size_t) c.sampleRate / 10), c.expectedHz), 0.0, 2.0);
    }
}

TEST (Voice, ModulationWheelDeepensTheVibrato)
{
    constexpr double sampleRate = 48000.0;
    auto params = pitchParams();
    // In this test "vib" is 0, so the modulation amount alone sets the depth. "vibrate" is the
    // vibrato rate in cycles per second: the control-update test steps the vibrato phase by
    // vibrate x 16 / sampleRate.
    params.modAmount = 1.0f;
    params.vibrate = 4.0f;

    auto voice = startedVoice (sampleRate, params, 69);
    const auto out = render (voice, params, (int) sampleRate);
    // Over the 0.9 s that is measured, a 4 Hz vibrato makes about 3.6 cycles, so both extremes are
    // reached several times.
    const auto crossings = upwardCrossings (out, 4800);

    auto highest = -1000.0;
    auto lowest = 1000.0;

    for (size_t i = 1; i < crossings.size(); ++i)
    {
        // Each gap between neighbouring crossings gives one cycle's frequency, so vibrato can be
        // seen inside the second that is rendered.
        const auto c = cents (sampleRate / (crossings[i] - crossings[i - 1]), 440.0);
        highest = std::max (highest, c);
        lowest = std::min (lowest, c);
    }

    // 40 cents per unit of modulation, on top of "vib" 0.
    EXPECT_NEAR (highest, 40.0, 4.0);
    EXPECT_NEAR (lowest, -40.0, 4.0);
}

TEST (Voice, GlideFollowsItsTimeConstant)
{
    constexpr double sampleRate = 48000.0;
    auto params = pitchParams();
    params.glide = 0.5f;

    auto voice = startedVoice (sampleRate, params, 60);
    EXPECT_FLOAT_EQ (voice.currentFreq, voice.targetFreq) << "a voice started from idle does not glide in";
    render (voice, params, 4800);

    const auto from = voice.currentFreq;
    // A fresh note on a sounding voice moves only the target, and the glide starts from wherever
    // the pitch is.
    voice.noteOn (72, 1.0f, params, false);
    EXPECT_EQ (voice.currentFreq, from);

    // One time constant is 0.33 x glide; the interval shrinks to 1/e of itself.
    const auto updates = (int) std::lround (0.33 * 0.5 * sampleRate / Voice::controlPeriod);
    render (voice, params, updates * Voice::controlPeriod);
    const auto target = voice.targetFreq;
    // Each update shrinks the remaining interval by exp (-period / tau), so after k updates the
    // factor is exp (-k x period / tau).
    const auto expected = target + (from - target) * std::exp (-(double) updates * Voice::controlPeriod / (0.33 * 0.5 * sampleRate));
    EXPECT_NEAR (voice.currentFreq, expected, 0.01);
    // After exactly one time constant, about 0.368 of the interval is left.
    EXPECT_NEAR ((target - voice.currentFreq) / (target - from), std::exp (-1.0), 0.01);

    // Three more seconds are about 18 time constants, so the last half second sits on note 72,
    // which is 523.2511 Hz.
    const auto out = render (voice, params, (int) sampleRate * 3);
    const auto tail = std::vector<float> (out.end() - (int) sampleRate / 2, out.end());
    EXPECT_NEAR (cents (measuredFrequency (tail, sampleRate, 0), 523.2511), 0.0, 2.0);
}

TEST (Voice, NoteStart)
{
    // Default parameters, not pitchParams, so the vowel and the other voice settings are the
    // defaults.
    SynthParams params;
    params.bendTotal = 0.5f;
    params.bend = 2.0f;
    params.ribbonSemis = -1.0f;
    params.breath = 0.5f;
    params.glide = 0.2f;

    Voice fresh;
    // Before any note, an unprepared voice already holds a target of 261.6 Hz.
    EXPECT_FLOAT_EQ (fresh.targetFreq, 261.6f);
    fresh.noteOn (69, 0.8f, params, false);
    EXPECT_FLOAT_EQ (fresh.targetFreq, 440.0f);
    EXPECT_FLOAT_EQ (fresh.currentFreq, 440.0f);
    // The offset is 100 cents from the wheel, plus 200 from the pad, minus 100 from the ribbon.
    EXPECT_FLOAT_EQ (fresh.pitchOffsetCents, 200.0f) << "an idle voice takes its pitch offset at once";
    // 0.4 from "breath" 0.5. The retrigger below expects the same 0.4 at velocity 1.
    EXPECT_FLOAT_EQ (fresh.breathLevel, 0.4f);
    EXPECT_TRUE (fresh.active && fresh.gate);
    EXPECT_EQ (fresh.ampStage, EnvStage::Attack);
    EXPECT_EQ (fresh.formantFreq, vowelToFormants (0.75f).freqHz);
    // -11 dB as a linear gain, 10^(-11/20), which is about 0.282.
    EXPECT_NEAR (fresh.formantGain[1], std::pow (10.0f, -11.0f / 20.0f), 1e-6f);

    auto voice = startedVoice (48000.0, params, 60);
    EXPECT_FLOAT_EQ (voice.targetFreq, 261.6256f);
    render (voice, params, 1000);
    params.bend = 0.0f;
    const auto offsetBefore = voice.pitchOffsetCents;
    // Rendering countdown + 1 samples crosses exactly one control update.
    render (voice, params, voice.controlCountdown + 1);
    // One update moves the offset 8 percent of the way to its new target. For example, an offset
    // of 200 heading for 0 becomes 184.
    EXPECT_NEAR (voice.pitchOffsetCents, offsetBefore + (0.0f - offsetBefore) * 0.08f, 1e-3f) << "a sounding voice moves 8 percent per update";

    // Retrigger: phases, filter states and the countdown run on; envelopes climb again from where they are.
    const auto phase = voice.voicePhase;
    const auto countdown = voice.controlCountdown;
    const auto level = voice.ampLevel;
    // Coefficients are stored before the vowel changes, to show that noteOn retunes no filter by
    // itself.
    const auto oldCoefficient = voice.formantFilters[1].a1;
    params.vowel = 0.0f;
    voice.noteOn (60, 1.0f, params, false);
    EXPECT_EQ (voice.voicePhase, phase);
    EXPECT_EQ (voice.controlCountdown, countdown);
    EXPECT_EQ (voice.ampLevel, level);
    EXPECT_EQ (voice.ampStage, EnvStage::Attack);
    EXPECT_FLOAT_EQ (voice.breathLevel, 0.4f);
    EXPECT_EQ (voice.formantFreq, vowelToFormants (0.0f).freqHz) << "formant targets jump";
    EXPECT_EQ (voice.formantFilters[1].a1, oldCoefficient) << "coefficients wait for the next update";

    // Legato: only the pitch target moves; with no glide the pitch changes at the next control update.
    params.glide = 0.0f;
    const auto freqBefore = voice.currentFreq;
    // These are set to values a non-legato noteOn would overwrite. Finding them unchanged
    // afterwards shows that legato left the envelope and the breath alone.
    voice.ampStage = EnvStage::Sustain;
    voice.breathLevel = 0.01f;
    voice.noteOn (67, 0.3f, params, true);
    EXPECT_EQ (voice.currentFreq, freqBefore);
    EXPECT_EQ (voice.ampStage, EnvStage::Sustain);
    EXPECT_EQ (voice.breathLevel, 0.01f);
    EXPECT_EQ (voice.note, 67);
    EXPECT_EQ (voice.velocity, 0.3f);
    // With glide 0, the next control update jumps the pitch straight to the target.
    render (voice, params, voice.controlCountdown + 1);
    EXPECT_EQ (voice.currentFreq, voice.targetFreq);

    // A stolen voice (cleared by the processor first) restarts from silence without glide.
    params.glide = 1.0f;
    // Clearing active is what makes noteOn reset phases, envelope, countdown and filter state,
    // even with glide 1.
    voice.active = false;
    voice.noteOn (40, 1.0f, params, false);
    EXPECT_EQ (voice.currentFreq, voice.targetFreq);
    EXPECT_EQ (voice.voicePhase, 0.0);
    EXPECT_EQ (voice.ampLevel, 0.0f);
    EXPECT_EQ (voice.controlCountdown, 0);
    EXPECT_EQ (voice.formantFilters[0].ic1eq, 0.0f);
}

TEST (Voice, AmplitudeEnvelope)
{
    constexpr double sampleRate = 48000.0;
    auto params = pitchParams();
    params.s = 0.5f;
    params.d = 0.1f;

    auto voice = startedVoice (sampleRate, params, 60);

    // "a" 0.002 s rises by 1/96 per sample.
    render (voice, params, 95, 1);
    EXPECT_EQ (voice.ampStage, EnvStage::Attack);
    render (voice, params, 2, 1);
    EXPECT_EQ (voice.ampStage, EnvStage::Decay);

    // The decay ends within 0.002 of the sustain: ln (0.5 / 0.002) / 3 decay times.
    const auto decaySamples = std::log (0.5 / 0.002) / 3.0 * 0.1 * sampleRate;
    render (voice, params, (int) (decaySamples * 0.98));
    EXPECT_EQ (voice.ampStage, EnvStage::Decay);
    render (voice, params, (int) (decaySamples * 0.04));
    EXPECT_EQ (voice.ampStage, EnvStage::Sustain);
    // Exact equality: the decay ends on the sustain value itself and does not stop near it.
    EXPECT_EQ (voice.ampLevel, 0.5f);

    params.s = 0.7f;
    render (voice, params, 1);
    EXPECT_EQ (voice.ampLevel, 0.7f) << "the sustain follows the parameter";

    // Release from 1 with "r" 1.2 s ends after ln (1 / 0.0003) / 3 x 1.2 s, about 2.7 x 1.2 s.
    params.s = 1.0f;
    // One sample at sustain 1 puts the level at 1 before the release, so the release time is
    // counted from full level.
    render (voice, params, 1);
    params.r = 1.2f;
    voice.release();
    EXPECT_FALSE (voice.gate);
    // ln (1 / 0.0003) / 3 x 1.2 s x 48000 is about 155745 samples.
    const auto releaseSamples = (int) (std::log (1.0 / 0.0003) / 3.0 * 1.2 * sampleRate);
    // One chunk that is 10 ms longer than the release, so the voice ends inside a single call.
    const auto out = render (voice, params, releaseSamples + 480, releaseSamples + 480);
    EXPECT_FALSE (voice.active);
    EXPECT_EQ (voice.ampStage, EnvStage::Idle);
    EXPECT_EQ (voice.ampLevel, 0.0f);
    // The amplitude envelope ending the voice leaves the filter envelope in its release stage.
    EXPECT_EQ (voice.filterEnvStage, EnvStage::Release);

    const auto lastSound = std::find_if (out.rbegin(), out.rend(), [] (float x)
                                         { return x != 0.0f; });
    // end is one past the last nonzero sample. It has to fall within 48 samples, 1 ms, of the
    // computed release length.
    const auto end = (int) std::distance (lastSound, out.rend());
    EXPECT_NEAR (end, releaseSamples, 48) << "nothing is added from the end of the voice on";
}

TEST (Voice, SustainExtremes)
{
    auto params = pitchParams();
    params.d = 0.02f;

    params.s = 1.0f;
    auto full = startedVoice (48000.0, params, 60);

    // Steps at most 200 samples, one at a time, until the 96-sample attack hands over to Decay.
    for (int n = 0; n < 200 && full.ampStage == EnvStage::Attack; ++n)
        render (full, params, 1);

    ASSERT_EQ (full.ampStage, EnvStage::Decay);
    render (full, params, 1);
    EXPECT_EQ (full.ampStage, EnvStage::Sustain) << "with sustain 1 the decay ends on its first sample";

    params.s = 0.0f;
    auto silent = startedVoice (48000.0, params, 60);
    // At sustain 0 the level reaches 0 but the voice stays active while the gate is held.
    render (silent, params, 48000);
    EXPECT_TRUE (silent.active);
    EXPECT_EQ (silent.ampLevel, 0.0f);
    // Breath and sub are both 0 in pitchParams, so a zero level means exact silence.
    EXPECT_EQ (peak (render (silent, params, 4800)), 0.0f);
    silent.release();
    render (silent, params, 1);
    EXPECT_FALSE (silent.active) << "the first release sample ends a silent voice";
}

TEST (Voice, FilterEnvelope)
{
    auto params = pitchParams();
    params.fdec = 0.05f;
    params.fsus = 0.3f;

    auto voice = startedVoice (48000.0, params, 60);

    // A fixed 8 ms rise: 384 samples at 48 kHz.
    render (voice, params, 380, 1);
    EXPECT_EQ (voice.filterEnvStage, EnvStage::Attack);
    render (voice, params, 8, 1);
    EXPECT_EQ (voice.filterEnvStage, EnvStage::Decay);
    // One second is many multiples of the 0.05 s decay, so the decay has finished.
    render (voice, params, 48000);
    EXPECT_EQ (voice.filterEnvStage, EnvStage::Sustain);
    EXPECT_EQ (voice.filterEnvLevel, 0.3f);

    params.fsus = 0.9f;
    render (voice, params, 100);
    EXPECT_EQ (voice.filterEnvLevel, 0.3f) << "the filter sustain holds where the decay ended";

    voice.release();
    render (voice, params, 100);
    // On release the filter envelope falls from the level it held.
    EXPECT_LT (voice.filterEnvLevel, 0.3f);
}

TEST (Voice, ControlUpdateEverySixteenSamplesAcrossCalls)
{
    constexpr double sampleRate = 48000.0;
    auto params = pitchParams();
    params.vibrate = 0.1f;
    params.breath = 0.5f;

    auto chunked = preparedVoice (sampleRate);
    auto whole = preparedVoice (sampleRate);
    chunked.noteOn (57, 0.9f, params, false);
    whole.noteOn (57, 0.9f, params, false);

    // Each update advances the vibrato phase by one step: count the steps after odd-length calls.
    const auto vibratoStep = params.vibrate * 16.0 / sampleRate;
    // The lengths are odd and uneven, and one is 0. They sum to 274 and straddle update boundaries
    // in many ways.
    const int lengths[] { 1, 15, 1, 16, 17, 7, 3, 31, 0, 64, 5, 13, 101 };
    std::vector<float> out;
    int rendered = 0;

    for (auto length : lengths)
    {
        std::vector<float> slice ((size_t) length, 0.0f);
        chunked.render (slice.data(), length, params);
        out.insert (out.end(), slice.begin(), slice.end());
        rendered += length;

        // Updates fall at the first sample of each period. This gives ceil (rendered / period)
        // updates: 1 after 1 sample, 2 after 17, 3 after 33.
        const auto expectedUpdates = (rendered + Voice::controlPeriod - 1) / Voice::controlPeriod;
        EXPECT_NEAR (chunked.vibPhase / vibratoStep, expectedUpdates, 1e-6) << "after " << rendered << " samples";
    }

    std::vector<float> reference ((size_t) rendered, 0.0f);
    whole.render (reference.data(), rendered, params);
    // Exact equality: slicing may not shift any update or change any sample.
    EXPECT_EQ (out, reference) << "cutting a render into slices changes nothing";

    // An inactive voice adds nothing and its countdown stands still.
    chunked.active = false;
    const auto countdown = chunked.controlCountdown;
    std::vector<float> untouched (32, 0.25f);
    chunked.render (untouched.data(), 32, params);
    EXPECT_EQ (chunked.controlCountdown, countdown);
    EXPECT_EQ (untouched, std::vector<float> (32, 0.25f));
}

// Once the breath has decayed far below hearing its noise and band-pass stand still; a note that needs
// them again finds them where drawing every sample would have left them.
TEST (Voice, BreathCatchesUpAfterItsSilence)
{
    auto params = pitchParams();
    params.breath = 0.5f;
    params.bdec = 0.05f;

    // 100 samples keeps the breath audible. 24000 and 96000 let it rest long enough that catching
    // up has to replay many draws.
    for (const auto held : { 100, 24000, 96000 })
    {
        auto voice = startedVoice (48000.0, params, 60);
        render (voice, params, held);
        // Catching up is called before the check, so a resting breath is compared only after its
        // skipped draws have been replayed.
        voice.catchUpBreath();

        juce::Random random (1);
        Svf filter;
        // A band-pass at 2800 Hz with Q 0.8, tuned the same way as the voice's breath filter.
        setupBandPass (filter, 2800.0f, 0.8f, 48000.0f);

        // One noise draw per sample, scaled to [-1, 1), is fed through the reference filter.
        for (int n = 0; n < held; ++n)
            filter.step (2.0f * random.nextFloat() - 1.0f);

        // Equal seeds mean the voice made exactly as many draws as the replay did.
        EXPECT_EQ (voice.noise.getSeed(), random.getSeed()) << held << " samples held";
        EXPECT_NEAR (voice.breathFilter.ic1eq, filter.ic1eq, 1e-6f) << held << " samples held";
        EXPECT_NEAR (voice.breathFilter.ic2eq, filter.ic2eq, 1e-6f) << held << " samples held";
    }

    // Across a note's end: the next note draws on from the last draw of the one before.
    params.r = 0.2f;
    auto voice = startedVoice (48000.0, params, 60);
    render (voice, params, 48000);
    voice.release();
    // Counts the 48000 held samples and each release sample after which the voice is still active.
    // The test thus expects no draw on the sample that ends the voice.
    int draws = 48000;

    while (voice.active)
    {
        render (voice, params, 1);
        draws += voice.active ? 1 : 0;
    }

    // noteOn on an ended voice is expected to bring the noise up to date.
    voice.noteOn (62, 1.0f, params, false);
    juce::Random random (1);

    for (int n = 0; n < draws; ++n)
        random.nextFloat();

    EXPECT_EQ (voice.noise.getSeed(), random.getSeed());
}

// Voices render side by side; each must sound and end as it would alone. They start at different times,
// so their control updates fall at different samples; one ends during a call; the breath of some is
// still audible while that of others rests, and two notes struck again wake their breath.
TEST (Voice, VoicesSoundInCompanyAsTheyDoAlone)
{
    struct Case
    {
        const char* name;
        float fm, sub, sync;
        // Indices for the body wave, the low-pass choice and the structure, in the same order as
        // the case names.
        int32_t wave, filt, structure;
    };

    // A voice alone makes its oscillators' output ahead of its filters: each body wave, FM, sync and
    // the sub-octave go through that path as well as through the side-by-side one.
    const Case cases[] {
        { "mix, triangle, LP24", 0.0f, 0.0f, 2.0f, 2, 0, 0 },
        { "FM into a saw with the sub, LP12", 0.6f, 0.5f, 2.0f, 0, 1, 0 },
        { "sync with a square, 303", 0.0f, 0.3f, 2.5f, 1, 2, 3 },
        { "ring with deep FM into a square", 1.0f, 0.2f, 2.0f, 1, 0, 1 },
        { "form with FM into a triangle", 0.4f, 0.0f, 2.0f, 2, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto params = pitchParams();
        params.breath = 0.3f;
        params.bdec = 0.02f;
        params.bal = 0.5f;
        params.vib = 20.0f;
        params.r = 0.01f;
        params.fm = c.fm;
        params.sub = c.sub;
        params.sync = c.sync;
        params.wave = c.wave;
        params.filt = c.filt;
        params.structure = c.structure;

        std::vector<Voice> company;

        for (int v = 0; v < VoiceGroup::maxVoices; ++v)
        {
            // Notes 48, 51, 54 and so on, so notes 57 and 66 are the fourth and seventh voices,
            // the ones strikeAgain retriggers.
            auto voice = startedVoice (48000.0, params, 48 + 3 * v);
            voice.noise.setSeed (v + 1);
            // The render lengths grow by 797, which is not a multiple of 16, so each voice's
            // countdown sits at a different point.
            render (voice, params, 1000 + 797 * v);
            company.push_back (voice);
        }

        // With "r" 0.01 the release ends after about 1300 samples, well inside the 4801 rendered,
        // so the voice ends during a call.
        company[2].release();
        company[5].active = false;
        // The copy is taken before any group rendering, so both sets start from identical state.
        auto alone = company;

        std::vector<float> together (4801, 0.0f), summed (4801, 0.0f);
        std::vector<Voice*> pointers;

        for (auto& voice : company)
            pointers.push_back (&voice);

        const auto strikeAgain = [&params] (Voice& voice, int start)
        {
            // This fires only at sample 2595, the start of the sixteenth block, and only for the
            // two chosen notes.
            if (start == 173 * 15 && (voice.note == 57 || voice.note == 66))
                voice.noteOn (voice.note, 1.0f, params, false);
        };

        // Blocks of 173 samples; the last holds 4801 - 27 x 173 = 130.
        for (int start = 0; start < (int) together.size(); start += 173)
        {
            for (auto& voice : company)
                strikeAgain (voice, start);

            // VoiceGroup::render takes an array of voice pointers and a count, and adds them all
            // into one buffer.
            VoiceGroup::render (pointers.data(), (int) pointers.size(), together.data() + start, std::min (173, (int) together.size() - start), params);
        }

        for (auto& voice : alone)
        {
            for (int start = 0; start < (int) summed.size(); start += 173)
            {
                strikeAgain (voice, start);
                // Each lone voice adds into the same buffer in turn, so summed ends as the sum of
                // the solo renders.
                voice.render (summed.data() + start, std::min (173, (int) summed.size() - start), params);
            }
        }

        for (size_t n = 0; n < together.size(); ++n)
            ASSERT_NEAR (together[n], summed[n], 1e-6f) << "sample " << n;

        EXPECT_GT (peak (together), 0.01f);
        EXPECT_FALSE (company[2].active) << "the released voice ended";

        for (size_t v = 0; v < company.size(); ++v)
        {
            // Both copies catch up first, so a resting breath compares equal only if the same
            // number of draws was owed.
            company[v].catchUpBreath();
            alone[v].catchUpBreath();
            EXPECT_EQ (company[v].active, alone[v].active) << "voice " << v;
            EXPECT_EQ (company[v].ampLevel, alone[v].ampLevel) << "voice " << v;
            EXPECT_EQ (company[v].voicePhase, alone[v].voicePhase) << "voice " << v;
            EXPECT_EQ (company[v].bodyPhase, alone[v].bodyPhase) << "voice " << v;
            EXPECT_EQ (company[v].subPhase, alone[v].subPhase) << "voice " << v;

            // Without FM the modulator's phase moves once per stretch of samples, to the stretch's end,
            // and the stretches differ in company; nothing hears it until FM is turned up.
            if (c.fm > 0.0f)
            {
                EXPECT_EQ (company[v].fmPhase, alone[v].fmPhase) << "voice " << v;
            }

            EXPECT_EQ (company[v].controlCountdown, alone[v].controlCountdown) << "voice " << v;
            EXPECT_EQ (company[v].noise.getSeed(), alone[v].noise.getSeed()) << "voice " << v;
            EXPECT_NEAR (company[v].breathFilter.ic1eq, alone[v].breathFilter.ic1eq, 1e-6f) << "voice " << v;
        }
    }
}

TEST (Voice, RenderAddsToTheBuffer)
{
    auto params = pitchParams();
    params.breath = 0.4f;
    params.bal = 0.5f;

    auto onSilence = preparedVoice (44100.0);
    auto onSignal = preparedVoice (44100.0);
    onSilence.noteOn (64, 0.7f, params, false);
    onSignal.noteOn (64, 0.7f, params, false);

    std::vector<float> silence (2000, 0.0f);
    std::vector<float> signal (2000);

    // A nonzero input shows that the voice adds its output to what is already in the buffer.
    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = 0.5f * std::sin (0.01f * (float) n);

    const auto before = signal;
    onSilence.render (silence.data(), 2000, params);
    onSignal.render (signal.data(), 2000, params);

    for (size_t n = 0; n < signal.size(); ++n)
        ASSERT_NEAR (signal[n] - before[n], silence[n], 1e-6f) << "sample " << n;

    EXPECT_GT (peak (silence), 0.01f);

    const auto phase = onSignal.voicePhase;
    // Null data with a count of 0 is accepted and changes no phase.
    onSignal.render (nullptr, 0, params);
    EXPECT_EQ (onSignal.voicePhase, phase) << "a count of 0 moves nothing";
}

TEST (Voice, StructureGainsAndOscillatorSteps)
{
    struct GainCase
    {
        int32_t structure;
        float voiceGain;
        float bodyGain;
    };

    // Expected voice and body gains for each of the four structures at "bal" 0.35.
    const std::vector<GainCase> cases {
        { 0, 1.43f, 0.56f },
        { 1, 1.0f, 1.625f },
        { 2, 2.5f, 0.62f },
        { 3, 1.43f, 0.56f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "structure " << c.structure);
        auto params = pitchParams();
        params.bal = 0.35f;
        params.structure = c.structure;
        params.sync = 3.0f;
        params.detune = 25.0f;

        auto voice = startedVoice (48000.0, params, 60);
        // One sample runs the first control update, which sets the gains and the oscillator steps.
        render (voice, params, 1);
        EXPECT_NEAR (voice.voiceGain, c.voiceGain, 1e-5f);
        EXPECT_NEAR (voice.bodyGain, c.bodyGain, 1e-5f);

        // The sync ratio multiplies the body only; sub-octave and modulator follow the detuned pitch.
        const auto detuned = voice.voiceInc * std::pow (2.0, 25.0 / 1200.0);
        // The sync ratio of 3 reaches the body only under structure 3; the others leave it at the
        // detuned step.
        EXPECT_NEAR (voice.bodyInc / detuned, c.structure == 3 ? 3.0 : 1.0, 1e-5);
        EXPECT_NEAR (voice.subInc / detuned, 0.5, 1e-5);
        EXPECT_NEAR (voice.fmInc / detuned, 2.0, 1e-5);
    }
}

TEST (Voice, LowPassSelection)
{
    auto params = pitchParams();
    params.reso = 0.5f;
    params.cutoff = 1000.0f;
    params.filt = 1;

    auto voice = startedVoice (48000.0, params, 60);
    render (voice, params, 64);

    Svf expected;
    // LP12 is tuned like a band-pass Svf with Q 5.7 at "reso" 0.5, and its coefficients must match
    // exactly.
    setupBandPass (expected, voice.cutoffHz, 5.7f, 48000.0f);
    EXPECT_EQ (voice.lowPass12.a1, expected.a1);
    EXPECT_EQ (voice.lowPass12.k, expected.k);
    EXPECT_EQ (voice.ladderG, 0.1f) << "the ladder is not tuned while LP12 plays";
    EXPECT_EQ (voice.ladderState, (std::array<float, 4> {}));

    const auto lowPassState = voice.lowPass12.ic1eq;
    const auto lowPassCoefficient = voice.lowPass12.a1;
    params.filt = 2;
    render (voice, params, 64);
    // The ladder's gain is g / (1 + g), with g = tan (pi x cutoff / sampleRate).
    const auto g = std::tan (3.14159265f * voice.cutoffHz / 48000.0f);
    EXPECT_FLOAT_EQ (voice.ladderG, g / (g + 1.0f));
    // Feedback is 4.2 x reso with drive 3 for filt 2, and 3.9 x reso with drive 1 for filt 0.
    EXPECT_FLOAT_EQ (voice.ladderK, 0.5f * 4.2f);
    EXPECT_EQ (voice.ladderDrive, 3.0f);
    EXPECT_EQ (voice.lowPass12.ic1eq, lowPassState) << "LP12 rests while the ladder plays";
    EXPECT_EQ (voice.lowPass12.a1, lowPassCoefficient);

    params.filt = 0;
    render (voice, params, 64);
    EXPECT_FLOAT_EQ (voice.ladderK, 0.5f * 3.9f);
    EXPECT_EQ (voice.ladderDrive, 1.0f);

    // The cutoff is held to [30, 18000] Hz before the tangent.
    params.cutoff = 16000.0f;
    params.fenv = 7200.0f;
    params.keytrk = 1.0f;
    // 16000 Hz plus envelope depth and full key tracking would pass the upper limit, so the cutoff
    // stops at 18000.
    render (voice, params, 16);
    EXPECT_EQ (voice.cutoffHz, 18000.0f);
    params.cutoff = 40.0f;
    params.fenv = 0.0f;
    params.keytrk = 0.0f;
    // 40 Hz is above the 30 Hz floor and passes through unchanged.
    render (voice, params, 16);
    EXPECT_EQ (voice.cutoffHz, 40.0f);
}

// Mid-note, one sample at a time, against the written ladder: a body-only MIX voice at full sustain with
// a plain saw puts the ladder's output straight into the voice's output. Halfway the other ladder choice
// takes over, so the divisors have to follow the new drive and feedback.
TEST (Voice, LadderFollowsItsFormula)
{
    struct Case
    {
        const char* name;
        int32_t filt;
        float reso;
        float cutoff;
    };

    const Case cases[] {
        { "LP24 without resonance", 0, 0.0f, 800.0f },
        { "LP24 full resonance", 0, 1.0f, 500.0f },
        { "303 half resonance", 2, 0.5f, 400.0f },
        { "303 full resonance, open", 2, 1.0f, 12000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto params = pitchParams();
        params.wave = BodyWave::saw;
        params.filt = c.filt;
        params.reso = c.reso;
        params.cutoff = c.cutoff;

        auto voice = startedVoice (48000.0, params, 45);
        // 200 samples are past the 96-sample attack, so the amplitude is fixed at sustain 1 while
        // the formula is checked.
        render (voice, params, 200);
        ASSERT_EQ (voice.ampStage, EnvStage::Sustain);

        for (int i = 0; i < 200; ++i)
        {
            if (i == 100)
                params.filt = c.filt == LowPass::acid ? 0 : LowPass::acid;

            // The expected sample is worked out on a copy. The update, if it is due, runs on the
            // copy first, so the formula uses the coefficients the real render will use.
            auto before = voice;

            if (before.controlCountdown <= 0)
                before.updateControl (params);

            // The body step with "fm" 0 and no sync: a plain saw and no sub-octave.
            const auto step = (float) before.bodyInc;
            auto phase = before.bodyPhase + step;
            // Wraps the body phase into [0, 1) the same way the voice does, even when a step
            // passes 1.
            phase = phase >= 1.0 ? phase - std::floor (phase) : phase;
            const auto t = (float) phase;
            // The saw is 2t - 1 minus the polyBLEP correction, with the step capped at 0.45, and
            // then scaled by 0.7.
            const auto bodyIn = (2.0f * t - 1.0f - polyBlep (t, std::min (step, 0.45f))) * 0.7f;

            const auto G = before.ladderG;
            const auto K = before.ladderK;
            const auto drive = before.ladderDrive;
            auto s = before.ladderState;
            // Weights the four stage states by powers of G to estimate the feedback for the
            // zero-delay loop.
            const auto S = std::pow (G, 3.0f) * (1.0f - G) * s[0] + G * G * (1.0f - G) * s[1] + G * (1.0f - G) * s[2] + (1.0f - G) * s[3];
            // Solves the feedback loop for the input and clamps it to plus or minus 3 before the
            // saturator.
            auto u = std::clamp ((drive * bodyIn - K * S) / (K * std::pow (G, 4.0f) + 1.0f), -3.0f, 3.0f);
            // This curve reaches exactly 1 at the clamp: 3 x (9 + 27) / (81 + 27) = 1, and -1 at
            // -3.
            auto x = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);

            // Four trapezoidal one-pole stages, each leaving y + v as its new state.
            for (auto& state : s)
            {
                const auto v = (x - state) * G;
                const auto y = state + v;
                state = y + v;
                x = y;
            }

            // The output is divided by the larger of drive x 0.6 and 1: by 1.8 at drive 3, and by
            // nothing at drive 1.
            const auto filtered = x / std::max (drive * 0.6f, 1.0f);

            float out = 0.0f;
            voice.render (&out, 1, params);

            // The fixed factors multiply to 0.64 between the ladder's output and the voice's
            // output.
            ASSERT_NEAR (out, filtered * 1.6f * 0.8f * 0.5f, 2e-6f) << "sample " << i;

            for (size_t j = 0; j < s.size(); ++j)
                ASSERT_NEAR (voice.ladderState[j], s[j], 2e-6f) << "sample " << i << ", stage " << j + 1;
        }
    }
}

TEST (Voice, HeadSizeShiftsTheFormants)
{
    for (const auto size : { -1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "size " << size);
        auto params = pitchParams();
        params.size = size;
        params.vowel = 0.25f;

        auto voice = startedVoice (48000.0, params, 60);
        render (voice, params, 1);

        for (size_t i = 0; i < numFormants; ++i)
        {
            Svf expected;
            // Each step of "size" is an octave: -1 halves every formant frequency and 1 doubles
            // it.
            const auto frequency = voice.formantFreq[i] * std::exp2 (size);
            // Q is the shifted frequency over the stored bandwidth, times 1.5.
            setupBandPass (expected, frequency, frequency / voice.formantBw[i] * 1.5f, 48000.0f);
            EXPECT_NEAR (voice.formantFilters[i].a1, expected.a1, 1e-6f);
            EXPECT_NEAR (voice.formantFilters[i].a2, expected.a2, 1e-6f);
        }
    }
}

TEST (Voice, BandLimitingCorrection)
{
    // Traced cases: t 0.25 and dt 0.5 give t/dt 0.5, and 2 x 0.5 - 0.25 - 1 = -0.25. t 0.9 and dt
    // 0.2 give (t - 1)/dt = -0.5, and 0.25 - 1 + 1 = 0.25. When dt is above 1, both regions
    // overlap and the rising branch is the one that applies.
    struct BlepCase
    {
        float t;
        float dt;
        float expected;
    };

    // Rising phases get the usual polynomial; a phase below 0 or a step of 0 or less gets none.
    const std::vector<BlepCase> cases {
        { 0.25f, 0.5f, -0.25f },
        { 0.0f, 0.1f, -1.0f },
        { 0.9f, 0.2f, 0.25f },
        { 0.5f, 0.2f, 0.0f },
        { 0.3f, 1.7f, 2.0f * (0.3f / 1.7f) - (0.3f / 1.7f) * (0.3f / 1.7f) - 1.0f },
        { -0.3f, 0.001f, 0.0f },
        { -0.01f, 0.0f, 0.0f },
        { -0.01f, -0.05f, 0.0f },
        { 0.0f, 0.0f, 0.0f },
        { 0.99f, -0.05f, 0.0f },
    };

    // The tolerance of 1e-6 leaves room only for float rounding in the polynomial.
    for (const auto& c : cases)
        EXPECT_NEAR (polyBlep (c.t, c.dt), c.expected, 1e-6f) << "t " << c.t << ", dt " << c.dt;
}

TEST (Voice, DeepModulationStaysBounded)
{
    // Full FM into the saw and into the square, with an open LP12 and no resonance, so the filter
    // cannot hide a runaway.
    for (const auto wave : { 0, 1 })
    {
        SCOPED_TRACE (testing::Message() << "wave " << wave);
        auto params = pitchParams();
        params.fm = 1.0f;
        params.wave = wave;
        params.filt = 1;
        params.cutoff = 16000.0f;
        params.reso = 0.0f;

        auto voice = startedVoice (44100.0, params, 48);
        const auto out = render (voice, params, 44100);

        EXPECT_TRUE (allFinite (out));
        EXPECT_LT (peak (out), 2.0f);
    }
}

TEST (Voice, PhasesWrapForAnyStep)
{
    auto params = pitchParams();
    params.bendTotal = 1.0f;
    params.bend = 5.0f;
    params.ribbonSemis = 24.0f;
    params.modAmount = 1.0f;
    params.vib = 100.0f;
    params.fm = 1.0f;
    params.sync = 8.0f;
    params.structure = 3;

    // Note 127 with every pitch offset raised takes the voice step past 1, more than a full cycle
    // per sample. The checks below need each phase to wrap back into [0, 1) all the same.
    auto voice = startedVoice (44100.0, params, 127);

    for (int block = 0; block < 100; ++block)
    {
        const auto out = render (voice, params, 441);
        ASSERT_TRUE (allFinite (out));
        ASSERT_GT (voice.voiceInc, 1.0);

        for (const auto phase : { voice.voicePhase, voice.subPhase, voice.fmPhase, voice.vibPhase })
        {
            ASSERT_GE (phase, 0.0);
            ASSERT_LT (phase, 1.0);
        }

        // Only the upper bound is checked for the body phase.
        ASSERT_LT (voice.bodyPhase, 1.0);
    }
}

TEST (Voice, ExtremeSettingsStayFiniteAndBounded)
{
    struct ExtremeCase
    {
        const char* name;
        // Capture-less lambdas convert to this plain function pointer, so each case carries its
        // own setup.
        void (*apply) (SynthParams&);
        int note;
    };

    const std::vector<ExtremeCase> cases {
        { "defaults", [] (SynthParams&) {}, 60 },
        { "saw LP24 full resonance", [] (SynthParams& p)
          { p.wave = 0; p.filt = 0; p.reso = 1.0f; p.cutoff = 16000.0f; },
          36 },
        { "square 303 full resonance", [] (SynthParams& p)
          { p.wave = 1; p.filt = 2; p.reso = 1.0f; p.cutoff = 40.0f; p.fenv = 7200.0f; },
          24 },
        { "triangle LP12 full resonance", [] (SynthParams& p)
          { p.wave = 2; p.filt = 1; p.reso = 1.0f; p.cutoff = 16000.0f; p.fenv = 7200.0f; p.keytrk = 1.0f; },
          127 },
        { "saw LP12 fm 1", [] (SynthParams& p)
          { p.wave = 0; p.filt = 1; p.fm = 1.0f; p.reso = 1.0f; },
          60 },
        { "square LP12 fm 1 sync 8", [] (SynthParams& p)
          { p.wave = 1; p.filt = 1; p.fm = 1.0f; p.structure = 3; p.sync = 8.0f; p.reso = 1.0f; p.cutoff = 16000.0f; },
          100 },
        { "ring, everything up", [] (SynthParams& p)
          { p.structure = 1; p.bal = 1.0f; p.sub = 1.0f; p.reso = 1.0f; p.filt = 1; p.cutoff = 16000.0f; p.breath = 1.0f; p.bdec = 0.6f; },
          60 },
        { "form, everything up", [] (SynthParams& p)
          { p.structure = 2; p.bal = 1.0f; p.sub = 1.0f; p.reso = 1.0f; p.wave = 0; p.fm = 1.0f; p.breath = 1.0f; },
          60 },
        { "note 0, all offsets down", [] (SynthParams& p)
          { p.bendTotal = -1.0f; p.bend = -5.0f; p.ribbonSemis = -24.0f; p.size = -1.0f; p.detune = -50.0f; },
          0 },
        { "note 127, all offsets up", [] (SynthParams& p)
          { p.bendTotal = 1.0f; p.bend = 5.0f; p.ribbonSemis = 24.0f; p.size = 1.0f; p.detune = 50.0f; p.modAmount = 1.0f; p.vib = 100.0f; p.wobble = 600.0f; p.vibrate = 10.0f; p.fm = 1.0f; p.structure = 3; p.sync = 8.0f; p.wave = 0; },
          127 },
        { "shortest times", [] (SynthParams& p)
          { p.a = 0.002f; p.d = 0.02f; p.r = 0.02f; p.fdec = 0.02f; p.bdec = 0.02f; p.s = 1.0f; p.breath = 1.0f; },
          60 },
        { "fm 0 sync 8", [] (SynthParams& p)
          { p.fm = 0.0f; p.structure = 3; p.sync = 8.0f; p.wave = 0; },
          90 },
    };

    for (const auto sampleRate : { 44100.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << sampleRate);
            // Starts from the defaults, not pitchParams, so each case changes only what it names.
            SynthParams params;
            c.apply (params);

            auto voice = startedVoice (sampleRate, params, c.note);
            // Chunks of 113 samples, an odd length, are rendered; half a second is held, then
            // there is a quarter second of release.
            auto out = render (voice, params, (int) sampleRate / 2, 113);
            voice.release();
            const auto tail = render (voice, params, (int) sampleRate / 4, 113);
            out.insert (out.end(), tail.begin(), tail.end());

            // A full-velocity voice peaks near 0.55 at worst; a click from a bad correction reaches millions.
            EXPECT_TRUE (allFinite (out));
            EXPECT_LT (peak (out), 2.0f);
        }
    }
}
