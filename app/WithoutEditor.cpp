// The processor's editor functions for a checkout without editor/ (the processor and its tests
// on their own): no editor. With editor/ present, the editor defines them and this file is not
// built.

#include <Processor.h>
#include <RumbardGlue.h>

namespace hm
{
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
