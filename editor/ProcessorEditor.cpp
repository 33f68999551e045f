// What the processor's host sees of the editor. Defined here, beside the editor, so that the
// processor needs nothing of it.

#include "Editor.h"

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
} // namespace hm
