// Inside a host's window of another toolkit (a GTK or Qt host: this copy of JUCE knows nothing of
// it), under a window manager that gives the keyboard to the clicked window's top level on every
// press (as openbox does), every click into the page gives the page the keyboard: a second and a
// third click into its already focused text field too, so the letters typed next reach the field
// even with the pointer off the page, where they would otherwise go to the host.
#include "FixturePage.h"
#include "WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace hm::test
{
    namespace
    {
        const char* const fieldPage = R"(<!DOCTYPE html>
<html><body style="margin:0;background:#123">
<input id="field" style="position:absolute;left:40px;top:40px;width:300px;height:40px">
<script>
const backend = window.__JUCE__.backend;
const field = document.getElementById("field");
const tell = () => backend.emitEvent("fromPage", { value: field.value, focused: document.activeElement === field && document.hasFocus() });
field.addEventListener("input", tell);
field.addEventListener("focus", tell);
window.addEventListener("blur", tell);
window.addEventListener("focus", tell);
backend.emitEvent("fromPage", { value: "", focused: false, loaded: true });
</script></body></html>)";
    } // namespace

    TEST (WebBrowserComponent, EveryClickIntoThePageGivesItTheKeyboardInsideAForeignHost)
    {
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        // The host's window, with a strip of its own above the page.
        constexpr int strip = 60, width = 800, height = 600;
        const auto host =
            XCreateSimpleWindow (display, DefaultRootWindow (display), 40, 40, width, height + strip, 0, 0, 0);
        XMapWindow (display, host);
        XSync (display, False);

        auto last = std::make_shared<juce::var>();
        auto loaded = std::make_shared<bool> (false);
        {
            TestWindow window (
                WebBrowserComponent::Options {}
                    .withNativeIntegrationEnabled()
                    .withResourceProvider ([] (const juce::String&) { return textResource (fieldPage, "text/html"); })
                    .withEventListener ("fromPage",
                                        [last, loaded] (const juce::var& p)
                                        {
                                            *last = p;
                                            *loaded = *loaded || (bool) p["loaded"];
                                        }),
                width, height);
            window.setTopLeftPosition (0, strip);
            window.addToDesktop (0, (void*) (juce::pointer_sized_uint) host);
            window.browser().goToURL (WebBrowserComponent::getResourceProviderRoot());
            ASSERT_TRUE (waitUntil ([&] { return *loaded; }));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

            const auto value = [&] { return (*last)["value"].toString(); };
            const auto focused = [&] { return (bool) (*last)["focused"]; };
            const char* keys[] = { "a", "b", "c" };
            for (int i = 0; i < 3; ++i)
            {
                SCOPED_TRACE (i == 0 ? "the first click" : "a click into the focused field");
                // Far enough apart not to make a double click.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
                // What the window manager does with the press, before the press itself.
                XSetInputFocus (display, host, RevertToParent, CurrentTime);
                const auto origin = window.getScreenPosition();
                XTestFakeMotionEvent (display, -1, origin.x + 190, origin.y + 60, CurrentTime);
                XTestFakeButtonEvent (display, 1, True, CurrentTime);
                XTestFakeButtonEvent (display, 1, False, CurrentTime);
                XFlush (display);
                EXPECT_TRUE (waitUntil ([&] { return focused(); }, 5000)) << "the field does not have the keyboard";
                juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
                // Typed with the pointer over the host's own strip.
                XTestFakeMotionEvent (display, -1, origin.x + 400, origin.y - strip / 2, CurrentTime);
                const auto key = XKeysymToKeycode (display, XStringToKeysym (keys[i]));
                XTestFakeKeyEvent (display, key, True, CurrentTime);
                XTestFakeKeyEvent (display, key, False, CurrentTime);
                XFlush (display);
                const juce::String want = juce::String ("abc").substring (0, i + 1);
                EXPECT_TRUE (waitUntil ([&] { return value() == want; }, 5000))
                    << "the field holds \"" << value() << "\"";
            }
        }
        XDestroyWindow (display, host);
        XCloseDisplay (display);
    }
} // namespace hm::test
