#pragma once

// The standalone application ends on SIGINT (Ctrl+C) and SIGTERM (kill, a session's logout) the
// way it ends on its window's close button: JUCE's standalone application saves the plug-in's
// state, then quits with exit status 0. Without this SIGTERM kills the program outright and
// JUCE's own SIGINT handler quits without saving. Call on the message thread once the
// application's message manager exists; later calls do nothing.
namespace rumbard
{
void quitCleanlyOnSignals();
} // namespace rumbard
