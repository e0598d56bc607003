#include "FuzzSupport.h"

// A first byte below 20 picks a program to start from, any other keeps the sound the last input left;
// the rest is the text typed into the box.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& proc = fuzzedProcessor();

    if (size == 0)
        return 0;

    const auto* text = reinterpret_cast<const char*> (data + 1);
    const auto length = size - 1;

    // The editor's text box only ever holds valid text.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return 0;

    if (data[0] < proc.getNumPrograms())
        proc.setCurrentProgram (data[0]);

    proc.applyIntent (juce::String::fromUTF8 (text, (int) length));
    checkParameters (proc);
    return 0;
}
