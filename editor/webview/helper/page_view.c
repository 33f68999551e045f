/* The web view of the helper. Everything the page gets comes from the component's resource
   provider through the custom scheme; navigation to any other origin is refused, new windows
   are never opened, and permission requests are denied. */
#include "page_view.h"
#include "channel.h"
#include "downloads.h"
#include "../WebViewProtocol.h"
#include "juce_backend_js.h"
#include "pass_on_keys_js.h"
#include "plug_focus.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>
#include <string.h>
#include <stdlib.h>

/* Only the provider's origin may supply anything; inline scripts and styles are the page's own,
   data: and blob: URLs are made by the page itself. */
#define CONTENT_SECURITY_POLICY                                                                                        \
 "default-src " HM_WEBVIEW_SCHEME ": 'unsafe-inline' 'unsafe-eval' data: blob:; "                                      \
 "connect-src " HM_WEBVIEW_SCHEME ": data: blob:; form-action 'none'; base-uri 'none'"

static GtkWidget* plug;
static WebKitWebView* view;
static GHashTable* pendingRequests; /* request id -> WebKitURISchemeRequest */
static guint32 nextRequestId = 1;
static char* allowedOrigin;

static gboolean is_provider_uri (const char* uri)
{
    return uri != NULL && g_str_has_prefix (uri, HM_WEBVIEW_ROOT);
}

/* Besides the provider: empty documents, and blobs or data the page made itself (which is how
   it hands a file to the user as a download). */
static gboolean is_page_made (const char* uri)
{
    return uri != NULL && (g_str_has_prefix (uri, "blob:" HM_WEBVIEW_ROOT) || g_str_has_prefix (uri, "data:"));
}

static gboolean is_allowed_navigation (const char* uri)
{
    return is_provider_uri (uri) || is_page_made (uri) || g_strcmp0 (uri, "about:blank") == 0
        || g_strcmp0 (uri, "about:srcdoc") == 0;
}

/* ---- resources ------------------------------------------------------------------------- */

static void finish_request (WebKitURISchemeRequest* request, guint status, const char* mimeType, GBytes* body)
{
    GInputStream* stream = g_memory_input_stream_new_from_bytes (body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new (stream, (gint64) g_bytes_get_size (body));
    webkit_uri_scheme_response_set_status (response, status, NULL);

    if (mimeType != NULL && *mimeType != 0)
        webkit_uri_scheme_response_set_content_type (response, mimeType);

    SoupMessageHeaders* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append (headers, "Content-Security-Policy", CONTENT_SECURITY_POLICY);
    soup_message_headers_append (headers, "Cache-Control", "no-store");
    if (allowedOrigin != NULL && *allowedOrigin != 0)
        soup_message_headers_append (headers, "Access-Control-Allow-Origin", allowedOrigin);
    webkit_uri_scheme_response_set_http_headers (response, headers);

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
}

static void finish_not_found (WebKitURISchemeRequest* request)
{
    GBytes* empty = g_bytes_new (NULL, 0);
    finish_request (request, 404, "text/plain", empty);
    g_bytes_unref (empty);
}

/* The provider sees the path with its query, as the page asked for it ("/" for the root). */
static void on_scheme_request (WebKitURISchemeRequest* request, gpointer unused)
{
    (void) unused;
    GUri* uri = g_uri_parse (webkit_uri_scheme_request_get_uri (request), G_URI_FLAGS_ENCODED, NULL);

    if (uri == NULL || g_strcmp0 (g_uri_get_host (uri), HM_WEBVIEW_HOST) != 0)
    {
        if (uri != NULL)
            g_uri_unref (uri);
        finish_not_found (request);
        return;
    }

    const char* path = g_uri_get_path (uri);
    const char* query = g_uri_get_query (uri);
    char* asked = g_strconcat (*path != 0 ? path : "/", query != NULL ? "?" : "", query != NULL ? query : "", NULL);
    g_uri_unref (uri);

    guint32 id = nextRequestId++;
    g_hash_table_insert (pendingRequests, GUINT_TO_POINTER (id), g_object_ref (request));

    guint8 head[4];
    channel_put_u32 (head, id);
    channel_send (HM_FRAME_REQUEST, head, sizeof head, asked, strlen (asked));
    g_free (asked);
}

static void answer_request (const guint8* payload, gsize size)
{
    if (size < 9)
        return;

    guint32 id = channel_get_u32 (payload);
    gboolean found = payload[4] != 0;
    guint32 mimeSize = channel_get_u32 (payload + 5);

    if (mimeSize > size - 9)
        return;

    WebKitURISchemeRequest* request = g_hash_table_lookup (pendingRequests, GUINT_TO_POINTER (id));
    if (request == NULL)
        return;

    if (found)
    {
        char* mimeType = g_strndup ((const char*) payload + 9, mimeSize);
        GBytes* body = g_bytes_new (payload + 9 + mimeSize, size - 9 - mimeSize);
        finish_request (request, 200, mimeType, body);
        g_bytes_unref (body);
        g_free (mimeType);
    }
    else
    {
        finish_not_found (request);
    }

    g_hash_table_remove (pendingRequests, GUINT_TO_POINTER (id));
}

/* ---- navigation and windows ------------------------------------------------------------ */

static gboolean on_decide_policy (WebKitWebView* webView, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer unused)
{
    (void) webView;
    (void) unused;

    switch (type)
    {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
            const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

            if (is_allowed_navigation (uri))
                webkit_policy_decision_use (decision);
            else
                webkit_policy_decision_ignore (decision);
            return TRUE;
        }

        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore (decision);
            return TRUE;

        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        {
            /* What cannot be shown is offered as a file, but only if the page made it itself. */
            WebKitResponsePolicyDecision* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);
            const char* uri = webkit_uri_request_get_uri (webkit_response_policy_decision_get_request (response));

            if (webkit_response_policy_decision_is_mime_type_supported (response))
                webkit_policy_decision_use (decision);
            else if (is_page_made (uri))
                webkit_policy_decision_download (decision);
            else
                webkit_policy_decision_ignore (decision);
            return TRUE;
        }

        default:
            webkit_policy_decision_ignore (decision);
            return TRUE;
    }
}

static gboolean on_permission_request (WebKitWebView* webView, WebKitPermissionRequest* request, gpointer unused)
{
    (void) webView;
    (void) unused;
    webkit_permission_request_deny (request);
    return TRUE;
}

static void on_load_changed (WebKitWebView* webView, WebKitLoadEvent event, gpointer unused)
{
    (void) unused;

    if (event != WEBKIT_LOAD_FINISHED)
        return;

    const char* uri = webkit_web_view_get_uri (webView);
    if (uri != NULL)
        channel_send (HM_FRAME_LOADED, NULL, 0, uri, strlen (uri));
}

static void on_web_process_terminated (WebKitWebView* webView, WebKitWebProcessTerminationReason reason,
                                       gpointer unused)
{
    (void) webView;
    (void) reason;
    (void) unused;
    /* The page is gone with its state; the component reports the view as stopped. */
    _exit (HM_EXIT_PAGE_DIED);
}

/* The plug stays until the component closes the socket, whatever its embedder does. */
static gboolean on_plug_delete (GtkWidget* widget, GdkEvent* event, gpointer unused)
{
    (void) widget;
    (void) event;
    (void) unused;
    return TRUE;
}

/* The embedder unmaps the plug while nobody can see it. Under a window manager that marks hidden
   windows itself (_NET_WM_STATE_HIDDEN), GDK does not take that as the window being iconified, and
   WebKit would go on drawing a page nobody sees; so the view is unmapped with its plug, which
   WebKit takes as hidden, and mapped with it again. */
static gboolean on_plug_mapping (GtkWidget* widget, GdkEvent* event, gpointer unused)
{
    (void) widget;
    (void) unused;
    gtk_widget_set_child_visible (GTK_WIDGET (view), event->type == GDK_MAP);
    return FALSE;
}

/* A hidden view loses its place as the plug's focus widget; when the embedder gives the plug the
   keyboard again, the view takes it back. (Taken while the plug lacks the keyboard, GTK would ask
   the embedder for it, which inside a host takes the host's keys.) */
static void on_plug_keyboard (GObject* object, GParamSpec* spec, gpointer unused)
{
    (void) spec;
    (void) unused;
    GtkWindow* window = GTK_WINDOW (object);
    if (gtk_window_has_toplevel_focus (window) && gtk_window_get_focus (window) == NULL)
        gtk_widget_grab_focus (GTK_WIDGET (view));
}

/* ---- messages and scripts -------------------------------------------------------------- */

static void on_script_message (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer unused)
{
    (void) manager;
    (void) unused;
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    char* text = jsc_value_to_string (value);
    channel_send (HM_FRAME_MESSAGE, NULL, 0, text, strlen (text));
    g_free (text);
}

/* "d" or "u", one hex digit of modifiers, then the key value (pass_on_keys.js). */
static void on_key_message (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer unused)
{
    (void) manager;
    (void) unused;
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    char* text = jsc_value_to_string (value);
    size_t length = strlen (text);

    if (length > 2 && (text[0] == 'd' || text[0] == 'u') && g_ascii_isxdigit (text[1]))
    {
        guint8 head[2] = { text[0] == 'd' ? 1 : 0, (guint8) g_ascii_xdigit_value (text[1]) };
        channel_send (HM_FRAME_KEY, head, sizeof head, text + 2, length - 2);
    }

    g_free (text);
}

static void send_result (guint32 id, guint8 outcome, const char* text)
{
    guint8 head[5];
    channel_put_u32 (head, id);
    head[4] = outcome;
    channel_send (HM_FRAME_RESULT, head, sizeof head, text, text != NULL ? strlen (text) : 0);
}

static void on_evaluated (GObject* source, GAsyncResult* result, gpointer data)
{
    guint32 id = GPOINTER_TO_UINT (data);
    GError* error = NULL;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    if (value == NULL)
    {
        gboolean thrown = error != NULL && error->domain == WEBKIT_JAVASCRIPT_ERROR
            && error->code == WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED;
        if (id != 0)
            send_result (id, thrown ? HM_OUTCOME_EXCEPTION : HM_OUTCOME_UNSUPPORTED,
                         error != NULL ? error->message : "");
        g_clear_error (&error);
        return;
    }

    if (id != 0)
    {
        if (jsc_value_is_undefined (value))
        {
            send_result (id, HM_OUTCOME_VALUE, "");
        }
        else
        {
            char* json = jsc_value_to_json (value, 0);

            if (json != NULL)
                send_result (id, HM_OUTCOME_VALUE, json);
            else
                send_result (id, HM_OUTCOME_UNSUPPORTED, "The result cannot be written as JSON");
            g_free (json);
        }
    }

    g_object_unref (value);
}

static void evaluate (const guint8* payload, gsize size)
{
    if (size < 4)
        return;

    guint32 id = channel_get_u32 (payload);
    webkit_web_view_evaluate_javascript (view, (const char*) payload + 4, (gssize) (size - 4), NULL, NULL, NULL,
                                         on_evaluated, GUINT_TO_POINTER (id));
}

static void load (const guint8* payload, gsize size)
{
    char* uri = g_strndup ((const char*) payload, size);

    /* The component may show the provider's pages, or nothing. */
    if (is_provider_uri (uri) || g_strcmp0 (uri, "about:blank") == 0)
        webkit_web_view_load_uri (view, uri);

    g_free (uri);
}

/* The component's pixels per logical pixel: GDK draws at the whole part of it (whatever scale
   the desktop or GDK_SCALE would pick), the page's zoom makes up the rest, so the page's CSS
   pixels are the component's logical pixels. */
static void set_scale (const guint8* payload, gsize size)
{
    if (size < 4)
        return;

    double scale = CLAMP (channel_get_u32 (payload) / 1000.0, 0.25, 8.0);
    int whole = MAX (1, (int) (scale + 0.001));

    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY (display))
        gdk_x11_display_set_window_scale (display, whole);

    webkit_web_view_set_zoom_level (view, scale / whole);
}

/* Shown before the page's first frame and wherever it paints nothing: by the view, and by the
   plug around it while the view has not drawn yet. */
static void set_background (const guint8* payload, gsize size)
{
    if (size < 4)
        return;

    guint32 argb = channel_get_u32 (payload);
    GdkRGBA colour = { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                       ((argb >> 24) & 0xff) / 255.0 };
    webkit_web_view_set_background_color (view, &colour);

    char* css = g_strdup_printf ("* { background-color: #%06x; }", (unsigned) (argb & 0xffffff));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data (provider, css, -1, NULL);
    gtk_style_context_add_provider (gtk_widget_get_style_context (plug), GTK_STYLE_PROVIDER (provider),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (provider);
    g_free (css);
}

void page_view_handle_frame (guint8 type, const guint8* payload, gsize size)
{
    switch (type)
    {
        case HM_FRAME_LOAD:
            load (payload, size);
            break;
        case HM_FRAME_SCALE:
            set_scale (payload, size);
            break;
        case HM_FRAME_BACKGROUND:
            set_background (payload, size);
            break;
        case HM_FRAME_RESOURCE:
            answer_request (payload, size);
            break;
        case HM_FRAME_EVALUATE:
            evaluate (payload, size);
            break;
        default:
            break; /* unknown frames are skipped */
    }
}

/* ---- construction ---------------------------------------------------------------------- */

static WebKitWebContext* make_context (const PageViewSettings* settings)
{
    char* dataDir = g_build_filename (g_get_user_data_dir(), settings->dataFolderName, "webview", NULL);
    char* cacheDir = g_build_filename (g_get_user_cache_dir(), settings->dataFolderName, "webview", NULL);
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new ("base-data-directory", dataDir, "base-cache-directory", cacheDir, NULL);
    g_free (dataDir);
    g_free (cacheDir);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager (data);
    g_object_unref (data);

    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme (context, HM_WEBVIEW_SCHEME, on_scheme_request, NULL, NULL);

    downloads_attach (context);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, HM_WEBVIEW_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, HM_WEBVIEW_SCHEME);
    return context;
}

static WebKitSettings* make_settings (void)
{
    WebKitSettings* s = webkit_settings_new();
    webkit_settings_set_enable_developer_extras (s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls (s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls (s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures (s, FALSE);
    webkit_settings_set_enable_page_cache (s, FALSE);
    webkit_settings_set_enable_html5_local_storage (s, TRUE);
    webkit_settings_set_hardware_acceleration_policy (s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return s;
}

static WebKitUserContentManager* make_content_manager (const PageViewSettings* settings)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();

    if (settings->passOnKeys)
    {
        g_signal_connect (content, "script-message-received::__hm_keys__", G_CALLBACK (on_key_message), NULL);
        webkit_user_content_manager_register_script_message_handler (content, "__hm_keys__");
        WebKitUserScript* keys = webkit_user_script_new (PASS_ON_KEYS_JS, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script (content, keys);
        webkit_user_script_unref (keys);
    }

    if (! settings->nativeIntegration)
        return content;

    g_signal_connect (content, "script-message-received::__juce__", G_CALLBACK (on_script_message), NULL);
    webkit_user_content_manager_register_script_message_handler (content, "__juce__");

    const char* data = settings->initialisationJson != NULL && *settings->initialisationJson != 0
        ? settings->initialisationJson
        : "{}";
    char* source = g_strconcat ("(", JUCE_BACKEND_JS, ")(", data, ");", NULL);
    WebKitUserScript* script = webkit_user_script_new (source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_free (source);
    return content;
}

guint64 page_view_create (const PageViewSettings* settings)
{
    allowedOrigin = g_strdup (settings->allowedOrigin);
    pendingRequests = g_hash_table_new_full (g_direct_hash, g_direct_equal, NULL, g_object_unref);

    WebKitWebContext* context = make_context (settings);
    WebKitSettings* viewSettings = make_settings();
    WebKitUserContentManager* content = make_content_manager (settings);

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", viewSettings,
                                          "user-content-manager", content, NULL));
    g_object_unref (content);
    g_object_unref (viewSettings);
    g_object_unref (context);

    g_signal_connect (view, "decide-policy", G_CALLBACK (on_decide_policy), NULL);
    g_signal_connect (view, "permission-request", G_CALLBACK (on_permission_request), NULL);
    g_signal_connect (view, "load-changed", G_CALLBACK (on_load_changed), NULL);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (on_web_process_terminated), NULL);

    plug = gtk_plug_new (0);
    g_signal_connect (plug, "delete-event", G_CALLBACK (on_plug_delete), NULL);
    g_signal_connect (plug, "unmap-event", G_CALLBACK (on_plug_mapping), NULL);
    g_signal_connect (plug, "map-event", G_CALLBACK (on_plug_mapping), NULL);
    g_signal_connect (plug, "notify::has-toplevel-focus", G_CALLBACK (on_plug_keyboard), NULL);
    gtk_window_set_default_size (GTK_WINDOW (plug), settings->width > 0 ? settings->width : 1,
                                 settings->height > 0 ? settings->height : 1);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    plug_focus_attach (plug, GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    /* The view is the plug's focus widget from the start: whenever the embedder gives the plug
       the keyboard, the page has it, also before anything in it was clicked. */
    gtk_widget_grab_focus (GTK_WIDGET (view));

    return (guint64) gtk_plug_get_id (GTK_PLUG (plug));
}

void page_view_destroy (void)
{
    if (plug != NULL)
        gtk_widget_destroy (plug);
    plug = NULL;
    view = NULL;

    if (pendingRequests != NULL)
        g_hash_table_destroy (pendingRequests);
    pendingRequests = NULL;
    g_free (allowedOrigin);
    allowedOrigin = NULL;
}
