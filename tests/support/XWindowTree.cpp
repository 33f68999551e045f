#include "XWindowTree.h"

namespace deliverables
{
void visitWindows (::Display* display, const std::function<bool (Window, const XWindowAttributes&, int depth)>& visitor)
{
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
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (! XQueryTree (display, window, &root, &parent, &children, &n))
        return 0;
    if (children != nullptr)
        XFree (children);
    return parent;
}
} // namespace deliverables
