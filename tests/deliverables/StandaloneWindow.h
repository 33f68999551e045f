#pragma once

#include <StandaloneApp.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <optional>

// The standalone application's window as a user reaches it on the virtual display (which runs no
// window manager): the page inside it, and JUCE's own title bar above the page with its Options
// button and menu.
namespace deliverables
{
// Starts the program and waits (bounded) for its page to show its pads (the page has run Start),
// then gives its window the keyboard focus; view is the page's window. A page never shown leaves
// screenshots named for the label among the artifacts.
::testing::AssertionResult startAndWaitForPage (StandaloneApp& app, const XScreen& screen,
                                                std::optional<XScreen::Found>& view, const char* label);

enum class OptionsItem
{
    audioSettings,
    saveState,
    loadState,
    resetState
};

// Opens the Options menu and clicks the item.
void chooseFromOptionsMenu (const XScreen& screen, const XScreen::Found& view, OptionsItem item);
} // namespace deliverables
