// hm::Editor<RumbardGlue> and the processor's editor functions, one concern per file, compiled as
// one unit (each file would otherwise parse all of JUCE's GUI and audio headers again).

#include "EditorWindow.cpp"
#include "EditorResources.cpp"
#include "EditorMessages.cpp"
#include "EditorBatch.cpp"
#include "ProcessorEditor.cpp"

#include <RumbardGlue.h>

template class hm::Editor<RumbardGlue>;
template bool hm::Processor<RumbardGlue>::hasEditor() const;
template juce::AudioProcessorEditor* hm::Processor<RumbardGlue>::createEditor();
