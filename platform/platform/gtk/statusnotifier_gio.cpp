// A StatusNotifierItem and its dbusmenu, written with GDBus. Calls
// from the bus are answered at once; the program's handlers run afterwards
// from the main loop, so a handler that opens a window never holds a panel's
// call open.
#include "platform/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Puts an icon with a flat menu into a desktop panel by serving two D-Bus objects, one for the
// item and one for its menu. The constructor exports both, takes a bus name and watches for the
// tray's watcher; whenever that appears, the name is registered with it. Panels then read
// properties and the menu layout, and send clicks back as method calls. Clicks are only noted in
// the shared state, and one idle callback turns them into handler calls. The GDBus callbacks and
// the idle source hold a bare pointer to that state, so the destructor has to detach them before
// it goes.
const char* const WATCHER_NAME = "org.kde.StatusNotifierWatcher";
const char* const WATCHER_PATH = "/StatusNotifierWatcher";
const char* const ITEM_PATH = "/StatusNotifierItem";
const char* const MENU_PATH = "/MenuBar";

// GDBus checks incoming calls against this description before OnMethodCall sees them, so the
// argument types here and the format strings there must change together. The order of the two
// interfaces matters too: the constructor takes the item as interfaces[0] and the menu as
// interfaces[1].
const char* const INTROSPECTION = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  </interface>
</node>
)XML";

}  // namespace

// Everything the callbacks share. It lives on the heap behind m_state, so the address given to
// GDBus and GLib stays the same until the destructor. There is no locking: the tray must be
// created on the thread that runs the main loop. Zero or null in a handle means it was not
// created.
struct statusnotifier::state {
    statusnotifier_item item;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    GCancellable* cancel = nullptr;
    guint itemObject = 0;
    guint menuObject = 0;
    guint ownId = 0;
    guint watchId = 0;
    std::string busName;
    bool registered = false;
    guint revision = 1;  // the menu's layout, told again after a check item changed
    // Handlers due from the main loop (see the file's comment): the icon's
    // click, then the menu's items by id (index + 1), in the order clicked.
    bool activatePending = false;
    // Repeated activations before the idle callback collapse into one flag, while each menu click
    // is kept here. Ids are checked with IsItem before they are added, and RunPending indexes the
    // menu with them unchecked, so the menu must not shrink in between.
    std::vector<int> clicked;
    guint idle = 0;

    // With three entries, ids 1 to 3 pass; 0, the root, and 4 do not. The lower bound is tested
    // first, since a negative id cast to size_t would become a huge number.
    bool IsItem(int id) const { return id >= 1 && static_cast<size_t>(id) <= item.menu.size(); }
    void Schedule();
    static gboolean RunPending(gpointer data);
};

namespace {

// Builds the IconPixmap array as a floating variant. A pixmap without a positive size, or with
// fewer pixels than width times height, is left out; an empty list gives an empty array, which the
// tooltip uses.
GVariant* PixmapsVariant(const std::vector<statusnotifier_pixmap>& pixmaps)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const statusnotifier_pixmap& p : pixmaps) {
        if (p.width <= 0 || p.height <= 0 || p.argb.size() < static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
            continue;
        // ARGB32 in network byte order.
        std::vector<guchar> bytes;
        bytes.reserve(p.argb.size() * 4);
        // Shifting out the highest byte first gives the same order on any host: 0x80FF0000 becomes
        // 80 FF 00 00, alpha before red, green and blue.
        for (uint32_t v : p.argb) {
            bytes.push_back(static_cast<guchar>(v >> 24));
            bytes.push_back(static_cast<guchar>(v >> 16));
            bytes.push_back(static_cast<guchar>(v >> 8));
            bytes.push_back(static_cast<guchar>(v));
        }
        // Copies the bytes, so the vector may go at the end of this round. The floating result is
        // taken over by the builder through the @ in the next format string.
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, data);
    }
    return g_variant_builder_end(&builder);
}

// The menu's properties of item id (0 is the root).
GVariant* MenuItemProperties(const statusnotifier::state& s, int id)
{
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (s.IsItem(id)) {
        // Ids are one more than the index, because dbusmenu keeps 0 for the root: id 1 is menu[0].
        const statusnotifier_menuitem& entry = s.item.menu[static_cast<size_t>(id - 1)];
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        if (entry.checkable) {
            g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
            // The check state is asked for on every read instead of being stored, so a panel that
            // reads again after LayoutUpdated gets the current value. An entry without a checked
            // callback reports 0.
            g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(entry.checked && entry.checked() ? 1 : 0));
        }
    }
    // An id that is neither the root nor an item ends here with an empty dictionary; GetProperty
    // relies on that to report an error.
    return g_variant_builder_end(&props);
}

// Lays out one level: the root lists every item, and an item has no children. For two entries,
// parent 0 yields children 1 and 2, each with an empty child array, while parent 2 yields only its
// own properties. The caller has already rejected unknown parents.
GVariant* MenuLayout(const statusnotifier::state& s, int parent)
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent == 0) {
        for (int id = 1; s.IsItem(id); ++id) {
            GVariant* child = g_variant_new("(i@a{sv}@av)", id, MenuItemProperties(s, id), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            g_variant_builder_add(&children, "v", child);
        }
    }
    // Passing the builder's address for the av part ends the builder and takes its contents, so it
    // needs no g_variant_builder_end.
    return g_variant_new("(i@a{sv}av)", parent, MenuItemProperties(s, parent), &children);
}

// Serves both objects, told apart by the interface name. Every path must answer the invocation
// exactly once, as that call also gives up the invocation. No program handler is called from here;
// clicks go into the state and Schedule arranges the rest.
void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* s = static_cast<statusnotifier::state*>(data);
    if (std::strcmp(interface, "org.kde.StatusNotifierItem") == 0) {
        if (std::strcmp(method, "Activate") == 0) {
            s->activatePending = true;
            s->Schedule();
        }
        // ContextMenu, SecondaryActivate and Scroll do nothing: the menu is
        // the panel's to show, from Menu.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (std::strcmp(method, "GetLayout") == 0) {
        gint32 parent = 0, depth = 0;
        g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
        if (parent != 0 && !s->IsItem(parent)) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.InvalidId", "no such item");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", s->revision, MenuLayout(*s, parent)));
    } else if (std::strcmp(method, "GetGroupProperties") == 0) {
        GVariantIter* ids = nullptr;
        g_variant_get(parameters, "(ai^a&s)", &ids, nullptr);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        while (g_variant_iter_next(ids, "i", &id)) {
            // Unknown ids are skipped, so one stale id does not spoil the answer for the others.
            if (id == 0 || s->IsItem(id))
                g_variant_builder_add(&result, "(i@a{sv})", id, MenuItemProperties(*s, id));
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    } else if (std::strcmp(method, "GetProperty") == 0) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        GVariant* props = MenuItemProperties(*s, id);
        // The looked-up value carries its own reference and outlives the dictionary. The
        // dictionary is still floating, so it is sunk before the unref that frees it. An unknown
        // id and an unknown name both come out as null here and get the same error.
        GVariant* value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(g_variant_ref_sink(props));
        if (value == nullptr) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.InvalidProperty", "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (std::strcmp(method, "Event") == 0) {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        // Other events, such as hovering, are answered but have no effect.
        if (s->IsItem(id) && std::strcmp(event, "clicked") == 0) {
            s->clicked.push_back(id);
            s->Schedule();
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (std::strcmp(method, "EventGroup") == 0) {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        gint32 id = 0;
        const gchar* event = nullptr;
        GVariant* eventData = nullptr;
        guint32 timestamp = 0;
        // g_variant_iter_loop releases eventData before each next round and at the end. Leaving
        // the loop early would make the caller responsible for unreferencing it.
        while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &eventData, &timestamp)) {
            if (s->IsItem(id) && std::strcmp(event, "clicked") == 0) {
                s->clicked.push_back(id);
                s->Schedule();
            }
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else if (std::strcmp(method, "AboutToShow") == 0) {
        // No update is needed before showing: changes to check items are announced by
        // LayoutUpdated from RunPending.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

// Values are returned floating and GDBus takes them over. A null return must come with error set,
// which is why names that match nothing fall through to the end. Only two interfaces are
// registered, so whatever is not the menu is the item.
GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError** error,
                        gpointer data)
{
    auto* s = static_cast<statusnotifier::state*>(data);
    const statusnotifier_item& item = s->item;
    if (std::strcmp(interface, "com.canonical.dbusmenu") == 0) {
        if (std::strcmp(name, "Version") == 0)
            return g_variant_new_uint32(3);
        if (std::strcmp(name, "TextDirection") == 0)
            return g_variant_new_string("ltr");
        if (std::strcmp(name, "Status") == 0)
            return g_variant_new_string("normal");
        if (std::strcmp(name, "IconThemePath") == 0)
            return g_variant_new_strv(nullptr, 0);
    } else {
        if (std::strcmp(name, "Category") == 0)
            return g_variant_new_string("ApplicationStatus");
        if (std::strcmp(name, "Id") == 0)
            return g_variant_new_string(item.id.c_str());
        if (std::strcmp(name, "Title") == 0)
            return g_variant_new_string(item.title.c_str());
        if (std::strcmp(name, "Status") == 0)
            return g_variant_new_string("Active");
        if (std::strcmp(name, "WindowId") == 0)
            return g_variant_new_int32(0);
        if (std::strcmp(name, "IconName") == 0)
            return g_variant_new_string(item.iconName.c_str());
        if (std::strcmp(name, "IconPixmap") == 0)
            return PixmapsVariant(item.pixmaps);
        if (std::strcmp(name, "IconThemePath") == 0)
            return g_variant_new_string("");
        if (std::strcmp(name, "ToolTip") == 0)
            return g_variant_new("(s@a(iiay)ss)", item.iconName.c_str(), PixmapsVariant({}), item.title.c_str(), "");
        // FALSE tells the panel that the item has an action of its own, so a click can arrive as
        // Activate instead of just opening the menu.
        if (std::strcmp(name, "ItemIsMenu") == 0)
            return g_variant_new_boolean(FALSE);
        if (std::strcmp(name, "Menu") == 0)
            return g_variant_new_object_path(MENU_PATH);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

// Shared by both objects. The setter is null because the introspection declares each property
// read-only.
const GDBusInterfaceVTable VTABLE = {OnMethodCall, OnGetProperty, nullptr, {nullptr}};

void OnRegistered(GObject* source, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        // A cancelled call means the destructor has run and data may already be freed, so it must
        // not be touched on this path. Other errors arrive while the state still exists.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            std::fprintf(stderr, "tarnwick: the tray (StatusNotifierWatcher) refused the icon: %s\n", error->message);
            static_cast<statusnotifier::state*>(data)->registered = false;
        }
        g_error_free(error);
        return;
    }
    g_variant_unref(reply);
    static_cast<statusnotifier::state*>(data)->registered = true;
}

// Runs if the watcher is already there when the watch starts, and again when it comes back, for
// instance after a panel restart, so the icon is registered anew each time. The registration
// counts only once OnRegistered sees the reply.
void OnWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data)
{
    auto* s = static_cast<statusnotifier::state*>(data);
    g_dbus_connection_call(bus, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", s->busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, s->cancel,
                           OnRegistered, s);
}

void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer data)
{
    static_cast<statusnotifier::state*>(data)->registered = false;
}

}  // namespace

// Adds at most one idle source: a nonzero idle means a run is already due and will pick up
// whatever was queued since.
void statusnotifier::state::Schedule()
{
    if (idle == 0)
        idle = g_idle_add(&state::RunPending, this);
}

// Runs what was queued, in three steps: check items, then the icon's activation, then the plain
// items. If plain item 1, check item 3 and the icon are clicked before this runs, the order is 3,
// icon, 1.
gboolean statusnotifier::state::RunPending(gpointer data)
{
    auto* s = static_cast<state*>(data);
    // Cleared before any handler runs. A click that arrives while a handler runs its own loop can
    // then schedule a new callback, and a handler that destroys the tray leaves the destructor no
    // source to remove.
    s->idle = 0;
    const bool activate = s->activatePending;
    std::vector<int> clicked;
    // Taking the queue out leaves an empty one for clicks that come in during the handlers; they
    // wait for the next run.
    clicked.swap(s->clicked);
    s->activatePending = false;
    // Check items first, then the panels are told to read the menu again.
    bool checks = false;
    for (int id : clicked) {
        const statusnotifier_menuitem& entry = s->item.menu[static_cast<size_t>(id - 1)];
        if (entry.checkable && entry.onClick) {
            // Called in place, with the state still in use afterwards, so a checkable item's
            // handler must not destroy the tray.
            entry.onClick();
            checks = true;
        }
    }
    if (checks) {
        // Several check clicks in one run share a single new revision, from 1 to 2 the first time.
        // The parent 0 in the signal makes panels read the layout again from the root.
        ++s->revision;
        g_dbus_connection_emit_signal(s->bus, nullptr, MENU_PATH, "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", s->revision, 0), nullptr);
    }
    // Copies: the rest may end the program, or destroy the tray and this state.
    std::vector<std::function<void()>> handlers;
    if (activate && s->item.onActivate)
        handlers.push_back(s->item.onActivate);
    for (int id : clicked) {
        const statusnotifier_menuitem& entry = s->item.menu[static_cast<size_t>(id - 1)];
        if (!entry.checkable && entry.onClick)
            handlers.push_back(entry.onClick);
    }
    // From the first call on, s may be gone; only the local copies are used here.
    for (const auto& handler : handlers)
        handler();
    return G_SOURCE_REMOVE;
}

statusnotifier::statusnotifier(statusnotifier_item item) : m_state(std::make_unique<state>())
{
    state& s = *m_state;
    s.item = std::move(item);
    GError* error = nullptr;
    s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (s.bus == nullptr) {
        std::fprintf(stderr, "tarnwick: no session bus for the tray icon: %s\n", error->message);
        g_error_free(error);
        // Without a bus the object stays inert: nothing is exported, IsRegistered stays false, and
        // the destructor returns early.
        return;
    }
    s.cancel = g_cancellable_new();
    s.node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    // Both objects are exported before the name is requested and the watcher is told, since a
    // panel may read them as soon as it learns of the icon.
    s.itemObject = g_dbus_connection_register_object(s.bus, ITEM_PATH, s.node->interfaces[0], &VTABLE, &s, nullptr, nullptr);
    s.menuObject = g_dbus_connection_register_object(s.bus, MENU_PATH, s.node->interfaces[1], &VTABLE, &s, nullptr, nullptr);
    // The bus name StatusNotifierItems own: unique per process and item.
    static int count = 0;
    // For process 4321 the first item is org.kde.StatusNotifierItem-4321-1 and the next ends in
    // -2.
    s.busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    s.ownId = g_bus_own_name_on_connection(s.bus, s.busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    s.watchId = g_bus_watch_name_on_connection(s.bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, OnWatcherAppeared,
                                               OnWatcherVanished, &s, nullptr);
}

statusnotifier::~statusnotifier()
{
    state& s = *m_state;
    if (s.bus == nullptr)
        return;
    // Comes first so that a registration still under way reports cancellation to OnRegistered,
    // which then leaves the state alone.
    g_cancellable_cancel(s.cancel);
    if (s.idle != 0)
        g_source_remove(s.idle);
    // The watch and both objects were given the state's address, so they are taken down before
    // m_state is freed.
    g_bus_unwatch_name(s.watchId);
    g_bus_unown_name(s.ownId);
    g_dbus_connection_unregister_object(s.bus, s.itemObject);
    g_dbus_connection_unregister_object(s.bus, s.menuObject);
    // The watcher sees the name go at once, so the panel drops the icon.
    g_dbus_connection_flush_sync(s.bus, nullptr, nullptr);
    g_dbus_node_info_unref(s.node);
    g_object_unref(s.cancel);
    // Drops only this object's reference; g_bus_get_sync hands out one connection shared across
    // the process.
    g_object_unref(s.bus);
}

bool statusnotifier::IsRegistered() const
{
    return m_state->registered;
}

// Asks the bus itself, without needing a tray object. It blocks for at most a second on the call,
// and no bus, an error or a timeout all count as no watcher.
bool StatusNotifierWatcherPresent()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean present = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &present);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return present;
}
