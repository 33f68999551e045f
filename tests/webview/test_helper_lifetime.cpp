// The helper lives exactly as long as its component; when it cannot start or dies, the
// component says so in its own area and a new component works again.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <ShowsText.h>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <iostream>

// The process environment, passed to posix_spawn so the hand-started helper sees the same
// variables as this test.
extern char** environ;

namespace hm::test
{
    namespace
    {
        // Every "hello" event the page sends adds one to the shared counter. Because the counter
        // can be shared between windows, a second window on the same counter waits for 2, not 1.
        WebBrowserComponent::Options pageOptions (const FixtureSite& site, std::shared_ptr<int> hellos)
        {
            return WebBrowserComponent::Options {}
                .withNativeIntegrationEnabled()
                .withResourceProvider (site.provider())
                .withEventListener ("fromPage",
                                    [hellos] (const juce::var& p) { *hellos += p["kind"] == juce::var ("hello"); });
        }

        // Starts from a fresh site and window and expects a hello with an empty status message.
        // Run after a failure case, it shows that a broken earlier component leaves nothing behind
        // that stops a new one.
        void expectPageWorks (const juce::String& why)
        {
            SCOPED_TRACE (why);
            FixtureSite site;
            auto hellos = std::make_shared<int> (0);
            TestWindow window (pageOptions (site, hellos));
            window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
            // On a timeout, the status message is printed with the failure.
            EXPECT_TRUE (waitUntil ([&] { return *hellos == 1; })) << window.browser().getStatusMessage();
            EXPECT_EQ (window.browser().getStatusMessage(), "");
        }
    } // namespace

    TEST (WebBrowserComponent, ClosingEndsTheHelperAndWebKitSoonAfter)
    {
        FixtureSite site;
        auto hellos = std::make_shared<int> (0);
        TestWindow window (pageOptions (site, hellos));
        window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        ASSERT_TRUE (waitUntil ([&] { return *hellos == 1; }));

        // The helper's children are read while it is still alive. Once it exits, they are no
        // longer listed under its pid.
        const auto helper = window.browser().getHelperProcessId();
        const auto webKitProcesses = childProcessesOf (helper);
        ASSERT_TRUE (processExists (helper));
        // WebKit runs at least two processes under the helper: the web process and the network
        // process.
        EXPECT_GE (webKitProcesses.size(), 2u) << "WebKit's web and network processes";

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        window.closeBrowser();
        // This measures only how long closeBrowser itself blocks, not how long the processes take
        // to end.
        const auto closedAfter = juce::Time::getMillisecondCounterHiRes() - closing;

        // The component returns at once; the helper and WebKit's processes go within half a second.
        EXPECT_LT (closedAfter, 400.0);
        // The helper must be gone within 500 ms of the call.
        EXPECT_TRUE (waitUntil ([&] { return ! processExists (helper); }, 500));

        // Checks each pid recorded before closing, and is true only when none of them still
        // exists.
        const auto allGone = [&]
        {
            for (auto pid : webKitProcesses)
                if (processExists (pid))
                    return false;
            return true;
        };
        // After a page, WebKit is given a second to commit the page's storage before it is killed.
        EXPECT_TRUE (waitUntil (allGone, 2500)) << "WebKit's processes must end after the helper";
        // Measured from the same start as closedAfter, so this figure includes the time
        // closeBrowser took.
        const auto lingered = juce::Time::getMillisecondCounterHiRes() - closing;

        // This figure is printed for information only; nothing asserts on it.
        std::cout << "[ figures  ] closing took " << juce::roundToInt (closedAfter) << " ms; WebKit's "
                  << webKitProcesses.size() << " processes were gone " << juce::roundToInt (lingered)
                  << " ms after closing" << std::endl;
    }

    TEST (WebBrowserComponent, ValueStoredJustBeforeClosingIsThereInTheNextView)
    {
        // WebKit's processes are ended soon after their helper: what the page stored must be kept
        // (the instrument's saved sounds live in local storage).
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round + 1));
            // A fresh random 64-bit value in hex for each round, so a value left in storage by an
            // earlier round or run cannot satisfy the check.
            const auto value = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            FixtureSite site;
            // One counter serves both windows of a round, which is why the second window waits for
            // 2.
            auto hellos = std::make_shared<int> (0);

            {
                TestWindow window (pageOptions (site, hellos));
                window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
                ASSERT_TRUE (waitUntil ([&] { return *hellos == 1; }));
                // The comma expression makes the script's value true once setItem has returned
                // without throwing.
                ASSERT_EQ (
                    evaluateToJson (window.browser(), "localStorage.setItem ('closing.check', '" + value + "'), true"),
                    "true");
                // The browser is closed straight after the write, before the window's destructor
                // runs at the end of this scope.
                window.closeBrowser();
            }

            // Created only after the inner scope has destroyed the first window, so it reads what
            // the closed view left in storage.
            TestWindow window (pageOptions (site, hellos));
            window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
            ASSERT_TRUE (waitUntil ([&] { return *hellos == 2; }));
            EXPECT_EQ (evaluateToJson (window.browser(), "localStorage.getItem ('closing.check')"),
                       "\"" + value + "\"");
        }
    }

    // Two passes: the first kills the helper, the second kills WebKit's web process.
    TEST (WebBrowserComponent, KilledHelperShowsStoppedAndANewComponentWorks)
    {
        // The helper itself, or WebKit's web process under it (the helper then ends too).
        for (const bool killWebProcess : { false, true })
        {
            SCOPED_TRACE (killWebProcess ? "web process killed" : "helper killed");
            {
                FixtureSite site;
                auto hellos = std::make_shared<int> (0);
                TestWindow window (pageOptions (site, hellos));
                auto& browser = window.browser();
                browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
                ASSERT_TRUE (waitUntil ([&] { return *hellos == 1; }));

                // An evaluation in flight when the view dies gets an error, not silence.
                auto outcome = std::make_shared<std::optional<WebBrowserComponent::EvaluationResult>>();
                // A promise that never settles keeps this evaluation pending when the process
                // dies. Its callback stores whatever outcome arrives in the shared optional.
                browser.evaluateJavascript ("new Promise (() => {})", [outcome] (auto r) { *outcome = std::move (r); });
                const auto helper = browser.getHelperProcessId();

                if (killWebProcess)
                {
                    // The web process is picked out by the file name of the target of
                    // /proc/<pid>/exe. SIGKILL gives it no chance to clean up.
                    for (auto child : childProcessesOf (helper))
                        if (juce::File ("/proc/" + juce::String (child) + "/exe").getLinkedTarget().getFileName()
                            == "WebKitWebProcess")
                            kill (child, SIGKILL);
                }
                else
                {
                    kill (helper, SIGKILL);
                }

                // In both passes the component must reach the stopped state and show the status
                // message, and the helper must no longer exist.
                ASSERT_TRUE (waitUntil ([&] { return browser.getState() == WebBrowserComponent::State::stopped; }));
                EXPECT_EQ (browser.getStatusMessage(), "The page view stopped.");
                EXPECT_FALSE (processExists (helper));
                EXPECT_TRUE (waitUntil ([&] { return outcome->has_value(); }));
                // The pending evaluation must have completed with an error.
                EXPECT_NE ((*outcome)->getError(), nullptr);
                EXPECT_TRUE (showsText (browser));

                // Calls on a stopped view do nothing harmful.
                browser.emitEventIfBrowserIsVisible ("toPage", 1);
                // These calls are made on the stopped view. Evaluation still answers, but with an
                // error.
                browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
                EXPECT_NE (evaluate (browser, "1")->getError(), nullptr);
            }

            // This runs after the inner scope has destroyed the stopped component.
            expectPageWorks ("after a killed view");
        }
    }

    TEST (WebBrowserComponent, HelperThatHangsIsEndedWhenTheComponentCloses)
    {
        // A program that never answers: the component waits for its window, then gives up on close.
        const auto hanging = outputFolder().getChildFile ("hanging-helper");
        // A helper that only sleeps: it never shows a window and never reads its socket.
        hanging.replaceWithText ("#!/bin/sh\nexec sleep 60\n", false, false, "\n");
        hanging.setExecutePermission (true);

        FixtureSite site;
        auto window =
            std::make_unique<TestWindow> (pageOptions (site, std::make_shared<int> (0)).withHelperExecutable (hanging));
        // After 300 ms of the message loop, the component is still starting and shows no failure
        // message.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (window->browser().getState(), WebBrowserComponent::State::starting);
        EXPECT_EQ (window->browser().getStatusMessage(), "");

        // The helper's pid is already known while the component is starting, before any goToURL.
        const auto pid = window->browser().getHelperProcessId();
        ASSERT_TRUE (processExists (pid));

        const auto closing = juce::Time::getMillisecondCounterHiRes();
        // Destroying the window destroys the component. Timing it checks that the destructor does
        // not wait for the helper.
        window.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - closing;
        EXPECT_LT (took, 400.0) << "closing does not wait for it";
        EXPECT_TRUE (waitUntil ([&] { return ! processExists (pid); }, 500));
        const auto ended = juce::Time::getMillisecondCounterHiRes() - closing;
        std::cout << "[ figures  ] closing took " << juce::roundToInt (took)
                  << " ms; a helper that ignores its socket was ended " << juce::roundToInt (ended)
                  << " ms after closing" << std::endl;

        // Nor may one that stops reading make the host's memory grow without end.
        TestWindow stuck (pageOptions (site, std::make_shared<int> (0)).withHelperExecutable (hanging));
        const auto stuckPid = stuck.browser().getHelperProcessId();
        // 8 << 20 is 8,388,608 characters, so the ten evaluations below send about 80 MiB to a
        // helper that never reads.
        const auto bigScript = juce::String::repeatedString ("x", 8 << 20);

        for (int i = 0; i < 10; ++i)
            stuck.browser().evaluateJavascript (bigScript);

        // The component must go to failedToStart within 5 s and end the helper, rather than keep
        // buffering script it cannot send.
        EXPECT_TRUE (
            waitUntil ([&] { return stuck.browser().getState() == WebBrowserComponent::State::failedToStart; }, 5000));
        EXPECT_FALSE (processExists (stuckPid));
    }

    TEST (WebBrowserComponent, HelperThatCannotStartShowsCouldNotBeShown)
    {
        // name labels the trace, display is a DISPLAY value to set or null to keep the current
        // one, and why is text the failure detail must contain.
        struct Case
        {
            const char* name;
            juce::File helper;
            const char* display;
            const char* why;
        };
        const auto beside = outputFolder().getChildFile ("rumbard-webview-helper");
        const auto notAProgram = outputFolder().getChildFile ("not-a-program");
        notAProgram.replaceWithText ("plain text\n");
        notAProgram.setExecutePermission (true);

        const Case cases[] = {
            { "missing helper program", juce::File ("/nonexistent/rumbard-webview-helper"), nullptr,
              "could not be started" },
            { "helper that is not a program", notAProgram, nullptr, "" },
            { "no X server for the helper", beside, ":4242",
              "before it showed its window: it exited with code 3 (no display" },
        };

        // The test's own DISPLAY, kept so it can be put back after each case.
        const juce::String display (std::getenv ("DISPLAY"));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);

            // The helper inherits the environment: a display that does not exist reaches only it.
            if (c.display != nullptr)
                setenv ("DISPLAY", c.display, 1);

            FixtureSite site;
            auto hellos = std::make_shared<int> (0);
            TestWindow window (pageOptions (site, hellos).withHelperExecutable (c.helper));
            // Put back right after construction. The helper is launched while the window is being
            // built, so only the helper sees the display that does not exist.
            setenv ("DISPLAY", display.toRawUTF8(), 1);

            auto& browser = window.browser();
            browser.goToURL (WebBrowserComponent::getResourceProviderRoot());
            // Each case must end in failedToStart with the same status message. The helper pid
            // must read 0, evaluation must give an error, and the page must never send a hello.
            EXPECT_TRUE (waitUntil ([&] { return browser.getState() == WebBrowserComponent::State::failedToStart; }));
            EXPECT_EQ (browser.getStatusMessage(), "The page could not be shown.");
            EXPECT_TRUE (browser.getFailureDetail().contains (c.why)) << browser.getFailureDetail();
            EXPECT_EQ (browser.getHelperProcessId(), 0);
            EXPECT_TRUE (showsText (browser));
            EXPECT_NE (evaluate (browser, "1")->getError(), nullptr);
            EXPECT_EQ (*hellos, 0);
        }

        // A working component after three helpers that could not start.
        expectPageWorks ("after helpers that could not start");
    }

    TEST (WebBrowserComponent, StartingHelperIsGivenUpOnlyWhenItDoesNothing)
    {
        // A machine loaded by a host opening a project can hold a helper's start up for longer than
        // any fixed wait: one that keeps working shows its page however long it takes, one that
        // does nothing is given up after a while.
        const auto beside = outputFolder().getChildFile ("rumbard-webview-helper");
        // Spins in a busy loop for 25 seconds by the clock, then execs the real helper with the
        // same arguments. The idle helper below only sleeps, and the test sets the two against
        // each other.
        const auto slow = outputFolder().getChildFile ("slow-helper");
        slow.replaceWithText (
            "#!/bin/sh\nend=$(( $(date +%s) + 25 ))\nwhile [ $(date +%s) -lt $end ]; do :; done\nexec '"
                + beside.getFullPathName() + "' \"$@\"\n",
            false, false, "\n");
        slow.setExecutePermission (true);
        const auto idle = outputFolder().getChildFile ("idle-helper");
        idle.replaceWithText ("#!/bin/sh\nexec sleep 60\n", false, false, "\n");
        idle.setExecutePermission (true);

        FixtureSite site;
        auto hellos = std::make_shared<int> (0);
        // Both windows are built, and both helpers launched, before the start time is taken.
        TestWindow working (pageOptions (site, hellos).withHelperExecutable (slow), 400, 300);
        TestWindow doingNothing (pageOptions (site, std::make_shared<int> (0)).withHelperExecutable (idle), 400, 300);
        working.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
        const auto start = juce::Time::getMillisecondCounterHiRes();

        EXPECT_TRUE (waitUntil (
            [&] { return doingNothing.browser().getState() == WebBrowserComponent::State::failedToStart; }, 30000));
        const auto gaveUpAfter = juce::Time::getMillisecondCounterHiRes() - start;
        // The idle helper must not be given up before 9 seconds have passed, and its failure
        // detail must say that it did nothing.
        EXPECT_GE (gaveUpAfter, 9000.0);
        EXPECT_TRUE (doingNothing.browser().getFailureDetail().contains ("did nothing"))
            << doingNothing.browser().getFailureDetail();

        // The slow helper may take up to 90 s to show its page. Its hello must come no sooner than
        // its busy loop allows, and with no status message.
        EXPECT_TRUE (waitUntil ([&] { return *hellos == 1; }, 90000))
            << working.browser().getStatusMessage() << " " << working.browser().getFailureDetail();
        // The script counts whole seconds, so its 25 may be a little over 24.
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 24000.0);
        EXPECT_EQ (working.browser().getStatusMessage(), "");
        std::cout << "[ figures  ] an idle helper was given up after " << juce::roundToInt (gaveUpAfter) << " ms"
                  << std::endl;
    }

    TEST (WebBrowserComponent, HelperRefusesToRunWithoutItsPrivateSocket)
    {
        // Started by hand with descriptor 3 on something that is not its socket, it takes nothing.
        const auto path = outputFolder().getChildFile ("rumbard-webview-helper").getFullPathName().toStdString();
        // This test process's pid is given as the parent.
        const auto parent = std::to_string (getpid());
        char* argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> ("--parent"),
                         const_cast<char*> (parent.c_str()), nullptr };

        // Opened close-on-exec. The dup2 onto descriptor 3 in the child makes a copy without that
        // flag, so the helper sees /dev/null as descriptor 3 and keeps nothing else.
        const auto nullDevice = open ("/dev/null", O_RDWR | O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, nullDevice, 3);

        pid_t child = 0;
        ASSERT_EQ (posix_spawn (&child, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy (&actions);
        // The test's own copy of the descriptor is not needed once the child has been spawned.
        close (nullDevice);

        int status = 0;
        // Blocks until the helper exits. It must exit normally, with code 2.
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 2);
    }
} // namespace hm::test
