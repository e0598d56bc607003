#pragma once

#include "VeskaroProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// One instance for the whole run, as a host keeps one: every input lands on the sound the last one left.
// Never torn down: libFuzzer leaves through exit(), which would run the framework's shutdown out of order.
inline VeskaroProcessor& fuzzedProcessor()
{
    static auto* proc = []
    {
        juce::MessageManager::getInstance();
        return new VeskaroProcessor();
    }();
    return *proc;
}

// Whatever came in, the sound must stay playable: every value finite, in its range, choices on an item.
inline void checkParameters (VeskaroProcessor& proc)
{
    for (const auto* id : parameterIds)
    {
        auto* param = proc.apvts.getParameter (id);
        const auto& range = param->getNormalisableRange();
        const auto plain = proc.apvts.getRawParameterValue (id)->load();
        const auto normalised = param->getValue();
        const auto onItem = range.interval != 1.0f || plain == std::round (plain);

        if (! std::isfinite (plain) || plain < range.start || plain > range.end || ! (normalised >= 0.0f && normalised <= 1.0f) || ! onItem)
        {
            std::fprintf (stderr, "parameter %s left at %g (normalised %g)\n", id, (double) plain, (double) normalised);
            std::abort();
        }
    }

    const auto program = proc.getCurrentProgram();

    if (program < -1 || program >= proc.getNumPrograms())
    {
        std::fprintf (stderr, "program left at %d\n", program);
        std::abort();
    }
}

// Saving and restoring what came in must keep the sound as it is.
inline void checkStateRoundTrip (VeskaroProcessor& proc)
{
    juce::MemoryBlock state;
    proc.getStateInformation (state);
    proc.setStateInformation (state.getData(), (int) state.getSize());
    checkParameters (proc);
}
