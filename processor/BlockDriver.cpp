#include "VeskaroProcessor.h"
#include "VoiceGroup.h"

#include <algorithm>

namespace
{
// Both note lists hold each key at most once, so this much room means they never grow while playing.
constexpr size_t numKeys = 128;

void removeKey (std::vector<int>& keys, int note) noexcept
{
    keys.erase (std::remove (keys.begin(), keys.end(), note), keys.end());
}

bool containsKey (const std::vector<int>& keys, int note) noexcept
{
    return std::find (keys.begin(), keys.end(), note) != keys.end();
}

// A high-pass after a clipper lifts flat tops a little past full scale: the limit puts them back
// where the final clip left them. Both channels in one loop, so that their filters run side by side.
void removeOffset (std::array<DcBlocker, 2>& blockers, float* left, float* right, int numSamples) noexcept
{
    // A resting instrument writes exact zeros, which filters at rest leave as they are: idle
    // instances then cost a scan of the block instead of four filter steps a sample.
    const auto isZero = [] (float sample)
    { return sample == 0.0f; };

    if (blockers[0].isAtRest() && blockers[1].isAtRest()
        && std::all_of (left, left + numSamples, isZero) && std::all_of (right, right + numSamples, isZero))
        return;

    DcBlocker::processPair (blockers, left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = std::clamp (left[i], -1.0f, 1.0f);
        right[i] = std::clamp (right[i], -1.0f, 1.0f);
    }
}
} // namespace

void VeskaroProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto rate = saneSampleRate (sampleRate);

    midiPitchBend = 0.0f;
    midiModWheel = 0.0f;

    for (auto& voice : voices)
        voice.prepare (rate);

    effects.prepare (rate);

    for (auto& blocker : outputDcBlockers)
        blocker.prepare (rate);

    const auto scratchSize = (size_t) std::max (maximumExpectedSamplesPerBlock, 0) + 8;
    mixBuffer.assign (scratchSize, 0.0f);
    outL = mixBuffer;
    outR = mixBuffer;

    heldNotes.clear();
    heldNotes.reserve (numKeys);
    sustainedNotes.clear();
    sustainedNotes.reserve (numKeys);
    sustainDown = false;
}

void VeskaroProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    buffer.clear();

    // A host that skips preparation gets silence instead of reads from empty lines.
    if (! effects.isPrepared())
        return;

    if (mixBuffer.size() < (size_t) numSamples)
    {
        mixBuffer.resize ((size_t) numSamples);
        outL.resize ((size_t) numSamples);
        outR.resize ((size_t) numSamples);
    }

    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    const auto wasMono = monoMode;
    updateParameterSnapshot();

    if (monoMode != wasMono)
        releaseVoicesUnusedByMode();

    std::fill_n (mixBuffer.begin(), numSamples, 0.0f);

    int renderPos = 0;

    for (const auto event : midi)
    {
        renderVoicesUpTo (std::clamp (event.samplePosition, renderPos, numSamples), renderPos);
        handleMidiEvent (event.data, event.numBytes);
    }

    renderVoicesUpTo (numSamples, renderPos);
    renderOutputStage (buffer, numSamples);
}

void VeskaroProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    keyboardState.processNextMidiBuffer (midi, 0, buffer.getNumSamples(), true);

    // A bypassed instrument starts no note, but keys and the pedal let go meanwhile must not
    // leave voices hanging once it plays again.
    for (const auto event : midi)
    {
        const auto isNoteStart = event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && (event.data[2] & 0x7f) != 0;

        if (! isNoteStart)
            handleMidiEvent (event.data, event.numBytes);
    }
}

void VeskaroProcessor::renderVoicesUpTo (int upTo, int& renderPos) noexcept
{
    const auto count = upTo - renderPos;

    if (count <= 0)
        return;

    updatePerformanceValues();

    // The sounding voices render side by side.
    static_assert (numVoices <= VoiceGroup::maxVoices);
    std::array<Voice*, VoiceGroup::maxVoices> sounding {};
    int numSounding = 0;

    for (auto& voice : voices)
        if (voice.active)
            sounding[(size_t) numSounding++] = &voice;

    VoiceGroup::render (sounding.data(), numSounding, mixBuffer.data() + renderPos, count, synthParams);

    renderPos = upTo;
}

void VeskaroProcessor::handleMidiEvent (const juce::uint8* data, int numBytes) noexcept
{
    // Every message played here has two data bytes; they are 7-bit whatever a careless sender put there.
    if (numBytes < 3)
        return;

    const auto first = data[1] & 0x7f;
    const auto second = data[2] & 0x7f;

    switch (data[0] & 0xf0)
    {
        case 0x90:
            if (second != 0)
                noteOn (first, (float) second * (1.0f / 127.0f));
            else
                noteOff (first);
            break;

        case 0x80:
            noteOff (first);
            break;

        case 0xe0:
            midiPitchBend = (float) (second * 128 + first - 8192) / 8192.0f;
            break;

        case 0xb0:
            handleController (first, second);
            break;

        default:
            break;
    }
}

void VeskaroProcessor::handleController (int controller, int value) noexcept
{
    switch (controller)
    {
        case 1:
            midiModWheel = (float) value / 127.0f;
            break;

        case 64:
        {
            const auto down = value >= 64;

            // With the pedal up while they replay, the held note-offs take effect instead of being held again.
            if (sustainDown && ! down)
            {
                sustainDown = false;

                for (const auto note : sustainedNotes)
                    noteOff (note);

                sustainedNotes.clear();
            }

            sustainDown = down;
            break;
        }

        case 120:
        case 123:
            for (auto& voice : voices)
                if (voice.active)
                    voice.release();

            heldNotes.clear();
            sustainedNotes.clear();
            break;

        default:
            break;
    }
}

void VeskaroProcessor::noteOn (int note, float velocity) noexcept
{
    if (monoMode)
    {
        removeKey (heldNotes, note);
        heldNotes.push_back (note);

        // Legato while a key is held, or its note-off is held back by the pedal.
        auto& voice = voices[0];
        const auto legato = voice.active && voice.gate;
        voice.age = ++noteCounter;
        voice.noteOn (note, velocity, synthParams, legato);
        return;
    }

    auto& voice = chooseVoice (note);
    voice.age = ++noteCounter;
    voice.noteOn (note, velocity, synthParams, false);
}

Voice& VeskaroProcessor::chooseVoice (int note) noexcept
{
    for (auto& voice : voices)
        if (voice.active && voice.note == note)
            return voice;

    for (auto& voice : voices)
        if (! voice.active)
            return voice;

    // All eight sound: steal the longest-standing released voice, else the longest-standing of all.
    // Equal ages go to the lower index.
    Voice* oldestReleased = nullptr;
    Voice* oldest = &voices[0];

    for (auto& voice : voices)
    {
        if (! voice.gate && (oldestReleased == nullptr || voice.age < oldestReleased->age))
            oldestReleased = &voice;

        if (voice.age < oldest->age)
            oldest = &voice;
    }

    // Inactive, the stolen voice restarts from silence at its new pitch instead of gliding there.
    auto& stolen = oldestReleased != nullptr ? *oldestReleased : *oldest;
    stolen.active = false;
    return stolen;
}

void VeskaroProcessor::noteOff (int note) noexcept
{
    if (sustainDown)
    {
        // A second note-off for the same key would replay as a no-op, so it is not kept.
        if (! containsKey (sustainedNotes, note))
            sustainedNotes.push_back (note);

        return;
    }

    if (! monoMode)
    {
        for (auto& voice : voices)
            if (voice.active && voice.gate && voice.note == note)
                voice.release();

        return;
    }

    removeKey (heldNotes, note);
    auto& voice = voices[0];

    if (heldNotes.empty())
    {
        voice.release();
        return;
    }

    // Back to the newest key still held, keeping the velocity it sounds with.
    const auto newest = heldNotes.back();

    if (newest != voice.note)
        voice.noteOn (newest, voice.velocity, synthParams, true);
}

void VeskaroProcessor::releaseVoicesUnusedByMode() noexcept
{
    // Mono plays voice 0 only: the others would hold their notes until an all-notes-off.
    if (monoMode)
        for (size_t i = 1; i < voices.size(); ++i)
            if (voices[i].active)
                voices[i].release();

    // Keys pressed or released in the other mode never reached the stack: a stale stack would move
    // voice 0 to keys nobody holds.
    heldNotes.clear();
}

void VeskaroProcessor::renderOutputStage (juce::AudioBuffer<float>& buffer, int numSamples)
{
    EffectSettings settings;
    settings.masterGain = masterGain;
    settings.chorusMix = chorusMix;
    settings.delayMix = delayMix;
    settings.delaySeconds = delaySeconds (delayTime, delaySync, getPlayHead());
    settings.delayFeedback = delayFeedback;
    settings.reverbMix = reverbMix;
    settings.reverbSize = reverbSize;

    effects.process (mixBuffer.data(), outL.data(), outR.data(), numSamples, settings);

    // Last in the chain: driven hard, the clippers make an offset of their own.
    removeOffset (outputDcBlockers, outL.data(), outR.data(), numSamples);
    writeToHostChannels (buffer, outL.data(), outR.data(), numSamples);
}
