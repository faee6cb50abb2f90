// The registry lives on a queue of its own, dispatched by those that read the
// connection (screencopy's waits): its events wait there until then.
#include "platform/wayland/connection_wayland.h"

#include <wayland-client.h>

#include <algorithm>

namespace wayland {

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
    return m_display;
}

void wayland_connection::Close()
{
    if (!m_display)
        return;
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
