/* The helper's end of the private socket: frames in, frames out, on the GLib main loop. */
#ifndef HM_HELPER_CHANNEL_H
#define HM_HELPER_CHANNEL_H

#include <glib.h>

typedef void (*ChannelFrameHandler) (guint8 type, const guint8* payload, gsize size);
typedef void (*ChannelClosedHandler) (void);

/* Waits up to timeoutMs for one whole frame before the main loop runs (the start-up frame). */
gboolean channel_read_frame_blocking (int fd, int timeoutMs, guint8* type, GByteArray* payload);

/* From now on frames arriving on fd go to onFrame; onClosed runs once when the socket ends. */
void channel_start (int fd, ChannelFrameHandler onFrame, ChannelClosedHandler onClosed);

/* Queues a frame whose payload is head followed by body (either may be empty); never blocks. */
void channel_send (guint8 type, const void* head, gsize headSize, const void* body, gsize bodySize);

void channel_put_u32 (guint8* where, guint32 value);
guint32 channel_get_u32 (const guint8* where);

#endif
