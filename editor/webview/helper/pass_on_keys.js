// Keys the page leaves alone go back to the window around the web view, as if the page were not
// there: the helper installs this user script at document start when its component asks for it.
// A key down or up outside a text field that no listener of the page has taken (prevented or
// stopped) by the time it has bubbled up to the window is prevented here, so the page does not
// act on it either (a focused button is not pressed by Space), and posted through the
// "__hm_keys__" script message handler as one string: "d" or "u", the modifiers as one hex
// digit (shift 1, ctrl 2, alt 4, meta 8), then the event's key value.
(function () {
    "use strict";

    const channel = window.webkit.messageHandlers.__hm_keys__;

    function takesText (target) {
        if (! target || ! target.tagName)
            return false;
        if (target.isContentEditable || target.tagName === "TEXTAREA" || target.tagName === "SELECT")
            return true;
        return target.tagName === "INPUT" && ! ["range", "button", "submit", "reset", "checkbox", "radio", "color", "file", "image"].includes (target.type);
    }

    function modifiers (e) {
        return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    }

    for (const type of ["keydown", "keyup"]) {
        // The capture phase at the window comes before every listener of the page; a listener
        // added now runs at the window's bubble phase after all of them.
        window.addEventListener (type, (event) => {
            if (takesText (event.target) || typeof event.key !== "string")
                return;

            window.addEventListener (type, (late) => {
                if (late !== event || event.defaultPrevented)
                    return;
                event.preventDefault();
                channel.postMessage ((type === "keydown" ? "d" : "u") + modifiers (event).toString (16) + event.key);
            }, { once: true });
        }, true);
    }
})();
