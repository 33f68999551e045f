/* GTK asks the embedder for the keyboard only when it thinks the plug lacks it. A window manager
   that gives the keyboard to the clicked window's top level on every press (openbox) leaves it
   there, above the plug; with the pointer over the page X then hands the plug the keys the pointer
   brings, and GTK counts that as having the keyboard, so a second click into the page asks for
   nothing and the keys go to the host as soon as the pointer leaves. So every press whose plug
   does not hold the keyboard itself asks the embedder for it, as XEmbed's clients do. */
#include "plug_focus.h"

#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#define XEMBED_REQUEST_FOCUS 3

static gboolean on_press (GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    (void) widget;
    GtkWidget* plug = GTK_WIDGET (data);
    GdkWindow* own = gtk_widget_get_window (plug);
    GdkWindow* socket = gtk_plug_get_socket_window (GTK_PLUG (plug));
    if (event->type != GDK_BUTTON_PRESS || own == NULL || socket == NULL || ! GDK_IS_X11_WINDOW (own))
        return FALSE;

    GdkDisplay* display = gdk_window_get_display (own);
    Display* x = GDK_DISPLAY_XDISPLAY (display);
    Window focused = None;
    int revert = 0;
    gdk_x11_display_error_trap_push (display);
    XGetInputFocus (x, &focused, &revert);
    if (focused != GDK_WINDOW_XID (own))
    {
        XEvent message = { 0 };
        message.xclient.type = ClientMessage;
        message.xclient.window = GDK_WINDOW_XID (socket);
        message.xclient.message_type = gdk_x11_get_xatom_by_name_for_display (display, "_XEMBED");
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long) event->time;
        message.xclient.data.l[1] = XEMBED_REQUEST_FOCUS;
        XSendEvent (x, GDK_WINDOW_XID (socket), False, NoEventMask, &message);
        XFlush (x);
    }
    gdk_x11_display_error_trap_pop_ignored (display);
    return FALSE; /* the press goes on to the page */
}

void plug_focus_attach (GtkWidget* plug, GtkWidget* view)
{
    g_signal_connect (view, "button-press-event", G_CALLBACK (on_press), plug);
}
