#include "VeskaroProcessor.h"

void VeskaroProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty ("program", getCurrentProgram(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VeskaroProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VESKARO"))
        return;

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    currentProgram = xml->getIntAttribute ("program", 0);
}
