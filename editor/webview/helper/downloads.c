/*
 * Puts a save dialog in front of each download that the web context starts. When WebKit asks for a
 * destination, on_decide_destination runs the dialog until the user answers. It then either sets
 * the chosen URI or cancels the download. openChooser records the dialog on screen, so only one is
 * open at a time and downloads_close_dialog can end it from outside.
 */
#include "downloads.h"

#include <gtk/gtk.h>

static GtkFileChooserNative* openChooser; /* the save dialog on screen, if any */

static gboolean on_decide_destination (WebKitDownload* download, const gchar* suggested, gpointer unused)
{
    (void) unused;

    /* gtk_native_dialog_run runs a nested main loop, so another download can arrive here while a
       dialog is still open. */
    if (openChooser != NULL)
    {
        webkit_download_cancel (download); /* one question at a time */
        return TRUE;
    }

    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new ("Save File", NULL, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    openChooser = chooser;
    GtkFileChooser* files = GTK_FILE_CHOOSER (chooser);
    gtk_file_chooser_set_do_overwrite_confirmation (files, TRUE);
    gtk_file_chooser_set_current_name (files, suggested != NULL && *suggested != 0 ? suggested : "download");

    const char* folder = g_get_user_special_dir (G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder (files, folder != NULL ? folder : g_get_home_dir());

    const gint response = gtk_native_dialog_run (GTK_NATIVE_DIALOG (chooser));
    /* Cleared whether the user answered or downloads_close_dialog hid the dialog. */
    openChooser = NULL;

    if (response == GTK_RESPONSE_ACCEPT)
    {
        char* uri = gtk_file_chooser_get_uri (files);
        webkit_download_set_allow_overwrite (download, TRUE); /* the dialog has asked already */
        webkit_download_set_destination (download, uri);
        g_free (uri);
    }
    else
    {
        webkit_download_cancel (download);
    }

    g_object_unref (chooser);
    /* TRUE tells WebKit the destination has been decided here, so it does not pick one of its own. */
    return TRUE;
}

static void on_download_started (WebKitWebContext* context, WebKitDownload* download, gpointer unused)
{
    (void) context;
    (void) unused;
    g_signal_connect (download, "decide-destination", G_CALLBACK (on_decide_destination), NULL);
}

void downloads_close_dialog (void)
{
    /* Hiding the dialog makes the running dialog return without an accept, so the download is
       cancelled. */
    if (openChooser != NULL)
        gtk_native_dialog_hide (GTK_NATIVE_DIALOG (openChooser));
}

void downloads_attach (WebKitWebContext* context)
{
    g_signal_connect (context, "download-started", G_CALLBACK (on_download_started), NULL);
}
