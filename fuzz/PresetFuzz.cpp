/*
 * Writes each input as a preset file and loads it into the shared processor; an accepted preset
 * must save and load back, and either way the parameters and a state round trip are checked.
 */
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& proc = fuzzedProcessor();
    // Made once for the whole run; every input overwrites the same file inside it.
    static const auto folder = juce::File::createTempFile ("veskaro-fuzz");
    static const bool folderMade = folder.createDirectory().wasOk();
    const auto preset = folder.getChildFile ("input.v52preset");

    if (! folderMade || ! preset.replaceWithData (data, size))
        std::abort();

    if (proc.loadPresetFile (preset))
    {
        checkParameters (proc);

        const auto saved = folder.getChildFile ("saved.v52preset");

        if (! proc.savePresetFile (saved) || ! proc.loadPresetFile (saved))
            std::abort();
    }

    checkParameters (proc);
    checkStateRoundTrip (proc);
    return 0;
}
