// window.__JUCE__, the page's side of the native integration. The helper installs it as a user
// script at document start, so it exists before any script of the page runs. The helper wraps
// this function expression and calls it with the initialisation data (every value an array).
// Page to native: backend.emitEvent posts {eventId, payload} as JSON text through the "__juce__"
// script message handler. Native to page: the component evaluates backend.emitByBackend with the
// event id and the payload's JSON text, which reaches every listener of that event id.
function (initialisationData) {
    "use strict";

    if (window.__JUCE__ !== undefined)
        return;

    const channel = window.webkit.messageHandlers.__juce__;
    const listeners = new Map(); // event id -> Map (listener id -> function)
    let nextListenerId = 0;

    function postMessage (text) {
        channel.postMessage (String (text));
    }

    function addEventListener (eventId, fn) {
        const key = String (eventId);

        if (! listeners.has (key))
            listeners.set (key, new Map());

        const listenerId = nextListenerId++;
        listeners.get (key).set (listenerId, fn);
        return [key, listenerId];
    }

    function removeEventListener (token) {
        if (! Array.isArray (token))
            return;

        const group = listeners.get (token[0]);

        if (group !== undefined)
            group.delete (token[1]);
    }

    function emitEvent (eventId, object) {
        postMessage (JSON.stringify ({ eventId: String (eventId), payload: object }));
    }

    // A listener that throws is reported like an uncaught error and the others still run.
    function emitByBackend (eventId, payload) {
        let value = payload;

        if (typeof payload === "string") {
            try { value = JSON.parse (payload); } catch (e) { value = payload; }
        }

        const group = listeners.get (String (eventId));

        if (group === undefined)
            return;

        for (const fn of Array.from (group.values())) {
            try { fn (value); } catch (e) { queueMicrotask (() => { throw e; }); }
        }
    }

    window.__JUCE__ = {
        initialisationData: initialisationData,
        postMessage: postMessage,
        backend: { addEventListener, removeEventListener, emitEvent, emitByBackend }
    };
}
