#pragma once

#include "Voice.h"

// Up to eight voices rendered side by side, one voice in each lane of the vector registers, four to a
// vector: every lane does the arithmetic of one voice in the same order, so a voice sounds the same
// alone or in company.
namespace VoiceGroup
{
constexpr int maxVoices = 8;

// Adds count samples of the given voices (at most maxVoices) to out. An inactive voice adds nothing
// and does not advance; a voice that ends during the call stops advancing where it ended.
void render (Voice* const* voices, int numVoices, float* out, int count, const SynthParams& params) noexcept;
} // namespace VoiceGroup
