/*
 * Builds the window's Options menu and sends the chosen item to the holder's settings dialog, to
 * the state files or to the base window's reset. The window owns a StateFiles and a
 * LostServerWatch, both made from the plug-in holder that the base class creates, so they can only
 * be built after it. A menu choice arrives later, on its own, and reaches the window only if the
 * window still exists.
 */
#include "StandaloneWindow.h"

namespace rumbard
{
namespace
{
// The ids start at 1 because showMenuAsync reports 0 when the menu is dismissed without a choice,
// and the default case ignores that 0.
enum MenuItem
{
    audioSettings = 1,
    saveState,
    loadState,
    resetState
};
} // namespace

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (
        title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings, false),
      stateFiles (*pluginHolder),
      lostServerWatch (pluginHolder->deviceManager)
{}

void StandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu m;
    m.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    m.addSeparator();
    m.addItem (saveState, TRANS ("Save current state..."));
    m.addItem (loadState, TRANS ("Load a saved state..."));
    m.addSeparator();
    m.addItem (resetState, TRANS ("Reset to default state"));

    // The SafePointer becomes null if the window is deleted while the menu is open, so the
    // callback then does nothing.
    juce::Component::SafePointer<StandaloneWindow> window (this);
    m.showMenuAsync (juce::PopupMenu::Options(),
                     [window] (int item)
                     {
                         if (window != nullptr)
                             window->menuItemChosen (item);
                     });
}

void StandaloneWindow::menuItemChosen (int item)
{
    switch (item)
    {
        case audioSettings:
            pluginHolder->showAudioSettingsDialog();
            break;
        case saveState:
            stateFiles.askToSave();
            break;
        case loadState:
            stateFiles.askToLoad();
            break;
        case resetState:
            resetToDefaultState();
            break;
        default:
            break;
    }
}
} // namespace rumbard
