// The X error trap as a host meets it: the errors of requests made inside it never reach the
// host's handler, every other error does, and the handler in place afterwards is the one that was
// in place before, or the one the host installed meanwhile.
#include "XErrorTrap.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <vector>

namespace hm::test
{
    namespace
    {
        // The host's handler: the errors it was given.
        std::vector<unsigned long> hostSaw;
        int hostHandler (Display*, XErrorEvent* e)
        {
            hostSaw.push_back (e->serial);
            return 0;
        }
        int laterHostHandler (Display* d, XErrorEvent* e)
        {
            return hostHandler (d, e);
        }

        XErrorHandler installedHandler()
        {
            const auto h = XSetErrorHandler (nullptr);
            XSetErrorHandler (h);
            return h;
        }

        // A window id that names nothing: any request with it fails with BadWindow.
        constexpr ::Window gone = 0x3ffffff;

        struct HostScope
        {
            Display* display = XOpenDisplay (nullptr);
            Display* other = XOpenDisplay (nullptr);
            XErrorHandler before = XSetErrorHandler (hostHandler);

            HostScope() { hostSaw.clear(); }
            ~HostScope()
            {
                XSetErrorHandler (before);
                XCloseDisplay (other);
                XCloseDisplay (display);
            }
        };
    } // namespace

    TEST (XErrorTrap, KeepsItsOwnErrorsFromTheHostAndPassesOnEveryOther)
    {
        HostScope host;
        ASSERT_NE (host.display, nullptr);

        {
            web::XErrorTrap trap (host.display);
            XMapWindow (host.display, gone);
            EXPECT_TRUE (trap.sync()) << "the trap saw its request fail";

            // Another connection's error while the trap is open is not the trap's.
            XMapWindow (host.other, gone);
            XSync (host.other, False);
            EXPECT_EQ (hostSaw.size(), 1u);

            {
                web::XErrorTrap inner (host.display);
                XUnmapWindow (host.display, gone);
                EXPECT_TRUE (inner.sync());
            }
        }
        EXPECT_EQ (hostSaw.size(), 1u) << "only the other connection's error reached the host";
        EXPECT_EQ (installedHandler(), hostHandler);

        // A request made before the trap opened is not the trap's, even when its error comes in
        // while the trap is open.
        XMapWindow (host.display, gone);
        const auto early = NextRequest (host.display) - 1;
        {
            web::XErrorTrap trap (host.display);
            EXPECT_FALSE (trap.sync());
        }
        ASSERT_EQ (hostSaw.size(), 2u);
        EXPECT_EQ (hostSaw.back(), early);

        // After the trap, errors reach the host as before.
        XMapWindow (host.display, gone);
        XSync (host.display, False);
        EXPECT_EQ (hostSaw.size(), 3u);
    }

    TEST (XErrorTrap, HandlerTheHostInstallsWhileItIsOpenStays)
    {
        HostScope host;
        ASSERT_NE (host.display, nullptr);

        {
            web::XErrorTrap trap (host.display);
            XSetErrorHandler (laterHostHandler);
            XMapWindow (host.display, gone);
            XSync (host.display, False);
        }
        EXPECT_EQ (installedHandler(), laterHostHandler);
        EXPECT_EQ (hostSaw.size(), 1u) << "the host's own handler took the error once it was installed";

        // A trap opened after that stands in front of the new handler and puts it back.
        {
            web::XErrorTrap trap (host.display);
            XMapWindow (host.display, gone);
            EXPECT_TRUE (trap.sync());
        }
        EXPECT_EQ (installedHandler(), laterHostHandler);
        EXPECT_EQ (hostSaw.size(), 1u);
    }
} // namespace hm::test
