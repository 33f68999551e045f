// What the standalone application costs while its window is open: started under a virtual
// display (1920x1200, a xvfb-run of its own when there is no display), its page shown, the
// processor time of the program, its web-view helper and WebKit's processes read from /proc over
// 20 s left alone, and over 20 s of a roll held on the K key with the picture moving. Prints each
// process's share of one core and the sum. With --before PROGRAM another build (the one before a
// change, say) is measured first in the same run, and the two are compared.
//   idle_bench [--before PROGRAM] [--program PROGRAM] [--seconds N] [--threads]
// (--threads prints each thread's share as well.)
#include "ProcessCpu.h"

#include <FifoCapture.h>
#include <PageLayout.h>
#include <StandaloneApp.h>
#include <XScreen.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
using Shares = std::map<std::string, double>;

// One stretch of a run: each process's share, the load average as it began and the loudest
// sample heard.
struct Phase
{
    Shares shares;
    double load = 0;
    float peak = 0;
};

struct Measured
{
    juce::String label;
    Phase idle, roll;
    bool shown = false;
};

// One run of the program with its own home, playing into a pipe read at the pace of the device
// its settings ask for; ended as Ctrl+C ends it.
struct Run
{
    explicit Run (const juce::File& program)
    {
        const auto fifo = app.home().getChildFile ("audio.fifo");
        audio = std::make_unique<deliverables::FifoCapture> (fifo, deliverables::StandaloneApp::blockFrames,
                                                             deliverables::StandaloneApp::sampleRate);
        app.home().getChildFile (".asoundrc").replaceWithText (deliverables::FifoCapture::alsaConfig (fifo));
        app.writeSettings (std::nullopt);
        // Every XDG variable stays out, the runtime and session ones too.
        app.start (program, { "XDG_", "ALSA_CONFIG_PATH=" });
    }

    ~Run()
    {
        app.end (SIGINT, 15000);
        // WebKit's processes outlive the program by a second or so; their files go with the home.
        juce::Thread::sleep (2000);
        audio.reset();
    }

    deliverables::StandaloneApp app { "rumbard-idle" };
    std::unique_ptr<deliverables::FifoCapture> audio;
};

int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

double loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue();
}

double total (const Shares& s)
{
    double sum = 0;
    for (const auto& [name, share] : s)
        sum += share;
    return sum;
}

bool byThread = false; // --threads: each thread of the processes, as well

// The shares over the coming seconds, by process; by thread too when asked, printed at once.
Shares over (pid_t pid, int seconds)
{
    const auto before = idle::timesOfTree (pid);
    const auto threadsBefore = byThread ? idle::threadTimesOfTree (pid) : idle::ProcessTimes {};
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (seconds * 1000);
    const auto after = idle::timesOfTree (pid);
    const auto threadsAfter = byThread ? idle::threadTimesOfTree (pid) : idle::ProcessTimes {};
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    for (const auto& [name, share] : idle::sharesByName (threadsBefore, threadsAfter, elapsed))
        if (share >= 0.1)
            std::printf ("    %-40s %6.1f\n", name.c_str(), share);
    std::fflush (stdout);
    return idle::sharesByName (before, after, elapsed);
}

// A stretch of the given seconds; what was heard before it does not count towards its peak.
Phase phase (const char* name, Run& run, int seconds)
{
    Phase p;
    run.audio->takePeak();
    p.load = loadAverage();
    std::printf ("  %s\n", name);
    p.shares = over (run.app.processId(), seconds);
    p.peak = run.audio->takePeak();
    return p;
}

void waitMs (const std::function<bool()>& done, int timeoutMs)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
         ! done() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (100);
}

Measured measure (const juce::String& label, const juce::File& program, int seconds)
{
    Measured m { label };
    std::printf ("%s: %s\n", label.toRawUTF8(), program.getFullPathName().toRawUTF8());
    std::fflush (stdout);
    Run run (program);
    deliverables::XScreen screen;
    std::optional<deliverables::XScreen::Found> view;
    waitMs (
        [&]
        {
            view = screen.findWindowOfSize (deliverables::page::width, deliverables::page::height);
            return ! run.app.isRunning() || (view && deliverables::page::padsShown (screen.grab (view->screenBounds)));
        },
        180000);
    if (! run.app.isRunning() || ! view || ! deliverables::page::padsShown (screen.grab (view->screenBounds)))
    {
        std::printf ("  the page was never shown\n%s\n", run.app.log().toRawUTF8());
        return m;
    }
    m.shown = true;

    // The load's timers and first snapshot have run by now; nothing is touched from here on.
    juce::Thread::sleep (3000);
    m.idle = phase ("idle", run, seconds);

    // The first click into the embedded page leaves the keyboard outside it, the second brings it
    // in. Both land on the stage's title row, above the drum, where a click plays nothing.
    const auto at = [&] (int x, int y) { return view->screenBounds.getPosition() + juce::Point<int> (x, y); };
    screen.focus (screen.topLevelOf (view->window));
    screen.click (at (600, 70));
    juce::Thread::sleep (300);
    screen.click (at (600, 70));
    juce::Thread::sleep (300);
    screen.keyDown ("k");
    juce::Thread::sleep (1000);
    m.roll = phase ("roll", run, seconds);
    screen.keyUp ("k");
    return m;
}

void printTable (const std::vector<Measured>& runs)
{
    std::vector<std::string> names;
    for (const auto& r : runs)
        for (const auto* s : { &r.idle.shares, &r.roll.shares })
            for (const auto& [name, share] : *s)
                if (std::find (names.begin(), names.end(), name) == names.end())
                    names.push_back (name);

    const auto cell = [] (const Shares& s, const std::string& name)
    {
        const auto it = s.find (name);
        return it == s.end() ? 0.0 : it->second;
    };
    std::printf ("\n%% of one core          ");
    for (const auto& r : runs)
        std::printf ("%13s idle %13s roll", r.label.toRawUTF8(), r.label.toRawUTF8());
    std::printf ("\n");
    for (const auto& name : names)
    {
        std::printf ("%-22s", name.c_str());
        for (const auto& r : runs)
            std::printf ("%18.1f %18.1f", cell (r.idle.shares, name), cell (r.roll.shares, name));
        std::printf ("\n");
    }
    std::printf ("%-22s", "total");
    for (const auto& r : runs)
        std::printf ("%18.1f %18.1f", total (r.idle.shares), total (r.roll.shares));
    std::printf ("\n%-22s", "load average (1 min)");
    for (const auto& r : runs)
        std::printf ("%18.2f %18.2f", r.idle.load, r.roll.load);
    std::printf ("\n%-22s", "peak heard");
    for (const auto& r : runs)
        std::printf ("%18.3f %18.3f", r.idle.peak, r.roll.peak);
    std::printf ("\n");

    for (const auto& r : runs)
        if (r.shown && r.roll.peak < 0.01f)
            std::printf ("%s: the roll was not heard; its figures are not those of a playing drum\n",
                         r.label.toRawUTF8());
    if (runs.size() == 2 && total (runs[0].idle.shares) > 0 && total (runs[0].roll.shares) > 0)
        std::printf ("\n%s / %s: idle %.3f, roll %.3f\n", runs[1].label.toRawUTF8(), runs[0].label.toRawUTF8(),
                     total (runs[1].idle.shares) / total (runs[0].idle.shares),
                     total (runs[1].roll.shares) / total (runs[0].roll.shares));
}
} // namespace

int main (int argc, char** argv)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::vector<char*> args { (char*) "xvfb-run", (char*) "-a", (char*) "-s", (char*) "-screen 0 1920x1200x24" };
        args.insert (args.end(), argv, argv + argc);
        args.push_back (nullptr);
        execvp ("xvfb-run", args.data());
        std::perror ("xvfb-run");
        return 1;
    }
    XSetErrorHandler (ignoreXErrors);

    juce::File program (RUMBARD_STANDALONE_APP), before;
    int seconds = 20;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]), value (i + 1 < argc ? argv[i + 1] : "");
        if (option == "--threads")
        {
            byThread = true;
            continue;
        }
        ++i;
        if (option == "--before")
            before = juce::File (value);
        else if (option == "--program")
            program = juce::File (value);
        else if (option == "--seconds")
            seconds = juce::jmax (1, value.getIntValue());
    }

    std::vector<Measured> runs;
    if (before != juce::File())
        runs.push_back (measure ("before", before, seconds));
    runs.push_back (measure (before != juce::File() ? "after" : "now", program, seconds));
    printTable (runs);
    for (const auto& r : runs)
        if (! r.shown)
            return 1;
    return 0;
}
