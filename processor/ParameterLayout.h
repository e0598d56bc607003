#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

constexpr int numParameters = 37;

// Index order is the order the host sees and the order the block snapshot reads.
constexpr std::array<const char*, numParameters> parameterIds {
    "vowel",
    "size",
    "bend",
    "vib",
    "vibrate",
    "wobble",
    "wave",
    "sub",
    "fm",
    "detune",
    "sync",
    "filt",
    "cutoff",
    "reso",
    "fenv",
    "keytrk",
    "breath",
    "bdec",
    "struct",
    "bal",
    "a",
    "d",
    "s",
    "r",
    "fdec",
    "fsus",
    "mode",
    "glide",
    "chorus",
    "delay",
    "dtime",
    "dfb",
    "dsync",
    "reverb",
    "rsize",
    "master",
    "ribrange"
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
