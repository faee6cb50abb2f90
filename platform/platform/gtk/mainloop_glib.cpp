// Descriptors watched by GLib's main loop, which wxGTK runs.
#include "platform/posix/mainloop.h"

#include <glib-unix.h>

namespace {

// Carries a callback and its data through GLib's single user pointer; WatchReadable allocates the
// Watch, and OnReady frees it once the callback returns false.
struct Watch {
    bool (*onReadable)(int fd, void* data);
    void* data;
};

gboolean OnReady(gint fd, GIOCondition /*condition*/, gpointer user)
{
    auto* watch = static_cast<Watch*>(user);
    if (watch->onReadable(fd, watch->data))
        return G_SOURCE_CONTINUE;
    // GLib drops the source on G_SOURCE_REMOVE, so nothing reaches this pointer again.
    delete watch;
    return G_SOURCE_REMOVE;
}

}  // namespace

void WatchReadable(int fd, bool (*onReadable)(int fd, void* data), void* data)
{
    g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReady, new Watch{onReadable, data});
}
