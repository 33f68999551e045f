/*  The conversation between a web view component and its helper process.

    Both sides share one private stream socket (a socketpair; the helper gets its end as
    descriptor HM_WEBVIEW_SOCKET_FD). Every message is a frame: a 4-byte little-endian payload
    length, one type byte, then the payload. Integers inside payloads are little-endian too.
    Plain C so that the helper (C, GTK) and the component (C++, JUCE) include the same file.
*/
#ifndef HM_WEBVIEW_PROTOCOL_H
#define HM_WEBVIEW_PROTOCOL_H

/* The resources of the component's provider live under this scheme and host only. */
#define HM_WEBVIEW_SCHEME "hm"
#define HM_WEBVIEW_HOST "plugin"
#define HM_WEBVIEW_ROOT "hm://plugin/"

#define HM_WEBVIEW_SOCKET_FD 3

/* A frame longer than this means the stream is corrupt; the reader gives up on it. */
#define HM_WEBVIEW_MAX_FRAME (256u * 1024u * 1024u)
#define HM_WEBVIEW_HEADER_SIZE 5

enum HmWebViewFrame
{
    /* component -> helper */
    HM_FRAME_INIT = 'I',       /* u32 width, u32 height, u32 flags (HM_INIT_...), u32 n, n bytes
                                allowed origin, then the initialisation data as JSON text */
    HM_FRAME_LOAD = 'U',       /* the URL to load */
    HM_FRAME_RESOURCE = 'A',   /* u32 request id, u8 found, u32 n, n bytes mime type, then the body */
    HM_FRAME_EVALUATE = 'J',   /* u32 evaluation id (0: no result wanted), then the script */
    HM_FRAME_SCALE = 'S',      /* u32 physical pixels per logical pixel, times 1000: the page is
                                laid out in logical pixels and drawn at that scale */
    HM_FRAME_BACKGROUND = 'B', /* u32 colour as 0xAARRGGBB: shown wherever the page has not
                                  painted (before its first frame, too) */

    /* helper -> component */
    HM_FRAME_WINDOW = 'W',  /* u64 X window id of the helper's plug, ready to embed */
    HM_FRAME_REQUEST = 'R', /* u32 request id, then the requested path (with its query) */
    HM_FRAME_MESSAGE = 'M', /* the JSON text the page posted through window.__JUCE__ */
    HM_FRAME_RESULT = 'E',  /* u32 evaluation id, u8 outcome (HmWebViewOutcome), then the
                                result as JSON text (empty for undefined) or the error message */
    HM_FRAME_LOADED = 'F',  /* the URL of a page that finished loading */
    HM_FRAME_KEY = 'K'      /* a key event the page left alone (HM_INIT_PASS_ON_KEYS): u8 1 for
                                down, 0 for up; u8 modifiers (HM_KEY_...); then the event's key
                                value as the page saw it ("a", " ", "Escape", "ArrowLeft"...) */
};

/* Flags of the start-up frame. */
#define HM_INIT_NATIVE_INTEGRATION 1u /* install window.__JUCE__ and take the page's messages */
#define HM_INIT_PASS_ON_KEYS                                                                                           \
 2u /* keys outside text fields that the page does not take
                                          are not acted on in the page but sent back (HM_FRAME_KEY) */

/* Modifier bits of a key frame. */
#define HM_KEY_SHIFT 1u
#define HM_KEY_CTRL 2u
#define HM_KEY_ALT 4u
#define HM_KEY_META 8u

enum HmWebViewOutcome
{
    HM_OUTCOME_VALUE = 0,
    HM_OUTCOME_EXCEPTION = 1,
    HM_OUTCOME_UNSUPPORTED = 2
};

/* Exit codes of the helper, for diagnosis; the component treats every exit alike. */
enum HmWebViewExit
{
    HM_EXIT_CLOSED = 0, /* the component closed the socket */
    HM_EXIT_USAGE = 2,  /* started without the private socket */
    HM_EXIT_NO_DISPLAY = 3,
    HM_EXIT_NO_INIT = 4,
    HM_EXIT_PAGE_DIED = 5 /* WebKit's web process ended */
};

#endif
