/* Frame transport over the helper's private socket. Reads are drained whenever the socket is
   readable; writes go out at once when they can and otherwise wait in an outbox that is flushed
   when the socket becomes writable, so the GTK main loop never blocks on the component. */
#include "channel.h"
#include "../WebViewProtocol.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <glib-unix.h>

/* Stays -1 until channel_start, so channel_send drops every frame sent before the channel starts
   and never touches the buffers that start creates. */
static int channelFd = -1;
/* Holds received bytes that do not yet make a whole frame. */
static GByteArray* inbox;
/* Holds frame bytes the socket has not taken yet, in the order they were sent. */
static GByteArray* outbox;
/* The id of the G_IO_OUT watch while one is installed, 0 otherwise. */
static guint writeWatch;
/* Once TRUE it stays TRUE, so closedHandler runs at most once and nothing more is read or sent. */
static gboolean closed;
static ChannelFrameHandler frameHandler;
static ChannelClosedHandler closedHandler;

void channel_put_u32 (guint8* where, guint32 value)
{
    /* Little-endian, the byte order channel_get_u32 reads back: 0x01020304 is written as 04 03 02
       01. */
    for (int i = 0; i < 4; ++i)
        where[i] = (guint8) (value >> (8 * i));
}

guint32 channel_get_u32 (const guint8* where)
{
    return (guint32) where[0] | ((guint32) where[1] << 8) | ((guint32) where[2] << 16) | ((guint32) where[3] << 24);
}

static void close_channel (void)
{
    if (closed)
        return;

    closed = TRUE;
    if (closedHandler != NULL)
        closedHandler();
}

/* Takes every complete frame off the front of the inbox; FALSE when the stream is corrupt. */
static gboolean dispatch_frames (void)
{
    gsize used = 0;

    /* The loop checks closed on every pass because a frame handler can close the channel through a
       failing channel_send, and no frame after that is handed on. */
    while (! closed && inbox->len - used >= HM_WEBVIEW_HEADER_SIZE)
    {
        const guint8* at = inbox->data + used;
        guint32 size = channel_get_u32 (at);

        /* A length over the limit cannot be trusted, so the frame is not waited for and the caller
           closes the channel. */
        if (size > HM_WEBVIEW_MAX_FRAME)
            return FALSE;

        /* A frame whose payload has only partly arrived stays in the inbox until a later read
           completes it. */
        if (inbox->len - used < HM_WEBVIEW_HEADER_SIZE + (gsize) size)
            break;

        used += HM_WEBVIEW_HEADER_SIZE + size;
        /* The payload points into the inbox and lasts only for this call, because the range is
           removed below. */
        frameHandler (at[4], at + HM_WEBVIEW_HEADER_SIZE, size);
    }

    /* All handed-on frames are removed at once, so the inbox moves its bytes once per read and not
       once per frame. */
    g_byte_array_remove_range (inbox, 0, (guint) used);
    return TRUE;
}

static gboolean on_readable (gint fd, GIOCondition condition, gpointer unused)
{
    (void) condition;
    (void) unused;
    guint8 chunk[65536];

    for (;;)
    {
        /* The socket is read without blocking until it is empty, so a single wake-up drains
           everything that arrived. */
        ssize_t got = recv (fd, chunk, sizeof chunk, MSG_DONTWAIT);

        if (got > 0)
        {
            g_byte_array_append (inbox, chunk, (guint) got);
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        /* recv returns 0 when the other end has closed its side. */
        close_channel(); /* end of stream or a hard error */
        return G_SOURCE_REMOVE;
    }

    if (! dispatch_frames())
    {
        close_channel();
        return G_SOURCE_REMOVE;
    }

    /* A handler may have closed the channel while frames were being dispatched. */
    return closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

/* Writes what the socket takes now; TRUE when the outbox is empty afterwards. */
static gboolean flush_outbox (void)
{
    while (outbox->len > 0)
    {
        /* MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. A partial send
           removes only the bytes that went out. */
        ssize_t sent = send (channelFd, outbox->data, outbox->len, MSG_DONTWAIT | MSG_NOSIGNAL);

        if (sent > 0)
        {
            g_byte_array_remove_range (outbox, 0, (guint) sent);
            continue;
        }

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return FALSE;

        /* After a hard error nothing can be delivered any more, so the queue is dropped. Returning
           TRUE keeps any watch from staying or being added. */
        g_byte_array_set_size (outbox, 0);
        close_channel();
        return TRUE;
    }

    return TRUE;
}

static gboolean on_writable (gint fd, GIOCondition condition, gpointer unused)
{
    (void) fd;
    (void) condition;
    (void) unused;

    if (flush_outbox())
    {
        /* Back to 0, so the next channel_send tries to write at once. */
        writeWatch = 0;
        return G_SOURCE_REMOVE;
    }

    return G_SOURCE_CONTINUE;
}

void channel_send (guint8 type, const void* head, gsize headSize, const void* body, gsize bodySize)
{
    if (closed || channelFd < 0 || headSize + bodySize > HM_WEBVIEW_MAX_FRAME)
        return;

    guint8 header[HM_WEBVIEW_HEADER_SIZE];
    /* The length counts the payload only, not the header. */
    channel_put_u32 (header, (guint32) (headSize + bodySize));
    header[4] = type;

    g_byte_array_append (outbox, header, sizeof header);
    if (headSize > 0)
        g_byte_array_append (outbox, head, (guint) headSize);
    if (bodySize > 0)
        g_byte_array_append (outbox, body, (guint) bodySize);

    /* While a watch is pending the new frame just waits behind the earlier bytes. Otherwise it is
       written now, and a watch is added only for what the socket would not take. */
    if (writeWatch == 0 && ! flush_outbox())
        writeWatch = g_unix_fd_add (channelFd, G_IO_OUT, on_writable, NULL);
}

static gboolean read_exactly (int fd, guint8* into, gsize size, gint64 deadline)
{
    gsize have = 0;

    while (have < size)
    {
        /* The time left is worked out again on each pass, so the whole read shares one deadline.
           Less than 1 ms left counts as timed out. */
        int left = (int) ((deadline - g_get_monotonic_time()) / 1000);
        if (left <= 0)
            return FALSE;

        struct pollfd p = { fd, POLLIN, 0 };
        int ready = poll (&p, 1, left);

        if (ready < 0 && errno == EINTR)
            continue;
        /* 0 from poll means the time ran out. */
        if (ready <= 0)
            return FALSE;

        ssize_t got = recv (fd, into + have, size - have, MSG_DONTWAIT);

        if (got > 0)
            have += (gsize) got;
        else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return FALSE;
    }

    return TRUE;
}

gboolean channel_read_frame_blocking (int fd, int timeoutMs, guint8* type, GByteArray* payload)
{
    /* The header and the payload share one deadline, so a frame that trickles in still fails after
       timeoutMs. */
    gint64 deadline = g_get_monotonic_time() + (gint64) timeoutMs * 1000;
    guint8 header[HM_WEBVIEW_HEADER_SIZE];

    if (! read_exactly (fd, header, sizeof header, deadline))
        return FALSE;

    guint32 size = channel_get_u32 (header);
    if (size > HM_WEBVIEW_MAX_FRAME)
        return FALSE;

    g_byte_array_set_size (payload, size);
    *type = header[4];
    return read_exactly (fd, payload->data, size, deadline);
}

void channel_start (int fd, ChannelFrameHandler onFrame, ChannelClosedHandler onClosed)
{
    channelFd = fd;
    frameHandler = onFrame;
    closedHandler = onClosed;
    inbox = g_byte_array_new();
    outbox = g_byte_array_new();
    /* G_IO_HUP and G_IO_ERR also wake on_readable, where recv then reports the end of the stream
       or the error. */
    g_unix_fd_add (fd, G_IO_IN | G_IO_HUP | G_IO_ERR, on_readable, NULL);
}
