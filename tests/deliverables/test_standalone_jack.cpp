// The standalone application on JACK, as a Linux musician runs it: a JACK server of the test's own
// (the dummy back end) at another rate and period than the stored settings ask for. The program
// becomes a client of the server with the output ports JUCE names, its strokes reach a client of
// the test at the server's period, and when the server goes away the program runs on and still quits
// cleanly, saving its state.
#include "JackServer.h"
#include "StandaloneWindow.h"
#include "TestSupport.h"

#include <PageLayout.h>
#include <StandaloneApp.h>
#include <XScreen.h>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace deliverables;

namespace
{
constexpr int serverRate = 44100, serverPeriod = 128; // the settings ask for 48000 Hz and 512 frames
const juce::StringArray appPorts { "Rumbard Drums:out_1", "Rumbard Drums:out_2" };

juce::StringArray portsOfTheProgram (const JackReader& reader)
{
    juce::StringArray ports;
    for (const auto& p : reader.portNames())
        if (p.startsWith ("Rumbard Drums:"))
            ports.add (p);
    return ports;
}
} // namespace

TEST (StandaloneJack, PlaysIntoTheServerAtItsPeriodAndOutlivesIt)
{
    JackServer server ("rumbard-test-" + juce::String (getpid()), serverRate, serverPeriod);
    ASSERT_TRUE (server.isRunning()) << "jackd did not start";

    StandaloneApp app ("rumbard-standalone-jack");
    app.writeSettings (std::nullopt, { "JACK", "system" });
    app.setEnvironment ("JACK_DEFAULT_SERVER", server.name);
    XScreen screen;
    std::optional<XScreen::Found> view;
    ASSERT_TRUE (startAndWaitForPage (app, screen, view, "on JACK"));

    JackReader reader (server);
    ASSERT_TRUE (reader.isOpen());
    ASSERT_TRUE (waitUntil ([&] { return portsOfTheProgram (reader).size() >= 2; }, 30000, 100))
        << "the program has no ports on the server\n"
        << reader.portNames().joinIntoString ("\n") << app.log();
    EXPECT_EQ (portsOfTheProgram (reader), appPorts);
    ASSERT_TRUE (reader.connectFrom (appPorts[0], appPorts[1]));

    // Silence, then the Hit pad's stroke in the blocks the server hands out.
    ASSERT_TRUE (waitUntil ([&] { return reader.blockCount() > 50; }, 20000));
    const int before = reader.blockCount();
    screen.click (view->screenBounds.getPosition() + page::padCentre (page::hit));
    const auto heard = [&]
    {
        const auto blocks = reader.blocks();
        for (int i = before; i < (int) blocks.size(); ++i)
            if (blocks[(size_t) i].peak > 0.01f)
                return i;
        return -1;
    };
    ASSERT_TRUE (waitUntil ([&] { return heard() >= 0; }, 20000, 50)) << "the stroke never reached the ports";
    const auto blocks = reader.blocks();
    for (const auto& b : blocks)
        ASSERT_EQ (b.frames, serverPeriod);
    float peakBefore = 0.0f;
    for (int i = 0; i < before; ++i)
        peakBefore = std::max (peakBefore, blocks[(size_t) i].peak);
    EXPECT_LT (peakBefore, 0.001f) << "sound before the stroke";
    reportFigure ("standalone on JACK: pad click to the stroke at the ports", (heard() - before) * serverPeriod,
                  "samples");

    // The server goes away under the playing program: it runs on, and the page still answers.
    server.kill();
    waitUntil ([] { return false; }, 3000);
    ASSERT_TRUE (app.isRunning()) << app.log();
    screen.click (view->screenBounds.getPosition() + page::warDrumPreset());
    EXPECT_TRUE (waitUntil ([&] { return page::warDrumPresetSelected (screen.grab (view->screenBounds)); }, 30000, 100))
        << "the page stopped answering after the server went away";

    // A server under the same name again; the program ends as on a session's logout.
    ASSERT_TRUE (server.restart());
    waitUntil ([] { return false; }, 1000);
    ::kill (app.processId(), SIGINT);
    const auto status = app.waitForExit (60000);
    ASSERT_TRUE (status.has_value()) << "the program did not quit\n" << app.log();
    EXPECT_EQ (*status, 0) << app.log();
    EXPECT_TRUE (app.savedStateBlob().has_value());
}
