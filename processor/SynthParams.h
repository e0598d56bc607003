#pragma once

#include <cstdint>

// The block's copy of the synthesis parameters in plain units (defaults as in the parameter layout),
// plus three performance values that the block driver recomputes at the start of every render slice.
struct SynthParams
{
    float vowel = 0.75f;
    float size = 0.0f; // octaves of formant shift
    float bend = 0.0f; // semitones
    float vib = 15.0f; // cents
    float vibrate = 5.0f; // Hz
    float wobble = 0.0f; // cents of formant vibrato
    float sub = 0.6f;
    float fm = 0.0f;
    float detune = 0.0f; // cents
    float sync = 2.0f;
    float cutoff = 700.0f; // Hz
    float reso = 0.15f;
    float fenv = 300.0f; // cents
    float keytrk = 0.3f;
    float breath = 0.15f;
    float bdec = 0.12f; // s
    float bal = 0.35f;
    float a = 0.4f; // s
    float d = 0.5f; // s
    float s = 0.8f;
    float r = 1.2f; // s
    float fdec = 0.5f; // s
    float fsus = 0.2f;
    float glide = 0.0f; // s
    int32_t wave = 2; // 0 Saw, 1 Square, 2 Triangle
    int32_t filt = 0; // 0 LP24, 1 LP12, 2 303
    int32_t structure = 0; // 0 MIX, 1 RING, 2 FORM, 3 SYNC

    float bendTotal = 0.0f; // pitch wheel, -1 to 1 (two semitones each way)
    float modAmount = 0.0f; // modulation wheel, 0 to 1
    float ribbonSemis = 0.0f;
};

namespace BodyWave
{
constexpr int32_t saw = 0;
constexpr int32_t square = 1;
} // namespace BodyWave

namespace LowPass
{
constexpr int32_t lp12 = 1;
constexpr int32_t acid = 2; // the "303" choice: driven ladder
} // namespace LowPass

namespace Structure
{
constexpr int32_t ring = 1;
constexpr int32_t form = 2;
constexpr int32_t sync = 3;
} // namespace Structure
