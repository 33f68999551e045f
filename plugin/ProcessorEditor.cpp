// The processor's editor.

#include "Processor.h"
#include "RumbardGlue.h"

#include <Editor.h>

namespace hm
{
// The editor shows the instrument page; the caller (the standalone window or the host's view)
// owns and deletes it.
template <class Glue>
bool Processor<Glue>::hasEditor() const
{
    return true;
}

template <class Glue>
juce::AudioProcessorEditor* Processor<Glue>::createEditor()
{
    return new Editor<Glue> (*this);
}

template bool Processor<RumbardGlue>::hasEditor() const;
template juce::AudioProcessorEditor* Processor<RumbardGlue>::createEditor();
} // namespace hm
