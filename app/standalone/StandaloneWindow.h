#pragma once

#include "JuceStandalone.h"
#include "LostServerWatch.h"
#include "StateFiles.h"

// JUCE's standalone window with the instrument's own Options menu: the same four items, with the
// state files read and written by StateFiles, and a watch that closes a JACK device whose server
// has gone.
namespace rumbard
{
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings);

private:
    void buttonClicked (juce::Button*) override; // the Options button
    void menuItemChosen (int item);

    StateFiles stateFiles;
    LostServerWatch lostServerWatch;
};
} // namespace rumbard
