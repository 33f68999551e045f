/* The web-view helper: a small GTK program that shows one WebKit page for a component in
   another process and embeds itself there through XEmbed. It is started only by that component,
   with its private socket as descriptor 3 and the component's process id as its argument, and
   takes commands from nowhere else. It ends when the socket closes or the component's process
   dies. Usage: helper --parent PID */
#include "channel.h"
#include "downloads.h"
#include "page_view.h"
#include "../WebViewProtocol.h"

#include <gtk/gtk.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

/* GCC says it builds under AddressSanitizer with a macro, clang only through __has_feature. */
#if defined(__SANITIZE_ADDRESS__)
 #define HM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define HM_ADDRESS_SANITIZER 1
 #endif
#endif

#ifdef HM_ADDRESS_SANITIZER
 #include <sanitizer/lsan_interface.h>
#endif

#ifndef HM_WEBVIEW_DATA_FOLDER
 #define HM_WEBVIEW_DATA_FOLDER "hm-webview"
#endif

static void on_frame (guint8 type, const guint8* payload, gsize size)
{
    page_view_handle_frame (type, payload, size);
}

/* Set once the socket has ended. It may end before the main loop runs (the component closed
   while the page was being built, and sending the window id failed): the loop is then never
   entered, since a quit asked for before it starts would be lost. */
static gboolean socketEnded;

static void on_closed (void)
{
    socketEnded = TRUE;
    downloads_close_dialog();

    if (gtk_main_level() > 0)
        gtk_main_quit();
}

/* Once the view is gone nothing is left to do. exit() would first run GTK's, GLib's and WebKit's
   exit handlers and library destructors, tearing down caches the kernel frees anyway: on a loaded
   machine that took from 50 to over 300 ms, past the moment the component kills a closed helper,
   and the kill's own tear-down then held it longer still. Nothing of the page is lost: its local
   storage is committed by WebKit's network process, which ends in its own way once its
   connection to this process closes, as it would after exit(). */
G_GNUC_NORETURN static void end_now (int code)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display != NULL)
        gdk_display_flush (display);

    fflush (NULL);

#ifdef HM_ADDRESS_SANITIZER
    /* _exit skips LeakSanitizer's check at exit: it is made here instead. */
    __lsan_do_leak_check();
#endif

    _exit (code);
}

/* Nothing but the private socket is kept from whatever the starting process left open. */
static void close_inherited_descriptors (void)
{
    if (close_range (HM_WEBVIEW_SOCKET_FD + 1, ~0u, 0) != 0)
        for (int fd = HM_WEBVIEW_SOCKET_FD + 1; fd < 4096; ++fd)
            close (fd);
}

/* The component hung up already (closed at once): WebKit need not be started at all. */
static gboolean component_gone (int fd)
{
    struct pollfd p = { fd, POLLIN, 0 };
    return poll (&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

static gboolean is_private_socket (int fd)
{
    struct stat info;
    int type = 0;
    socklen_t length = sizeof type;

    return fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode)
        && getsockopt (fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

static pid_t parent_argument (int argc, char** argv)
{
    if (argc == 3 && strcmp (argv[1], "--parent") == 0)
        return (pid_t) strtol (argv[2], NULL, 10);
    return 0;
}

/* The start-up frame: sizes, the allowed origin and the initialisation data. */
static gboolean read_settings (int fd, PageViewSettings* settings, GByteArray* frame)
{
    guint8 type = 0;

    if (! channel_read_frame_blocking (fd, 10000, &type, frame) || type != HM_FRAME_INIT || frame->len < 16)
        return FALSE;

    guint32 originSize = channel_get_u32 (frame->data + 12);
    if (originSize > frame->len - 16)
        return FALSE;

    g_byte_array_append (frame, (const guint8*) "", 1); /* ends the JSON text */
    settings->width = (int) MIN (channel_get_u32 (frame->data), 16384u);
    settings->height = (int) MIN (channel_get_u32 (frame->data + 4), 16384u);
    settings->nativeIntegration = (channel_get_u32 (frame->data + 8) & HM_INIT_NATIVE_INTEGRATION) != 0;
    settings->passOnKeys = (channel_get_u32 (frame->data + 8) & HM_INIT_PASS_ON_KEYS) != 0;
    settings->allowedOrigin = g_strndup ((const char*) frame->data + 16, originSize);
    settings->initialisationJson = (const char*) frame->data + 16 + originSize;
    settings->dataFolderName = HM_WEBVIEW_DATA_FOLDER;
    return TRUE;
}

int main (int argc, char** argv)
{
    close_inherited_descriptors();

    pid_t parent = parent_argument (argc, argv);
    if (parent <= 0 || ! is_private_socket (HM_WEBVIEW_SOCKET_FD))
        return HM_EXIT_USAGE;

    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return HM_EXIT_CLOSED; /* the component's process is already gone */

    /* WebKit's own processes must not inherit the socket, or it would stay open after we end. */
    fcntl (HM_WEBVIEW_SOCKET_FD, F_SETFD, FD_CLOEXEC);
    signal (SIGPIPE, SIG_IGN);

    /* XEmbed needs X11 even where a Wayland session is offered; no accessibility bus is wanted. */
    gdk_set_allowed_backends ("x11");
    g_setenv ("NO_AT_BRIDGE", "1", TRUE);

    /* Without a session bus GTK's settings could not be stored anyway; keep them in memory. */
    if (g_getenv ("DBUS_SESSION_BUS_ADDRESS") == NULL)
        g_setenv ("GSETTINGS_BACKEND", "memory", FALSE);

    if (! gtk_init_check (&argc, &argv))
        return HM_EXIT_NO_DISPLAY;

    PageViewSettings settings;
    GByteArray* frame = g_byte_array_new();
    if (! read_settings (HM_WEBVIEW_SOCKET_FD, &settings, frame))
        return HM_EXIT_NO_INIT;

    if (component_gone (HM_WEBVIEW_SOCKET_FD))
        return HM_EXIT_CLOSED;

    guint64 window = page_view_create (&settings);
    g_free ((char*) settings.allowedOrigin); /* the view keeps its own copy */
    g_byte_array_unref (frame);

    if (window == 0)
        return HM_EXIT_NO_DISPLAY;

    channel_start (HM_WEBVIEW_SOCKET_FD, on_frame, on_closed);

    guint8 id[8];
    for (int i = 0; i < 8; ++i)
        id[i] = (guint8) (window >> (8 * i));
    channel_send (HM_FRAME_WINDOW, id, sizeof id, NULL, 0);

    if (! socketEnded)
        gtk_main();

    page_view_destroy();
    end_now (HM_EXIT_CLOSED);
}
