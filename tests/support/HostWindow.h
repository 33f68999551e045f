#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A host's plug-in window around a hosted editor, listening for keys as a host's window does:
// every key press that reaches it is recorded, and so is every release, with whether the host's
// keyboard still counts Space as held afterwards (a host that tracks held keys asks just that).
namespace deliverables
{
struct HostWindow final : juce::DocumentWindow, juce::KeyListener
{
    explicit HostWindow (juce::Component& editor) : juce::DocumentWindow ("Host", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setContentNonOwned (&editor, true);
        addKeyListener (this);
        setTopLeftPosition (60, 40);
        setVisible (true);
    }

    ~HostWindow() override { removeKeyListener (this); }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        keys.add (key);
        return true;
    }

    bool keyStateChanged (bool isKeyDown, juce::Component*) override
    {
        if (! isKeyDown)
            releases.add ({ juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey) });
        return false;
    }

    void closeButtonPressed() override {}

    struct Release
    {
        bool spaceStillDown;
    };
    juce::Array<juce::KeyPress> keys;
    juce::Array<Release> releases;
};
} // namespace deliverables
