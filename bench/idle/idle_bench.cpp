// What the standalone application costs while its window is open and while it is hidden: started
// under a virtual display (1920x1200, a xvfb-run of its own when there is no display), its page
// shown, the processor time of the program, its web-view helper and WebKit's processes read from
// /proc over 20 s left alone and over 20 s of a roll, first with the window shown, then with its
// top-level window unmapped (as a host hides its plug-in's window or a window manager minimises
// one) and again once it is mapped back. The roll is started and released by the page, told so
// through WebKit's remote inspector, as a message to the plug-in's engine: a key held on the page
// would be let go as the window goes. Prints each process's share of one core and the sum. With
// --before PROGRAM another build (the one before a change, say) is measured first in the same run,
// and the two are compared.
//   idle_bench [--before PROGRAM] [--program PROGRAM] [--seconds N] [--threads]
// (--threads prints each thread's share as well.)
#include "ProcessCpu.h"

#include <FifoCapture.h>
#include <PageInspector.h>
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

// One stretch of a run: each process's share, the load average as it began, the loudest sample
// heard and what the page said of its document's visibility just before.
struct Phase
{
    Shares shares;
    double load = 0;
    float peak = 0;
    juce::String visibility;
};

// The stretches of a run, in the order they are measured.
enum Stretch
{
    shownIdle,
    shownRoll,
    hiddenIdle,
    hiddenRoll,
    againIdle,
    againRoll,
    stretches
};

constexpr const char* stretchNames[stretches] = { "shown idle",  "shown roll",       "hidden idle",
                                                  "hidden roll", "shown again idle", "shown again roll" };

bool isRoll (int stretch)
{
    return stretch % 2 == 1;
}

struct Measured
{
    juce::String label;
    std::string program; // the program's own process, by name
    Phase phases[stretches];
    bool shown = false, shownAgain = false;
    bool pageLost = false;   // the inspector did not reach the page once or more
    int unmappedInside = -1; // windows between the page's and the top-level unmapped while hidden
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
        // Every XDG variable stays out, the runtime and session ones too; the inspector's address
        // goes in with the rest.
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

// The program's top-level window on a connection of the bench's own, the one a host or a window
// manager would use: unmapped and mapped again.
class TopLevel
{
public:
    explicit TopLevel (unsigned long w) : window ((Window) w) {}
    ~TopLevel()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void setMapped (bool mapped)
    {
        if (display == nullptr)
            return;
        if (mapped)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);
        XSync (display, False);
    }

    // How many of the windows from the given one up to this one, leaving this one out, are
    // unmapped themselves (not only unviewable under it): the program's own doing.
    int unmappedBelow (unsigned long inner) const
    {
        int count = 0;
        for (auto w = (Window) inner; display != nullptr && w != 0 && w != window;)
        {
            XWindowAttributes a;
            if (XGetWindowAttributes (display, w, &a) == 0)
                return -1; // gone
            count += a.map_state == IsUnmapped ? 1 : 0;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree (display, w, &root, &parent, &children, &n) == 0)
                return -1;
            if (children != nullptr)
                XFree (children);
            w = parent == root ? 0 : parent;
        }
        return count;
    }

private:
    Display* display = XOpenDisplay (nullptr);
    Window window;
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

double cell (const Shares& s, const std::string& name)
{
    const auto it = s.find (name);
    return it == s.end() ? 0.0 : it->second;
}

// Everything below the program: its web-view helper and WebKit's processes.
double belowProgram (const Measured& m, int stretch)
{
    const auto& s = m.phases[stretch].shares;
    return total (s) - cell (s, m.program);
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
    std::fflush (stdout);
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

// Runs in the page and gives its document's visibility then, unquoted, or "?" when the page
// could not be reached. With an engine message, the page sends it to the plug-in first, as it
// sends its own.
juce::String inPage (Measured& m, deliverables::PageInspector& page, const juce::String& engineMessage = {})
{
    const auto send = engineMessage.isEmpty()
        ? juce::String()
        : "window.__JUCE__.backend.emitEvent('toPlugin', {type: 'engine', m: " + engineMessage + "}); ";
    const auto value = page.evaluate ("(() => { " + send + "return document.visibilityState; })()");
    if (value.isEmpty())
    {
        std::printf ("    the page was not reached: %s\n", page.lastError().toRawUTF8());
        m.pageLost = true;
        return "?";
    }
    return value.unquoted();
}

// An idle stretch and a roll stretch. The inspector's connection is given a second to go quiet
// before each, the roll one more to get going.
void idleThenRoll (Measured& m, int first, Run& run, deliverables::PageInspector& page, int seconds)
{
    const auto visibility = inPage (m, page);
    juce::Thread::sleep (1000);
    m.phases[first] = phase (stretchNames[first], run, seconds);
    m.phases[first].visibility = visibility;

    const auto rolling = inPage (m, page, "{type: 'trigger', kind: 'roll', vel: 0.8}");
    juce::Thread::sleep (2000);
    m.phases[first + 1] = phase (stretchNames[first + 1], run, seconds);
    m.phases[first + 1].visibility = rolling;
    inPage (m, page, "{type: 'release', kind: 'roll'}");
}

Measured measure (const juce::String& label, const juce::File& program, int seconds)
{
    Measured m { label };
    std::printf ("%s: %s\n", label.toRawUTF8(), program.getFullPathName().toRawUTF8());
    std::fflush (stdout);
    // Made first, so that the program's helper serves WebKit's inspector.
    deliverables::PageInspector page;
    Run run (program);
    deliverables::XScreen screen;
    std::optional<deliverables::XScreen::Found> view;
    const auto padsShown = [&]
    {
        view = screen.findWindowOfSize (deliverables::page::width, deliverables::page::height);
        return view && deliverables::page::padsShown (screen.grab (view->screenBounds));
    };
    waitMs ([&] { return ! run.app.isRunning() || padsShown(); }, 180000);
    if (! run.app.isRunning() || ! padsShown())
    {
        std::printf ("  the page was never shown\n%s\n", run.app.log().toRawUTF8());
        return m;
    }
    m.shown = true;
    if (const auto self = idle::timesOfTree (run.app.processId()); self.count (run.app.processId()) != 0)
        m.program = self.at (run.app.processId()).name;

    // The load's timers and first snapshot have run by now; from here on only the window is
    // touched, and the page through the inspector.
    juce::Thread::sleep (3000);
    idleThenRoll (m, shownIdle, run, page, seconds);

    TopLevel window (screen.topLevelOf (view->window));
    window.setMapped (false);
    juce::Thread::sleep (3000);
    m.unmappedInside = window.unmappedBelow (view->window);
    idleThenRoll (m, hiddenIdle, run, page, seconds);

    // The page goes on drawing for some ten seconds after a roll is let go. That passes while the
    // window is still hidden, so that the idle stretch shown again starts, as the first one does,
    // from a page at rest.
    juce::Thread::sleep (12000);
    window.setMapped (true);
    waitMs ([&] { return ! run.app.isRunning() || padsShown(); }, 30000);
    m.shownAgain = run.app.isRunning() && padsShown();
    if (! m.shownAgain)
        std::printf ("  the pads did not show again\n");
    juce::Thread::sleep (3000);
    idleThenRoll (m, againIdle, run, page, seconds);
    if (m.pageLost || ! m.shownAgain)
        std::printf ("  the program's output:\n%s\n", run.app.log().toRawUTF8());
    return m;
}

void printTable (const std::vector<Measured>& runs)
{
    std::vector<std::string> names;
    for (const auto& r : runs)
        for (const auto& p : r.phases)
            for (const auto& [name, share] : p.shares)
                if (std::find (names.begin(), names.end(), name) == names.end())
                    names.push_back (name);

    constexpr const char* heads[stretches][2] = { { "shown", "idle" },  { "shown", "roll" }, { "hidden", "idle" },
                                                  { "hidden", "roll" }, { "again", "idle" }, { "again", "roll" } };
    std::printf ("\n%-24s", "% of one core");
    for (const auto& r : runs)
        std::printf (" %-71s", ("-- " + r.label + " ").paddedRight ('-', 71).toRawUTF8());
    for (int line = 0; line < 2; ++line)
    {
        std::printf ("\n%-24s", "");
        for (size_t r = 0; r < runs.size(); ++r)
            for (const auto& head : heads)
                std::printf (" %11s", head[line]);
    }
    std::printf ("\n");
    const auto row = [&] (const char* title, const char* format, const std::function<double (const Measured&, int)>& f)
    {
        std::printf ("%-24s", title);
        for (const auto& r : runs)
            for (int s = 0; s < stretches; ++s)
                std::printf (format, f (r, s));
        std::printf ("\n");
    };
    for (const auto& name : names)
        row (name.c_str(), " %11.1f", [&] (const Measured& r, int s) { return cell (r.phases[s].shares, name); });
    row ("total", " %11.1f", [] (const Measured& r, int s) { return total (r.phases[s].shares); });
    row ("helper + WebKit", " %11.1f", belowProgram);
    row ("load average (1 min)", " %11.2f", [] (const Measured& r, int s) { return r.phases[s].load; });
    row ("peak heard", " %11.3f", [] (const Measured& r, int s) { return (double) r.phases[s].peak; });
    std::printf ("%-24s", "page's document");
    for (const auto& r : runs)
        for (const auto& p : r.phases)
            std::printf (" %11s", p.visibility.toRawUTF8());
    std::printf ("\n");

    for (const auto& r : runs)
    {
        if (! r.shown)
            continue;
        std::printf ("\n%s:\n", r.label.toRawUTF8());
        for (int s = 0; s < stretches; ++s)
            if (isRoll (s) && r.phases[s].peak < 0.01f)
                std::printf ("  %s: the roll was not heard; its figures are not those of a playing drum\n",
                             stretchNames[s]);
        if (r.phases[hiddenIdle].visibility == "visible" || r.phases[hiddenRoll].visibility == "visible")
            std::printf ("  hidden, the page's document was still visible: this build does not hide it\n");
        std::printf ("  windows between the page's and the top-level unmapped while hidden: %d\n", r.unmappedInside);
        const auto ratio = [] (double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf ("  helper + WebKit, hidden roll / shown idle: %.1f / %.1f = %.3f\n", belowProgram (r, hiddenRoll),
                     belowProgram (r, shownIdle), ratio (belowProgram (r, hiddenRoll), belowProgram (r, shownIdle)));
        const auto own = [&] (int s) { return cell (r.phases[s].shares, r.program); };
        std::printf ("  the program's own share, hidden / shown: idle %.1f / %.1f = %.3f, roll %.1f / %.1f = %.3f\n",
                     own (hiddenIdle), own (shownIdle), ratio (own (hiddenIdle), own (shownIdle)), own (hiddenRoll),
                     own (shownRoll), ratio (own (hiddenRoll), own (shownRoll)));
    }

    if (runs.size() == 2 && runs[0].shown && runs[1].shown)
    {
        std::printf ("\n%s / %s, in total:", runs[1].label.toRawUTF8(), runs[0].label.toRawUTF8());
        for (int s = 0; s < stretches; ++s)
        {
            const auto was = total (runs[0].phases[s].shares);
            std::printf ("%s %s %.3f", s == 0 ? "" : ",", stretchNames[s],
                         was > 0 ? total (runs[1].phases[s].shares) / was : 0.0);
        }
        std::printf ("\n");
    }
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
