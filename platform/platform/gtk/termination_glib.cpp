// Termination signals through GLib's main loop, which wxGTK runs: GLib's own
// handler only wakes the loop, and the callback runs there like any event.
#include "platform/termination.h"

#include <glib-unix.h>

#include <csignal>

namespace {

void (*g_onRequest)() = nullptr;

gboolean OnTerminationSignal(gpointer /*data*/)
{
    if (g_onRequest)
        g_onRequest();
    return G_SOURCE_CONTINUE;
}

}  // namespace

void WatchTerminationRequests(void (*onRequest)())
{
    g_onRequest = onRequest;
    g_unix_signal_add(SIGTERM, OnTerminationSignal, nullptr);
    g_unix_signal_add(SIGINT, OnTerminationSignal, nullptr);
    g_unix_signal_add(SIGHUP, OnTerminationSignal, nullptr);
}
