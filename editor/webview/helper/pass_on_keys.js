// Keys the page leaves alone go back to the window around the web view, as if the page were not
// there: the helper installs this user script at document start when its component asks for it.
// A key down outside a text field that no listener of the page has taken (prevented or stopped)
// by the time it has bubbled up to the window is prevented here, so the page does not act on it
// either (a focused button is not pressed by Space), and posted through the "__hm_keys__" script
// message handler as one string: "d" or "u", the modifiers as one hex digit (shift 1, ctrl 2,
// alt 4, meta 8), then the event's key value.
//
// A key whose press went out has its release sent too, wherever the page's focus has moved in the
// meantime and whatever the page does with it, so that a host which tracks held keys sees it come
// up; it carries the value its press was sent with (letting go of Shift first would turn "A" into
// "a"). So does a key whose press the page never saw: the keyboard's events follow the pointer
// into the page, and a key pressed over the host's own window and let go over the page is held
// at the host. Only a release whose press the page kept is the page's alone. Keys still held when
// the page loses the keyboard or goes away are released then, as they would otherwise stay down
// at the host.
(function () {
    "use strict";

    const channel = window.webkit.messageHandlers.__hm_keys__;
    const held = new Map ();   // physical key (event.code) -> the key value its press was sent with
    const kept = new Set ();   // physical keys whose press the page kept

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

    function send (down, modifierBits, key) {
        channel.postMessage ((down ? "d" : "u") + modifierBits.toString (16) + key);
    }

    function physicalKey (event) {
        return event.code || event.key;
    }

    // The capture phase at the window comes before every listener of the page; a listener added
    // now runs at the window's bubble phase after all of them. Until it has, the press is the
    // page's: one that a listener stops on its way up never comes back to the window.
    window.addEventListener ("keydown", (event) => {
        const code = physicalKey (event);
        kept.add (code);
        if (takesText (event.target) || typeof event.key !== "string")
            return;

        window.addEventListener ("keydown", (late) => {
            if (late !== event || event.defaultPrevented)
                return;
            event.preventDefault();
            kept.delete (code);
            held.set (code, event.key);
            send (true, modifiers (event), event.key);
        }, { once: true });
    }, true);

    window.addEventListener ("keyup", (event) => {
        const code = physicalKey (event);
        const sent = held.get (code);
        held.delete (code);
        if (kept.delete (code) && sent === undefined)
            return;
        if (typeof event.key !== "string")
            return;
        event.preventDefault();
        send (false, modifiers (event), sent !== undefined ? sent : event.key);
    }, true);

    function releaseAll () {
        for (const key of held.values())
            send (false, 0, key);
        held.clear();
        kept.clear();
    }

    window.addEventListener ("blur", releaseAll);
    window.addEventListener ("pagehide", releaseAll);
})();
