// Portal calls over GDBus. A Response is taken only from the portal's own bus
// name: the bus and GDBus check the sender of the signal.
#include "platform/wayland/portalrequest_wayland.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

const char* const PORTAL_NAME = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";

namespace {

const char* const REQUEST_INTERFACE = "org.freedesktop.portal.Request";

// Live calls per main context, for DrainPortalCalls.
std::map<GMainContext*, int> g_live;

struct request;
// Calls still waiting for their answer: withdrawn when the process ends.
std::set<request*> g_waiting;

// One call. Held by its maker until Finish, by the signal subscription and
// by the pending method call.
struct request {
    int refs = 1;
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    GCancellable* cancel = nullptr;
    guint subscription = 0;
    GSource* timeout = nullptr;
    std::string path;  // the Request object listened on
    int waitMs = 0;
    bool finished = false;
    portal_answer answered;
};

void Unref(request* r)
{
    if (--r->refs > 0)
        return;
    g_clear_object(&r->cancel);
    g_clear_object(&r->bus);
    if (--g_live[r->context] == 0)
        g_live.erase(r->context);
    g_main_context_unref(r->context);
    delete r;
}

void UnrefNotify(gpointer data)
{
    Unref(static_cast<request*>(data));
}

// Withdraws the question: a dialog the portal still shows goes, and a
// later answer to it does nothing. Sent at once, as the process may end
// next. (xdg-desktop-portal 1.16 takes it only once its consent question,
// if one is open, has been answered: GNOME 43's stays on the screen.)
void Close(request* r)
{
    g_dbus_connection_call(r->bus, PORTAL_NAME, r->path.c_str(), REQUEST_INTERFACE, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(r->bus, nullptr, nullptr);
}

void CloseWaiting()
{
    for (request* r : g_waiting)
        Close(r);
    g_waiting.clear();
}

void Finish(request* r, uint32_t response, GVariant* results, const std::string& failure)
{
    if (r->finished)
        return;
    r->finished = true;
    g_waiting.erase(r);
    if (r->subscription) {
        g_dbus_connection_signal_unsubscribe(r->bus, r->subscription);
        r->subscription = 0;
    }
    if (r->timeout) {
        g_source_destroy(r->timeout);
        g_source_unref(r->timeout);
        r->timeout = nullptr;
    }
    g_cancellable_cancel(r->cancel);
    GVariant* empty = results ? nullptr : g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    portal_answer answered = std::move(r->answered);
    answered(response, results ? results : empty, failure);
    if (empty)
        g_variant_unref(empty);
    Unref(r);
}

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data)
{
    auto* r = static_cast<request*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    Finish(r, response, results, "");
    g_variant_unref(results);
}

void Subscribe(request* r, const std::string& path)
{
    if (r->subscription)
        g_dbus_connection_signal_unsubscribe(r->bus, r->subscription);
    r->path = path;
    ++r->refs;
    r->subscription = g_dbus_connection_signal_subscribe(r->bus, PORTAL_NAME, REQUEST_INTERFACE, "Response",
                                                         path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse,
                                                         r, UnrefNotify);
}

void OnCalled(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* r = static_cast<request*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!r->finished)
            Finish(r, 2, nullptr, std::string("the desktop portal did not take the call: ") + error->message);
        g_error_free(error);
    } else {
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        // Portals older than the handle_token option answer on another path.
        if (!r->finished && r->path != handle)
            Subscribe(r, handle);
        g_variant_unref(reply);
    }
    Unref(r);
}

gboolean OnTimeout(gpointer data)
{
    auto* r = static_cast<request*>(data);
    // The portal may still be asking the user: withdraw the question.
    Close(r);
    g_source_unref(r->timeout);
    r->timeout = nullptr;
    Finish(r, 2, nullptr, "the desktop portal did not answer within " + std::to_string(r->waitMs / 1000) + " s");
    return G_SOURCE_REMOVE;
}

}  // namespace

std::string PortalToken()
{
    static unsigned counter = 0;
    return "tarnwick" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

GDBusConnection* PortalBus()
{
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

void CallPortal(const char* interface, const char* method, const std::function<GVariant*(const std::string& token)>& args,
                int waitMs, portal_answer answered)
{
    auto* r = new request;
    r->answered = std::move(answered);
    r->waitMs = waitMs;
    r->context = g_main_context_ref_thread_default();
    ++g_live[r->context];
    r->cancel = g_cancellable_new();
    r->bus = PortalBus();
    if (!r->bus) {
        Finish(r, 2, nullptr, "no session bus to reach the desktop portal");
        return;
    }
    // The Request object's path is known before the call (handle_token), so
    // that an answer faster than the call's reply is not missed.
    const std::string token = PortalToken();
    std::string sender = g_dbus_connection_get_unique_name(r->bus) + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    Subscribe(r, std::string(PORTAL_PATH) + "/request/" + sender + "/" + token);
    static const bool closingAtExit = std::atexit(CloseWaiting) == 0;
    (void)closingAtExit;
    g_waiting.insert(r);

    r->timeout = g_timeout_source_new(static_cast<guint>(waitMs));
    g_source_set_callback(r->timeout, OnTimeout, r, nullptr);
    g_source_attach(r->timeout, r->context);

    ++r->refs;
    g_dbus_connection_call(r->bus, PORTAL_NAME, PORTAL_PATH, interface, method, args(token), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, waitMs, r->cancel, OnCalled, r);
}

GVariant* CallPortalNow(const char* interface, const char* method, GVariant* args, const char* replyType,
                        GUnixFDList** outFds, std::string& failure)
{
    GDBusConnection* bus = PortalBus();
    if (!bus) {
        if (args)
            g_variant_unref(g_variant_ref_sink(args));
        failure = "no session bus to reach the desktop portal";
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, PORTAL_NAME, PORTAL_PATH, interface, method, args, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr, outFds, nullptr, &error);
    if (!reply) {
        failure = std::string("the desktop portal did not take the call: ") + error->message;
        g_error_free(error);
    }
    g_object_unref(bus);
    return reply;
}

void DrainPortalCalls(GMainContext* context)
{
    // The calls' last callbacks (a cancelled call, a dropped subscription)
    // come on this context.
    while (g_live.count(context))
        g_main_context_iteration(context, TRUE);
}
