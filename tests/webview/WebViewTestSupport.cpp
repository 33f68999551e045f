/*
 * Helpers for the web-view tests: waiting for a condition while the message loop runs, evaluating
 * JavaScript and waiting for its answer, a desktop window that holds the browser, process checks
 * read from /proc, and a PNG screenshot of the whole screen. Every wait pumps JUCE's dispatch loop
 * in 5 ms slices, so asynchronous callbacks such as the browser's evaluation result can arrive
 * while the test waits.
 */
#include "WebViewTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <fstream>
#include <sstream>

namespace hm::test
{
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        // The condition is checked first, so one that is already true returns at once without
        // running the loop.
        while (! condition())
        {
            // The deadline is checked only between slices, so a wait can overrun it by one 5 ms
            // slice plus the time the condition takes.
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    std::optional<WebBrowserComponent::EvaluationResult> evaluate (WebBrowserComponent& browser,
                                                                   const juce::String& script, int timeoutMs)
    {
        // The result lives in shared storage, so a callback that arrives after the wait gave up
        // writes into live memory rather than into a local that has gone.
        auto outcome = std::make_shared<std::optional<WebBrowserComponent::EvaluationResult>>();
        browser.evaluateJavascript (script,
                                    [outcome] (WebBrowserComponent::EvaluationResult r) { *outcome = std::move (r); });
        waitUntil ([&] { return outcome->has_value(); }, timeoutMs);
        // An empty optional means no answer came within the timeout.
        return *outcome;
    }

    juce::String evaluateToJson (WebBrowserComponent& browser, const juce::String& script)
    {
        const auto outcome = evaluate (browser, script);

        if (! outcome.has_value())
            return "error: no answer";

        if (const auto* error = outcome->getError())
            return "error: " + error->message;

        // Serialised on one line, as the second argument asks.
        return juce::JSON::toString (*outcome->getResult(), true);
    }

    TestWindow::TestWindow (const WebBrowserComponent::Options& options, int width, int height)
    {
        view = std::make_unique<WebBrowserComponent> (options);
        addAndMakeVisible (*view);
        // The window is placed at 40,40 before it goes on the desktop, with no style flags (0).
        setBounds (40, 40, width, height);
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    TestWindow::~TestWindow()
    {
        closeBrowser();
    }

    void TestWindow::closeBrowser()
    {
        // After this the view is null, and resized checks for that.
        view.reset();
    }

    void TestWindow::resized()
    {
        if (view != nullptr)
            view->setBounds (getLocalBounds());
    }

    void TestWindow::paint (juce::Graphics& g)
    {
        // A dark fill behind the browser, seen wherever the view does not cover the window.
        g.fillAll (juce::Colour (0xff15110c));
    }

    bool processExists (int pid)
    {
        // Ids of 0 or less are answered false without reading /proc.
        if (pid <= 0)
            return false;

        // A zombie has no memory map left; count it as ended (its parent has not waited yet).
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("State:", 0) == 0)
                return line.find ('Z') == std::string::npos;

        // A process with no readable status file, because it is gone or never existed, counts as
        // not existing.
        return false;
    }

    std::vector<int> childProcessesOf (int pid)
    {
        std::vector<int> children;

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // Entries whose names are not numbers, such as "self", give 0 and are skipped.
            const auto candidate = entry.getFileName().getIntValue();

            if (candidate <= 0)
                continue;

            std::ifstream stat ("/proc/" + std::to_string (candidate) + "/stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            // The command name in parentheses may itself contain spaces or ')', so the last ')' is
            // used. For example, "42 (a b) S 7 …" leaves "S 7 …" once ") " is skipped, giving
            // state S and parent 7.
            const auto close = text.rfind (')');

            // A process that went between the listing and the read yields empty text and is
            // skipped.
            if (close == std::string::npos)
                continue;

            std::istringstream rest (text.substr (close + 2));
            std::string state;
            int parent = 0;
            rest >> state >> parent;

            if (parent == pid)
                children.push_back (candidate);
        }

        return children;
    }

    long residentKilobytes (int pid)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        // A line such as "VmRSS:   1234 kB" gives 1234, because stol skips the spaces and stops at
        // " kB". The result is 0 when there is no such line.
        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));

        return 0;
    }

    long proportionalKilobytes (int pid)
    {
        std::ifstream rollup ("/proc/" + std::to_string (pid) + "/smaps_rollup");
        std::string line;

        // Parsed the same way from the "Pss:" line of smaps_rollup, with 0 when the file or the
        // line is missing.
        while (std::getline (rollup, line))
            if (line.rfind ("Pss:", 0) == 0)
                return std::stol (line.substr (4));

        return 0;
    }

    bool saveScreenshot (const juce::File& file)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes;
        // The root window's attributes give the full size of the screen.
        XGetWindowAttributes (display, root, &attributes);

        auto* shot = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                AllPlanes, ZPixmap);
        bool saved = false;

        if (shot != nullptr)
        {
            // The image is not cleared, since every pixel is written below.
            juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto p = XGetPixel (shot, x, y);
                    // Channels are taken by fixed shifts of 16, 8 and 0, so the pixel 0x1d4f7a
                    // gives red 0x1d, green 0x4f and blue 0x7a.
                    pixels.setPixelColour (x, y,
                                           juce::Colour ((juce::uint8) ((p >> 16) & 0xff),
                                                         (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
                }

            XDestroyImage (shot);
            // The old file is deleted because FileOutputStream appends to an existing file.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;
            saved = out.openedOk() && png.writeImageToStream (image, out);
        }

        // The display is closed on both paths, and a failed XGetImage leaves the result false.
        XCloseDisplay (display);
        return saved;
    }

    juce::File outputFolder()
    {
        // JUCE resolves the executable against the current directory; the kernel knows better.
        return juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
    }
} // namespace hm::test
