/* The helper's web view: a WebKitWebView inside a GtkPlug, wired to the private socket. */
#ifndef HM_HELPER_PAGE_VIEW_H
#define HM_HELPER_PAGE_VIEW_H

#include <glib.h>

typedef struct
{
    int width, height;
    gboolean nativeIntegration;     /* window.__JUCE__ and the page's messages */
    gboolean passOnKeys;            /* keys the page leaves alone go back to the component */
    const char* allowedOrigin;      /* sent as Access-Control-Allow-Origin when not empty */
    const char* initialisationJson; /* the JSON object behind window.__JUCE__.initialisationData */
    const char* dataFolderName;     /* folder under the user's data and cache folders */
} PageViewSettings;

/* Builds the plug and the view and returns the plug's X window id, or 0 on failure. */
guint64 page_view_create (const PageViewSettings* settings);

/* Handles one frame from the component. */
void page_view_handle_frame (guint8 type, const guint8* payload, gsize size);

void page_view_destroy (void);

#endif
