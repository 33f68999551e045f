/* A press in the page gets the page the keyboard, whatever the window manager did with it. */
#ifndef HM_HELPER_PLUG_FOCUS_H
#define HM_HELPER_PLUG_FOCUS_H

#include <gtk/gtk.h>

/* Watches the presses on the view inside the plug. */
void plug_focus_attach (GtkWidget* plug, GtkWidget* view);

#endif
