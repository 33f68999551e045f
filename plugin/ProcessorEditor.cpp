// The processor's editor.

#include "Processor.h"
#include "RumbardGlue.h"

namespace hm
{
// EDITOR SWITCH: until the editor lands the processor has none (hosts and the standalone window
// then show no page). With it, hasEditor answers true and createEditor returns
// new Editor<Glue> (*this).
template <class Glue>
bool Processor<Glue>::hasEditor() const
{
    return false;
}

template <class Glue>
juce::AudioProcessorEditor* Processor<Glue>::createEditor()
{
    return nullptr;
}

template bool Processor<RumbardGlue>::hasEditor() const;
template juce::AudioProcessorEditor* Processor<RumbardGlue>::createEditor();
} // namespace hm
