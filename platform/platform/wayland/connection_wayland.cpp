// The registry lives on a queue of its own, dispatched by those that read the
// connection (the main loop, screencopy's waits): its events wait there until
// then. Every reader takes its turn through wl_display_prepare_read, so that
// events one reads for another's queue wait there for it.
#include "platform/wayland/connection_wayland.h"

#include <wayland-client.h>

#include <algorithm>

namespace wayland {

namespace {

// Reads the connection from the GLib main loop and dispatches the default
// queue and the registry's. Between prepare and check it holds a read
// prepared, which check always reads or cancels: no other read of the
// connection may wait on it meanwhile.
struct main_loop_source {
    GSource base;
    GPollFD poll;
    wl_display* display;
    wl_event_queue* registry;
    bool reading;
    bool lost;
};

gboolean Prepare(GSource* base, gint* timeout)
{
    auto* s = reinterpret_cast<main_loop_source*>(base);
    *timeout = -1;
    if (s->lost)
        return TRUE;
    if (s->reading)
        return FALSE;
    // Events another reader queued for these queues are dispatched first.
    if (wl_display_prepare_read_queue(s->display, s->registry) != 0)
        return TRUE;
    wl_display_cancel_read(s->display);
    if (wl_display_prepare_read(s->display) != 0)
        return TRUE;
    s->reading = true;
    wl_display_flush(s->display);
    return FALSE;
}

gboolean Check(GSource* base)
{
    auto* s = reinterpret_cast<main_loop_source*>(base);
    if (s->reading) {
        if (s->poll.revents & G_IO_IN) {
            if (wl_display_read_events(s->display) < 0)
                s->lost = true;
        } else {
            wl_display_cancel_read(s->display);
        }
        s->reading = false;
    }
    return s->lost || (s->poll.revents & (G_IO_IN | G_IO_ERR | G_IO_HUP)) != 0;
}

gboolean Dispatch(GSource* base, GSourceFunc, gpointer)
{
    auto* s = reinterpret_cast<main_loop_source*>(base);
    if (s->lost || (s->poll.revents & (G_IO_ERR | G_IO_HUP)) || wl_display_dispatch_pending(s->display) < 0 ||
        wl_display_dispatch_queue_pending(s->display, s->registry) < 0) {
        s->lost = true;
        return G_SOURCE_REMOVE;
    }
    // What the listeners sent (a selection's answer) leaves now.
    wl_display_flush(s->display);
    return G_SOURCE_CONTINUE;
}

void Finalize(GSource* base)
{
    auto* s = reinterpret_cast<main_loop_source*>(base);
    if (s->reading)
        wl_display_cancel_read(s->display);
    s->reading = false;
}

GSourceFuncs MAIN_LOOP_FUNCS = {Prepare, Check, Dispatch, Finalize, nullptr, nullptr};

}  // namespace

void wayland_connection::OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    auto* c = static_cast<wayland_connection*>(data);
    c->m_globals.push_back({name, interface, version});
    // A copy: a watch may add or drop watches of its own.
    const std::vector<watcher> watchers = c->m_watchers;
    for (const watcher& w : watchers)
        w.watch->GlobalAdded(w.registry, name, interface, version);
}

void wayland_connection::OnGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* c = static_cast<wayland_connection*>(data);
    c->m_globals.erase(std::remove_if(c->m_globals.begin(), c->m_globals.end(),
                                      [name](const global& g) { return g.name == name; }),
                       c->m_globals.end());
    const std::vector<watcher> watchers = c->m_watchers;
    for (const watcher& w : watchers)
        w.watch->GlobalRemoved(name);
}

const wl_registry_listener wayland_connection::REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

wl_display* wayland_connection::Open()
{
    if (m_display)
        return m_display;
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return nullptr;
    m_queue = wl_display_create_queue(m_display);
    m_registry = wl_display_get_registry(m_display);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(m_registry), m_queue);
    wl_registry_add_listener(m_registry, &REGISTRY_LISTENER, this);
    if (wl_display_roundtrip_queue(m_display, m_queue) < 0) {
        Close();
        return nullptr;
    }
    m_source = g_source_new(&MAIN_LOOP_FUNCS, sizeof(main_loop_source));
    auto* s = reinterpret_cast<main_loop_source*>(m_source);
    s->poll = {wl_display_get_fd(m_display), static_cast<gushort>(G_IO_IN | G_IO_ERR | G_IO_HUP), 0};
    s->display = m_display;
    s->registry = m_queue;
    s->reading = false;
    s->lost = false;
    g_source_add_poll(m_source, &s->poll);
    g_source_attach(m_source, nullptr);
    return m_display;
}

void wayland_connection::Close()
{
    if (!m_display)
        return;
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
    for (const watcher& w : m_watchers)
        wl_proxy_wrapper_destroy(w.registry);
    m_watchers.clear();
    wl_registry_destroy(m_registry);
    wl_event_queue_destroy(m_queue);
    wl_display_disconnect(m_display);
    m_registry = nullptr;
    m_queue = nullptr;
    m_display = nullptr;
    m_globals.clear();
}

bool wayland_connection::Lost() const
{
    if (!m_display)
        return false;
    return wl_display_get_error(m_display) != 0 || (m_source && reinterpret_cast<main_loop_source*>(m_source)->lost);
}

std::vector<std::string> wayland_connection::Interfaces() const
{
    std::vector<std::string> names;
    for (const global& g : m_globals)
        names.push_back(g.interface);
    return names;
}

void wayland_connection::Watch(global_watch* watch, wl_event_queue* queue)
{
    if (!m_display)
        return;
    auto* registry = static_cast<wl_registry*>(wl_proxy_create_wrapper(m_registry));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(registry), queue);
    m_watchers.push_back({watch, registry});
    const std::vector<global> globals = m_globals;
    for (const global& g : globals)
        watch->GlobalAdded(registry, g.name, g.interface.c_str(), g.version);
}

void wayland_connection::Unwatch(global_watch* watch)
{
    for (auto it = m_watchers.begin(); it != m_watchers.end(); ++it) {
        if (it->watch == watch) {
            wl_proxy_wrapper_destroy(it->registry);
            m_watchers.erase(it);
            return;
        }
    }
}

void wayland_connection::DispatchRegistry()
{
    if (m_display)
        wl_display_dispatch_queue_pending(m_display, m_queue);
}

}  // namespace wayland
