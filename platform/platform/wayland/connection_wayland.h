// The backend's own connection to the compositor, beside GDK's, and its
// registry: one per process, made at first use, as long as the process runs.
// Connect reads the globals' names from it; screencopy binds what it needs on
// an event queue of its own, so that grabs never run the toolkit's queue nor
// another's; the clipboard's objects live on the default queue, which the
// GLib main loop serves (the clipboard answers other programs at any time).
// Private to the Wayland backend.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_registry_listener;

namespace wayland {

// Told of the compositor's globals: each one there when it starts watching,
// then those that come and go.
class global_watch {
public:
    // registry binds onto the queue the watch was added with.
    virtual void GlobalAdded(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) = 0;
    virtual void GlobalRemoved(uint32_t name) = 0;

protected:
    ~global_watch() = default;
};

class wayland_connection {
public:
    wayland_connection() = default;
    wayland_connection(const wayland_connection&) = delete;
    wayland_connection& operator=(const wayland_connection&) = delete;

    // Connects to $WAYLAND_DISPLAY, learns its globals and has the GLib main
    // loop serve it, once; the display, or null when the compositor does not
    // answer.
    wl_display* Open();
    // Ends the connection (Open makes it again); every watch must have gone.
    void Close();
    wl_display* Display() const { return m_display; }
    // Whether the connection broke (the compositor went, or a protocol error).
    bool Lost() const;

    // The interfaces of the globals, as last dispatched.
    std::vector<std::string> Interfaces() const;

    // queue null: the default queue, served by the main loop.
    void Watch(global_watch* watch, wl_event_queue* queue);
    void Unwatch(global_watch* watch);
    // Dispatches the registry's events read since (globals that came or went).
    void DispatchRegistry();

private:
    struct global {
        uint32_t name;
        std::string interface;
        uint32_t version;
    };
    struct watcher {
        global_watch* watch;
        wl_registry* registry;  // a wrapper on the watch's queue
    };

    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;  // the registry's
    wl_registry* m_registry = nullptr;
    std::vector<global> m_globals;
    std::vector<watcher> m_watchers;
    GSource* m_source = nullptr;  // the main loop's reader, see main_loop_source

    static void OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry*, uint32_t name);
    static const wl_registry_listener REGISTRY_LISTENER;
};

}  // namespace wayland
