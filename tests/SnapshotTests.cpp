/*
 * Checks the per-block snapshot that copies the raw parameter values into the processor's synth,
 * effect, mono-mode and ribbon destinations. Each test writes values straight into the tree's
 * atomics, calls takeSnapshot through ProcessorTestAccess, and reads every destination back
 * through the destinations table, whose order must match parameterIds. The cases cover exact
 * transfer, defaults and truncation of choice values, and non-finite values being replaced by
 * defaults. A last case covers the bend, mod and ribbon values that updatePerformanceValues
 * derives from the wheels, the MIDI controllers and the ribbon.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Access = ProcessorTestAccess;

// Pairs a parameter id with a reader that pulls the matching value out of a processor. The reader
// is a plain function pointer, so the lambdas in the table must not capture anything.
struct Destination
{
    const char* id;
    float (*read) (const VeskaroProcessor&);
};

// Where each of the 37 parameters lands, in parameter order.
const std::vector<Destination>& destinations()
{
    // Built once, as a function-local static, and returned by reference, so every call in the
    // loops below sees the same vector. The integer choice fields (wave, filt, structure,
    // delaySync) are cast to float, and the mode entry turns monoMode into 1 or 0. That way every
    // entry compares directly with the raw float the tree holds.
    static const std::vector<Destination> table {
        { "vowel", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).vowel; } },
        { "size", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).size; } },
        { "bend", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).bend; } },
        { "vib", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).vib; } },
        { "vibrate", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).vibrate; } },
        { "wobble", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).wobble; } },
        { "wave", [] (const VeskaroProcessor& p)
          { return (float) Access::synthParams (p).wave; } },
        { "sub", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).sub; } },
        { "fm", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).fm; } },
        { "detune", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).detune; } },
        { "sync", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).sync; } },
        { "filt", [] (const VeskaroProcessor& p)
          { return (float) Access::synthParams (p).filt; } },
        { "cutoff", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).cutoff; } },
        { "reso", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).reso; } },
        { "fenv", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).fenv; } },
        { "keytrk", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).keytrk; } },
        { "breath", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).breath; } },
        { "bdec", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).bdec; } },
        { "struct", [] (const VeskaroProcessor& p)
          { return (float) Access::synthParams (p).structure; } },
        { "bal", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).bal; } },
        { "a", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).a; } },
        { "d", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).d; } },
        { "s", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).s; } },
        { "r", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).r; } },
        { "fdec", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).fdec; } },
        { "fsus", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).fsus; } },
        { "mode", [] (const VeskaroProcessor& p)
          { return Access::monoMode (p) ? 1.0f : 0.0f; } },
        { "glide", [] (const VeskaroProcessor& p)
          { return Access::synthParams (p).glide; } },
        { "chorus", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).chorusMix; } },
        { "delay", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).delayMix; } },
        { "dtime", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).delayTime; } },
        { "dfb", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).delayFeedback; } },
        { "dsync", [] (const VeskaroProcessor& p)
          { return (float) Access::effectSettings (p).delaySync; } },
        { "reverb", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).reverbMix; } },
        { "rsize", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).reverbSize; } },
        { "master", [] (const VeskaroProcessor& p)
          { return Access::effectSettings (p).masterGain; } },
        { "ribrange", [] (const VeskaroProcessor& p)
          { return Access::ribbonRange (p); } },
    };
    return table;
}

// Maps the normalised default back into the plain range, which is the unit that the raw atoms and
// the snapshot use. id must name an existing parameter.
float plainDefault (VeskaroProcessor& proc, const char* id)
{
    const auto* param = proc.apvts.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

void setRaw (VeskaroProcessor& proc, const char* id, float value)
{
    // Stores directly into the parameter's std::atomic<float>, skipping the range, clamping and
    // host notification. This lets tests plant NaN, infinities or non-integral choice values that
    // a normal parameter change would not produce.
    proc.apvts.getRawParameterValue (id)->store (value);
}

// Skewed ranges bring 700 back as 699.99988, hence a relative tolerance.
void expectClose (float actual, float expected)
{
    // For an expected value of 700 the tolerance is 1e-5 × 700 = 0.007, which covers 699.99988.
    // For magnitudes below 1 it stays an absolute 1e-5.
    EXPECT_NEAR (actual, expected, 1e-5f * std::max (1.0f, std::abs (expected)));
}
} // namespace

TEST (Snapshot, EveryParameterReachesItsDestination)
{
    // These checks pin the table to numParameters and to the order of parameterIds. Adding or
    // reordering a parameter therefore fails here, before the value loop could compare a value
    // against the wrong destination.
    ASSERT_EQ (destinations().size(), (size_t) numParameters);

    for (size_t i = 0; i < destinations().size(); ++i)
        ASSERT_STREQ (destinations()[i].id, parameterIds[i]);

    VeskaroProcessor proc;

    // Legal values that differ from every default; choices as the tree holds them.
    const std::vector<float> values { 0.3f, -0.5f, 3.0f, 42.0f, 7.5f, 250.0f, 1.0f, 0.9f, 0.25f, -20.0f, 5.5f, 2.0f, 4321.0f, 0.66f, 4800.0f, 0.8f, 0.45f, 0.4f, 3.0f, 0.1f, 1.5f, 2.5f, 0.33f, 6.0f, 3.5f, 0.7f, 1.0f, 1.25f, 0.11f, 0.22f, 0.8f, 0.85f, 3.0f, 0.12f, 0.95f, 0.77f, 20.0f };
    // Each value sits at the index of its parameter in parameterIds. A missing entry would shift
    // every later value onto the wrong parameter, which is why the count is asserted.
    ASSERT_EQ (values.size(), (size_t) numParameters);

    for (size_t i = 0; i < values.size(); ++i)
        setRaw (proc, parameterIds[i], values[i]);

    // A single snapshot must carry every value across unchanged. Exact EXPECT_EQ works because
    // whole-number choices cast back to the same float.
    Access::takeSnapshot (proc);

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (destinations()[i].read (proc), values[i]) << parameterIds[i];
}

TEST (Snapshot, DefaultsMatchTheLayoutAndChoicesTruncate)
{
    VeskaroProcessor proc;
    const SynthParams constructed;
    Access::takeSnapshot (proc);

    // An untouched tree must snapshot to each parameter's plain default, including the mode flag
    // and the ribbon range.
    for (const auto& destination : destinations())
        expectClose (destination.read (proc), plainDefault (proc, destination.id));

    // A record built before the first block already holds the layout's defaults.
    const auto& snapshot = Access::synthParams (proc);
    expectClose (constructed.cutoff, snapshot.cutoff);
    expectClose (constructed.vowel, snapshot.vowel);
    EXPECT_EQ (constructed.wave, snapshot.wave);
    expectClose (constructed.glide, snapshot.glide);
    expectClose (constructed.r, snapshot.r);

    // Raw values just below the next whole number show that choices truncate rather than round.
    // 1.9 gives wave 1 and 3.99 gives delay sync 3, and 0.9 leaves mono off.
    setRaw (proc, "wave", 1.9f);
    setRaw (proc, "mode", 0.9f);
    setRaw (proc, "dsync", 3.99f);
    Access::takeSnapshot (proc);
    EXPECT_EQ (Access::synthParams (proc).wave, 1);
    EXPECT_FALSE (Access::monoMode (proc));
    EXPECT_EQ (Access::effectSettings (proc).delaySync, 3);

    // Mono turns on at a raw 1.0, the first value that truncates to 1.
    setRaw (proc, "mode", 1.0f);
    Access::takeSnapshot (proc);
    EXPECT_TRUE (Access::monoMode (proc));
}

TEST (Snapshot, NonFiniteValuesPlayAsDefaults)
{
    // Each of NaN, +inf and -inf in turn floods every parameter, with a fresh processor for each,
    // so one pass cannot leave state behind for the next.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (testing::Message() << "value " << bad);
        VeskaroProcessor proc;

        for (const auto* id : parameterIds)
            setRaw (proc, id, bad);

        // One finite value is planted after the flood. This shows the replacement is decided per
        // parameter and is not a reset of the whole snapshot.
        setRaw (proc, "cutoff", 1234.0f);
        Access::takeSnapshot (proc);

        for (const auto& destination : destinations())
        {
            SCOPED_TRACE (destination.id);

            if (std::string (destination.id) == "cutoff")
                EXPECT_EQ (destination.read (proc), 1234.0f) << "finite values pass unchanged";
            else
                expectClose (destination.read (proc), plainDefault (proc, destination.id));
        }

        // The voice plays the defaults: finite and audible, not a filter full of NaN.
        Voice voice;
        // 24000 samples at 48 kHz is half a second of note 60 at full velocity, rendered with the
        // snapshot's own params.
        voice.prepare (48000.0);
        voice.noteOn (60, 1.0f, Access::synthParams (proc), false);
        std::vector<float> out (24000, 0.0f);
        voice.render (out.data(), (int) out.size(), Access::synthParams (proc));

        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x)
                                  { return std::isfinite (x); }));
        // A peak above 0.01 rules out output that is finite only because it is silent.
        EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.01f);
    }
}

TEST (Snapshot, PerformanceValuesOfASlice)
{
    // The first six fields are inputs: two bend sources, two mod sources, the ribbon position and
    // the ribbon range. The last three are what updatePerformanceValues must write into the synth
    // params.
    struct SliceCase
    {
        float wheelBend, midiPitchBend, wheelMod, midiModWheel, ribbonPos, ribbonRange;
        float bendTotal, modAmount, ribbonSemis;
    };

    // In these rows the bend sources add and clamp to ±1 (1 + 1 gives 1, -1 + 0.5 gives -0.5, -1 -
    // 1 gives -1). Mod takes the larger of the two sources (0.3 and 0.6 give 0.6, 0 and 0.2 give
    // 0.2). Ribbon semitones are position times range (-1 × 24 = -24, 0.5 × 12 = 6, 0.1 × 7 =
    // 0.7).
    const std::vector<SliceCase> cases {
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 12.0f, 0.0f, 0.0f, 0.0f },
        { 1.0f, 1.0f, 0.3f, 0.6f, -1.0f, 24.0f, 1.0f, 0.6f, -24.0f },
        { -1.0f, 0.5f, 0.6f, 0.3f, 0.5f, 12.0f, -0.5f, 0.6f, 6.0f },
        { -1.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f },
        { 0.25f, 0.0f, 0.0f, 0.2f, 0.1f, 7.0f, 0.25f, 0.2f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "wheel " << c.wheelBend << " + MIDI " << c.midiPitchBend << ", mod " << c.wheelMod << " / " << c.midiModWheel
                                         << ", ribbon " << c.ribbonPos << " x " << c.ribbonRange);
        VeskaroProcessor proc;
        // The ribbon range is a parameter, so it goes through the tree and a snapshot first.
        // Wheel, mod and ribbon position are plain fields written afterwards, and
        // updatePerformanceValues then combines them with the MIDI wheel values.
        setRaw (proc, "ribrange", c.ribbonRange);
        Access::takeSnapshot (proc);
        proc.wheelBend = c.wheelBend;
        proc.wheelMod = c.wheelMod;
        proc.ribbonPos = c.ribbonPos;
        Access::setMidiWheels (proc, c.midiPitchBend, c.midiModWheel);
        Access::updatePerformanceValues (proc);

        const auto& params = Access::synthParams (proc);
        EXPECT_FLOAT_EQ (params.bendTotal, c.bendTotal);
        EXPECT_FLOAT_EQ (params.modAmount, c.modAmount);
        EXPECT_FLOAT_EQ (params.ribbonSemis, c.ribbonSemis);
    }
}
