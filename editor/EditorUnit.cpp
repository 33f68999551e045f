// hm::Editor<RumbardGlue>, one concern per file, compiled as one unit (each file would otherwise
// parse all of JUCE's GUI and audio headers again).

#include "EditorWindow.cpp"
#include "EditorResources.cpp"
#include "EditorMessages.cpp"
#include "EditorBatch.cpp"

#include <RumbardGlue.h>

template class hm::Editor<RumbardGlue>;
