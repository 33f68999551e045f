#pragma once

#include <string>
#include <vector>

struct _XDisplay;

// Every X error a test program gets, as a plug-in host would meet it. A host's X error handler
// (Xlib's default one calls exit) ends the host for any error the plug-in causes, since JUCE
// installs no handler of its own inside a host; here each error fails the test it comes in, in
// Xlib's own words. The virtual display is made to look like a desktop with a window manager, so
// that only errors a host would get too are left.
namespace xerrors
{
// One error as the X server reported it, with its names as Xlib's default handler prints them.
struct XError
{
    const ::_XDisplay* display = nullptr;
    unsigned long serial = 0;
    int errorCode = 0;
    int requestCode = 0;
    int minorCode = 0;
    unsigned long resource = 0;
    std::string error;      // "BadWindow (invalid Window parameter)"
    std::string request;    // "X_ChangeWindowAttributes"
    std::string connection; // whose the display is, as named by nameConnection ("JUCE's connection")

    // "BadWindow (invalid Window parameter), request X_ChangeWindowAttributes, resource 0x..."
    std::string describe() const;
};

// For a test program's main, made before JUCE starts and kept until after it has shut down.
// Interns the atoms a desktop's window manager interns (JUCE looks them up only if they exist and
// then asks for properties under them: on a bare X server they do not exist, and those requests
// fail), on a connection kept open all along so that they stay; and installs the handler that
// records every X error: in a test, it fails the test at once; outside any test it is printed.
class XErrorWatch
{
public:
    XErrorWatch();
    ~XErrorWatch();

    XErrorWatch (const XErrorWatch&) = delete;
    XErrorWatch& operator= (const XErrorWatch&) = delete;

    // The errors that came while no test ran (JUCE's start-up and shutdown): the tests' results do
    // not show them, so main fails for them.
    int errorsOutsideTests() const;

private:
    ::_XDisplay* atomsConnection = nullptr;
};

// Says whose a connection is ("JUCE's connection", "the test's own connection (XScreen)") in what
// is said about its errors; forget it before the connection closes.
void nameConnection (const ::_XDisplay* display, const std::string& whose);
void forgetConnection (const ::_XDisplay* display);

// For code that makes requests it expects may fail: about windows of other programs that can
// vanish at any moment (a walk of the window tree), or an error provoked on purpose. The errors
// of the display's requests made during the scope's life are kept in it instead of failing the
// test; it makes a round trip before it ends, so that all of them have come. Scopes nest (the
// innermost one on the display takes the error); each is meant for the thread that made it.
class TrappedXErrors
{
public:
    explicit TrappedXErrors (::_XDisplay* display);
    ~TrappedXErrors();

    TrappedXErrors (const TrappedXErrors&) = delete;
    TrappedXErrors& operator= (const TrappedXErrors&) = delete;

    // The errors of the requests made so far in the scope (after a round trip).
    std::vector<XError> errors() const;
    bool any() const { return ! errors().empty(); }

private:
    friend struct Registry;

    ::_XDisplay* const display;
    const unsigned long firstSerial;
    std::vector<XError> trapped; // guarded by the registry's lock
};
} // namespace xerrors
