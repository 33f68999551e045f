#include "XErrorWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include <X11/Xlib.h>
// The extensions a display has set up (the list Xlib's own handler names a request's extension from).
#include <X11/Xlibint.h>
#undef min
#undef max

namespace xerrors
{
namespace
{
// Every atom JUCE's X code (juce_linux_XWindowSystem.cpp) looks up only if it exists
// (XWindowSystemUtilities::Atoms::getIfExists), and the editor's own lookups of that kind. A
// desktop's window manager interns them all before any program starts; with them missing, JUCE
// still names them (as atom 0) in its requests about properties, which the server refuses.
const char* const desktopAtoms[] = {
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "WM_DELETE_WINDOW",
    "_NET_WM_PING",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_FRAME_EXTENTS",
    "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
    "_WIN_HINTS",
    "KWM_WIN_DECORATION",
    "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_CLOSE",
};

std::string hex (unsigned long value)
{
    char text[32];
    std::snprintf (text, sizeof text, "0x%lx", value);
    return text;
}

// The request's name as Xlib's default handler prints it: "X_ChangeWindowAttributes" for the core
// protocol; for an extension's, the extension's name and the request's ("MIT-SHM X_ShmPutImage"),
// or its minor code when the error database has no name for it ("XInputExtension.46").
std::string requestName (Display* display, int major, int minor)
{
    char name[256] = {};
    if (major < 128)
    {
        XGetErrorDatabaseText (display, "XRequest", std::to_string (major).c_str(), "", name, sizeof name);
        return name[0] != 0 ? std::string (name) : "request " + std::to_string (major);
    }

    const _XExtension* extension = display->ext_procs;
    while (extension != nullptr && extension->codes.major_opcode != major)
        extension = extension->next;
    if (extension == nullptr || extension->name == nullptr)
        return "extension request " + std::to_string (major) + "." + std::to_string (minor);

    const std::string key = std::string (extension->name) + "." + std::to_string (minor);
    XGetErrorDatabaseText (display, "XRequest", key.c_str(), "", name, sizeof name);
    return name[0] != 0 ? std::string (extension->name) + " " + name : key;
}
} // namespace

// The one handler's state: whose each connection is, the traps now open and the count of errors
// outside tests. Errors can come on any thread that reads a display's replies.
struct Registry
{
    std::mutex lock;
    std::vector<std::pair<const ::_XDisplay*, std::string>> names;
    std::vector<TrappedXErrors*> traps; // innermost last
    int outsideTests = 0;
    XErrorHandler previousHandler = nullptr;

    static Registry& get()
    {
        // Never destroyed: an error may still come while static objects go away.
        static auto* registry = new Registry;
        return *registry;
    }

    std::string nameOf (const ::_XDisplay* display) const
    {
        for (const auto& [d, whose] : names)
            if (d == display)
                return whose;
        return {};
    }

    // Takes the error into the innermost trap open on its display for its request; false when
    // there is none.
    bool trap (XError& error)
    {
        for (auto it = traps.rbegin(); it != traps.rend(); ++it)
            if ((*it)->display == error.display && error.serial >= (*it)->firstSerial)
            {
                (*it)->trapped.push_back (std::move (error));
                return true;
            }
        return false;
    }

    // Xlib calls it with the display's lock released; it makes no request of its own.
    static int record (Display* display, XErrorEvent* event)
    {
        XError error;
        error.display = display;
        error.serial = event->serial;
        error.errorCode = event->error_code;
        error.requestCode = event->request_code;
        error.minorCode = event->minor_code;
        error.resource = event->resourceid;
        char text[256] = {};
        XGetErrorText (display, event->error_code, text, sizeof text);
        error.error = text;
        error.request = requestName (display, event->request_code, event->minor_code);

        const bool inATest = testing::UnitTest::GetInstance()->current_test_info() != nullptr;
        auto& registry = get();
        {
            const std::lock_guard<std::mutex> hold (registry.lock);
            error.connection = registry.nameOf (display);
            if (registry.trap (error))
                return 0;
            if (! inATest)
                ++registry.outsideTests;
        }

        if (inATest)
            ADD_FAILURE() << "X error that would end a host: " << error.describe();
        else
            std::fprintf (stderr, "X error that would end a host, outside any test: %s\n", error.describe().c_str());
        return 0;
    }
};

std::string XError::describe() const
{
    return error + ", request " + request + ", resource " + hex (resource) + ", serial " + std::to_string (serial)
        + ", on " + (connection.empty() ? "another connection (" + hex ((unsigned long) display) + ")" : connection);
}

XErrorWatch::XErrorWatch()
{
    auto& registry = Registry::get();
    registry.previousHandler = XSetErrorHandler (&Registry::record);

    // Kept open to the end: the server forgets the atoms when it resets, which it does when its
    // last client leaves.
    atomsConnection = XOpenDisplay (nullptr);
    if (atomsConnection == nullptr)
        return;
    constexpr int count = (int) (sizeof desktopAtoms / sizeof desktopAtoms[0]);
    Atom atoms[count] = {};
    XInternAtoms (atomsConnection, const_cast<char**> (desktopAtoms), count, False, atoms);
    XSync (atomsConnection, False);
}

XErrorWatch::~XErrorWatch()
{
    if (atomsConnection != nullptr)
        XCloseDisplay (atomsConnection);
    auto& registry = Registry::get();
    XSetErrorHandler (registry.previousHandler);
}

int XErrorWatch::errorsOutsideTests() const
{
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    return registry.outsideTests;
}

void nameConnection (const ::_XDisplay* display, const std::string& whose)
{
    if (display == nullptr)
        return;
    forgetConnection (display);
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    registry.names.emplace_back (display, whose);
}

void forgetConnection (const ::_XDisplay* display)
{
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    auto& names = registry.names;
    for (auto it = names.begin(); it != names.end();)
        it = it->first == display ? names.erase (it) : it + 1;
}

TrappedXErrors::TrappedXErrors (::_XDisplay* d) : display (d), firstSerial (d != nullptr ? NextRequest (d) : 0)
{
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    registry.traps.push_back (this);
}

TrappedXErrors::~TrappedXErrors()
{
    if (display != nullptr)
        XSync (display, False);
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    auto& traps = registry.traps;
    for (auto it = traps.end(); it != traps.begin();)
        if (*--it == this)
        {
            traps.erase (it);
            break;
        }
}

std::vector<XError> TrappedXErrors::errors() const
{
    if (display != nullptr)
        XSync (display, False);
    auto& registry = Registry::get();
    const std::lock_guard<std::mutex> hold (registry.lock);
    return trapped;
}
} // namespace xerrors
