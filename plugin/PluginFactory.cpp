// The factory function that JUCE's standalone and VST3 clients call.

#include "Processor.h"
#include "RumbardGlue.h"
#include "QuitSignals.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The standalone client makes the processor once its message manager runs (whose own
    // SIGINT handler this replaces); inside a host the signals belong to the host.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        rumbard::quitCleanlyOnSignals();

    return new hm::Processor<RumbardGlue>();
}
