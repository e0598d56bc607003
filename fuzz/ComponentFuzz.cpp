#include "FuzzSupport.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cstring>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
using namespace Steinberg;

struct Plugin
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
};

// The component and edit controller that the framework's VST 3 client makes for a host, connected to each
// other. One pair for the whole run, never released, as in FuzzSupport.h.
Plugin& fuzzedPlugin()
{
    static auto plugin = []
    {
        Plugin made;
        auto* factory = GetPluginFactory();

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&made.component));
        }

        TUID controllerId {};

        if (made.component == nullptr || made.component->initialize (nullptr) != kResultOk
            || made.component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&made.controller)) != kResultOk
            || made.controller->initialize (nullptr) != kResultOk)
        {
            std::fprintf (stderr, "the plug-in's component or controller could not be made\n");
            std::abort();
        }

        FUnknownPtr<Vst::IConnectionPoint> componentPoint (made.component), controllerPoint (made.controller);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        return made;
    }();
    return plugin;
}

[[noreturn]] void fail (const char* what, double value = 0.0)
{
    std::fprintf (stderr, "%s (%g)\n", what, value);
    std::abort();
}

// Every value the host can read stays a finite normalised value.
void checkHostView (Vst::IEditController& controller)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller.getParameterInfo (i, info);
        const auto value = controller.getParamNormalized (info.id);

        if (! (value >= 0.0 && value <= 1.0))
            fail ("the host sees a parameter outside 0..1", value);
    }
}

// The component still saves a state of ours, with a program it can stand by.
void checkSavedState (Vst::IComponent& component)
{
    MemoryStream saved;

    if (component.getState (&saved) != kResultOk)
        fail ("the component could not save its state");

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

    if (xml == nullptr || ! xml->hasTagName ("VESKARO"))
        fail ("the saved state is not the instrument's");

    const auto program = xml->getIntAttribute ("program");

    if (program < -1 || program >= (int) fuzzedProcessor().getNumPrograms())
        fail ("the saved program is outside the bank", program);
}
} // namespace

// Inputs are the component's state as a host stores it: the instrument's block and the client's trailer.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& plugin = fuzzedPlugin();
    MemoryStream state (const_cast<uint8_t*> (data), (TSize) size);

    plugin.component->setState (&state);
    state.seek (0, IBStream::kIBSeekSet, nullptr);
    plugin.controller->setComponentState (&state);

    checkHostView (*plugin.controller);
    checkSavedState (*plugin.component);
    return 0;
}
