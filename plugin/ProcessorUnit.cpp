// hm::Processor<RumbardGlue> and its factory function, one concern per file. The files are
// compiled as one unit because each would otherwise parse all of JUCE's audio headers again.
// The editor's two functions are defined and instantiated with the editor.

#include "ProcessorLifecycle.cpp"
#include "ProcessorState.cpp"
#include "ProcessorAudio.cpp"
#include "ProcessorRoom.cpp"
#include "ProcessorCalibration.cpp"
#include "ProcessorPage.cpp"
#include "PluginFactory.cpp"

#include "RumbardGlue.h"

template class hm::Processor<RumbardGlue>;
