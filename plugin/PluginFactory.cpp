// The factory function that JUCE's standalone and VST3 clients call.

#include "Processor.h"
#include "RumbardGlue.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new hm::Processor<RumbardGlue>();
}
