// The GlobalShortcuts portal over GDBus, in its documented steps: wait for
// the portal on the session bus (it is never started for this), check that it
// offers the interface, create a session, bind the shortcut, then take each
// Activated signal of that session, from the portal's own connection only.
#include "platform/gtk/globalshortcuts_gio.h"

#include "platform/hotkey.h"

#include <gio/gio.h>
#include <wx/event.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace portal {

namespace {

const char* const PORTAL = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
const char* const SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts";
const char* const REQUEST = "org.freedesktop.portal.Request";
const char* const SESSION = "org.freedesktop.portal.Session";
const char* const SHORTCUT_ID = "select";

struct binding {
    wxEvtHandler* target = nullptr;
    int id = 0;
    char letter = 'a';
    GDBusConnection* bus = nullptr;
    guint watch = 0;
    GCancellable* cancellable = nullptr;
    std::string owner;    // the portal's unique name while it runs
    std::string session;  // our session's object path, once made
    std::string request;  // the request whose Response is awaited
    void (*onResponse)(binding& b, guint32 response, GVariant* results) = nullptr;
    guint responseSubscription = 0;
    guint activatedSubscription = 0;
    unsigned tokens = 0;
};

binding* g_binding = nullptr;

void Unsubscribe(binding& b, guint& subscription)
{
    if (subscription != 0)
        g_dbus_connection_signal_unsubscribe(b.bus, subscription);
    subscription = 0;
}

std::string NextToken(binding& b)
{
    return "tarnwick" + std::to_string(++b.tokens);
}

// Where the portal puts the Request object of a call with this token.
std::string RequestPath(binding& b, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name(b.bus);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
}

void OnResponse(GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant* parameters,
                gpointer data)
{
    auto* b = static_cast<binding*>(data);
    // Subscribed by the portal's unique name; checked again all the same,
    // as a forged answer would bind or fire on another's word.
    if (b->owner != sender || b->request != path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    Unsubscribe(*b, b->responseSubscription);
    b->request.clear();
    if (b->onResponse)
        b->onResponse(*b, response, results);
    g_variant_unref(results);
}

void AwaitResponse(binding& b, const std::string& path, void (*onResponse)(binding&, guint32, GVariant*))
{
    Unsubscribe(b, b.responseSubscription);
    b.request = path;
    b.onResponse = onResponse;
    b.responseSubscription = g_dbus_connection_signal_subscribe(b.bus, b.owner.c_str(), REQUEST, "Response", path.c_str(),
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &b, nullptr);
}

// A call's reply names its Request object; an older portal may put it
// elsewhere than asked.
void OnRequestCalled(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            auto* b = static_cast<binding*>(data);
            Unsubscribe(*b, b->responseSubscription);
            std::fprintf(stderr, "tarnwick: the desktop portal refused the global shortcut: %s\n", error->message);
        }
        g_error_free(error);
        return;
    }
    auto* b = static_cast<binding*>(data);
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (b->request != handle)
        AwaitResponse(*b, handle, b->onResponse);
    g_variant_unref(reply);
}

void OnActivated(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data)
{
    auto* b = static_cast<binding*>(data);
    if (b->owner != sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
        return;
    const char* session = nullptr;
    const char* shortcut = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcut, nullptr, nullptr);
    if (b->session != session || std::string(shortcut) != SHORTCUT_ID)
        return;
    wxKeyEvent event(wxEVT_HOTKEY);
    event.SetId(b->id);
    event.SetEventObject(b->target);
    b->target->AddPendingEvent(event);
}

void OnBound(binding&, guint32 response, GVariant*)
{
    // 1: the user said no; 2: ended otherwise. The compositor's own binding
    // (as the help window says) still works.
    if (response != 0)
        std::fprintf(stderr, "tarnwick: the desktop portal did not bind the global shortcut (answer %u)\n", response);
}

void OnSessionCreated(binding& b, guint32 response, GVariant* results)
{
    const char* session = nullptr;
    if (response != 0 || !g_variant_lookup(results, "session_handle", "&s", &session) || !g_variant_is_object_path(session))
        return;
    b.session = session;
    Unsubscribe(b, b.activatedSubscription);
    // No arg0 in the rule: the bus matches it against strings only, and
    // the session is an object path.
    b.activatedSubscription = g_dbus_connection_signal_subscribe(b.bus, b.owner.c_str(), SHORTCUTS, "Activated", PORTAL_PATH,
                                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnActivated, &b, nullptr);

    const std::string token = NextToken(b);
    AwaitResponse(b, RequestPath(b, token), OnBound);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("Select a region to capture"));
    // The trigger in the portal's own notation: modifiers, then the key.
    const std::string trigger = std::string("ALT+SHIFT+") + static_cast<char>(std::tolower(static_cast<unsigned char>(b.letter)));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", SHORTCUT_ID, &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_dbus_connection_call(b.bus, b.owner.c_str(), PORTAL_PATH, SHORTCUTS, "BindShortcuts",
                           g_variant_new("(oa(sa{sv})sa{sv})", session, &shortcuts, "", &options), G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, b.cancellable, OnRequestCalled, &b);
}

void CreateSession(binding& b)
{
    const std::string token = NextToken(b);
    AwaitResponse(b, RequestPath(b, token), OnSessionCreated);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    g_dbus_connection_call(b.bus, b.owner.c_str(), PORTAL_PATH, SHORTCUTS, "CreateSession", g_variant_new("(a{sv})", &options),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, b.cancellable, OnRequestCalled, &b);
}

// The portal answers the interface's version only where it has a backend
// that implements it (xdg-desktop-portal-wlr has none).
void OnVersion(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        g_error_free(error);
        return;
    }
    g_variant_unref(reply);
    CreateSession(*static_cast<binding*>(data));
}

void OnPortalAppeared(GDBusConnection*, const char*, const char* owner, gpointer data)
{
    auto* b = static_cast<binding*>(data);
    b->owner = owner;
    b->session.clear();
    g_dbus_connection_call(b->bus, owner, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", SHORTCUTS, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           -1, b->cancellable, OnVersion, b);
}

void OnPortalVanished(GDBusConnection*, const char*, gpointer data)
{
    auto* b = static_cast<binding*>(data);
    Unsubscribe(*b, b->responseSubscription);
    Unsubscribe(*b, b->activatedSubscription);
    b->owner.clear();
    b->session.clear();
    b->request.clear();
}

}  // namespace

bool BindGlobalShortcut(wxEvtHandler* target, int id, char letter)
{
    ReleaseGlobalShortcut(nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    auto* b = new binding;
    b->target = target;
    b->id = id;
    b->letter = letter;
    b->bus = bus;
    b->cancellable = g_cancellable_new();
    b->watch = g_bus_watch_name_on_connection(bus, PORTAL, G_BUS_NAME_WATCHER_FLAGS_NONE, OnPortalAppeared, OnPortalVanished, b,
                                              nullptr);
    g_binding = b;
    return true;
}

void ReleaseGlobalShortcut(wxEvtHandler* target)
{
    binding* b = g_binding;
    if (!b || (target && b->target != target))
        return;
    g_cancellable_cancel(b->cancellable);
    g_bus_unwatch_name(b->watch);
    Unsubscribe(*b, b->responseSubscription);
    Unsubscribe(*b, b->activatedSubscription);
    if (!b->session.empty() && !b->owner.empty())
        g_dbus_connection_call(b->bus, b->owner.c_str(), b->session.c_str(), SESSION, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    g_object_unref(b->cancellable);
    g_object_unref(b->bus);
    delete b;
    g_binding = nullptr;
}

}  // namespace portal
