/* Files the page hands to the user (an <a download> of its own blob or data): the user picks
   where each one goes in a save dialog, as in a browser. */
#ifndef HM_HELPER_DOWNLOADS_H
#define HM_HELPER_DOWNLOADS_H

#include <webkit2/webkit2.h>

void downloads_attach (WebKitWebContext* context);

/* Ends a save dialog that is waiting for the user (the download is then cancelled). */
void downloads_close_dialog (void);

#endif
