#include "XWindowTree.h"
#include "XErrorWatch.h"

namespace deliverables
{
// The windows belong to other programs and can go at any moment: a request about one that has
// gone fails (the request returns 0) and the window is passed over.
void visitWindows (::Display* display, const std::function<bool (Window, const XWindowAttributes&, int depth)>& visitor)
{
    const xerrors::TrappedXErrors vanishedWindows (display);
    std::function<void (Window, int)> visit = [&] (Window w, int depth)
    {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (display, w, &rootReturn, &parent, &children, &n))
            return;
        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (display, children[i], &a) && visitor (children[i], a, depth))
                visit (children[i], depth + 1);
        }
        if (children != nullptr)
            XFree (children);
    };
    visit (DefaultRootWindow (display), 0);
}

Window parentOf (::Display* display, Window window)
{
    const xerrors::TrappedXErrors vanishedWindow (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (! XQueryTree (display, window, &root, &parent, &children, &n))
        return 0;
    if (children != nullptr)
        XFree (children);
    return parent;
}
} // namespace deliverables
