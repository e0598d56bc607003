#include "FuzzSupport.h"

// Inputs starting with 'x' are XML text in a well-formed block, so the fuzzer reaches the restore itself;
// any other input is handed over as raw host data.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& proc = fuzzedProcessor();

    if (size > 0 && data[0] == 'x')
    {
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);
        block.writeInt ((int) size - 1);
        block.write (data + 1, size - 1);
        block.writeByte (0);
        proc.setStateInformation (block.getData(), (int) block.getDataSize());
    }
    else
    {
        proc.setStateInformation (data, (int) size);
    }

    checkParameters (proc);
    checkStateRoundTrip (proc);
    return 0;
}
