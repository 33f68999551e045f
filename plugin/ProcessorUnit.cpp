// hm::Processor<RumbardGlue> and its factory function, one concern per file. The files are
// compiled as one unit because each would otherwise parse all of JUCE's audio headers again.

#include "ProcessorLifecycle.cpp"
#include "ProcessorState.cpp"
#include "ProcessorAudio.cpp"
#include "ProcessorRoom.cpp"
#include "ProcessorCalibration.cpp"
#include "ProcessorEditor.cpp"
#include "PluginFactory.cpp"
