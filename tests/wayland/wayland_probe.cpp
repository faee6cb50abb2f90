// Drives the Wayland backend's pieces from the command line, so that the
// end-to-end tests check each one under sway on its own:
//   wayland_probe layout                      the layout in screen pixels and each output
//   wayland_probe grab X Y W H [cursor] OUT   a grab (screen pixels) as a binary PPM
//   wayland_probe tray                        a tray item; prints "registered",
//                                             "activate", "quit" (and ends) as they come
//   wayland_probe overlay                     the overlay, band drawn by a drag; prints
//                                             "shown", "press X Y", "release X Y"; then
//                                             takes lines on stdin: "hide", "show",
//                                             "ring X Y W H", "unring",
//                                             "grab X Y W H OUT", "quit"; each answered
#include "platform/tray.h"
#include "platform/wayland/overlay_wayland.h"
#include "platform/wayland/screencopy_wayland.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iostream>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: wayland_probe layout | grab X Y W H [cursor] OUT.ppm | tray | overlay\n");
    return 2;
}

bool WritePpm(const char* path, const ScreenPixels& pixels)
{
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", pixels.width, pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t* row = pixels.data + static_cast<size_t>(y) * pixels.stride;
        for (int x = 0; x < pixels.width; ++x) {
            const uint8_t rgb[3] = {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    return std::fclose(f) == 0;
}

void Say(const char* format, int a = 0, int b = 0)
{
    std::printf(format, a, b);
    std::fflush(stdout);
}

// The overlay verb: a drag draws the band; stdin drives the rest.
int RunOverlay()
{
    if (!LayerShellAvailable()) {
        std::fprintf(stderr, "wayland_probe: no layer-shell\n");
        return 1;
    }
    struct drag {
        layer_overlay* overlay = nullptr;
        bool down = false;
        int x0 = 0;
        int y0 = 0;
    } d;
    auto band = [&d](int x, int y) {
        d.overlay->SetBand(std::min(d.x0, x), std::min(d.y0, y), std::abs(x - d.x0) + 1, std::abs(y - d.y0) + 1);
    };
    layer_overlay_handlers handlers;
    handlers.onPress = [&d, band](int x, int y) {
        d.down = true;
        d.x0 = x;
        d.y0 = y;
        band(x, y);
        Say("press %d %d\n", x, y);
    };
    handlers.onMotion = [&d, band](int x, int y) {
        if (d.down)
            band(x, y);
    };
    handlers.onRelease = [&d, band](int x, int y) {
        d.down = false;
        band(x, y);
        Say("release %d %d\n", x, y);
    };
    layer_overlay overlay(handlers);
    d.overlay = &overlay;
    layer_ring ring;
    ring.SetColour(255, 0, 255);
    screencopy copy;
    overlay.Show();
    gdk_display_sync(gdk_display_get_default());
    Say("shown\n");

    struct context {
        layer_overlay* overlay;
        layer_ring* ring;
        screencopy* copy;
    } c{&overlay, &ring, &copy};
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
        auto* c = static_cast<context*>(data);
        gchar* text = nullptr;
        if (g_io_channel_read_line(channel, &text, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        }
        std::string line(text);
        g_free(text);
        char verb[16] = "", out[512] = "";
        int x = 0, y = 0, w = 0, h = 0;
        const int n = std::sscanf(line.c_str(), "%15s %d %d %d %d %511s", verb, &x, &y, &w, &h, out);
        const std::string v = n > 0 ? verb : "";
        if (v == "hide") {
            c->overlay->Hide();
            Say("hidden\n");
        } else if (v == "show") {
            c->overlay->Show();
            gdk_display_sync(gdk_display_get_default());
            Say("shown\n");
        } else if (v == "ring" && n == 5) {
            c->ring->Show(x, y, w, h);
            gdk_display_sync(gdk_display_get_default());
            Say("ringed\n");
        } else if (v == "unring") {
            c->ring->Hide();
            Say("unringed\n");
        } else if (v == "grab" && n == 6) {
            ScreenPixels pixels;
            const bool ok = c->copy->Grab(x, y, w, h, false, pixels) && WritePpm(out, pixels);
            Say(ok ? "grabbed\n" : "grab failed\n");
        } else if (v == "quit") {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        } else {
            Say("unknown\n");
        }
        return G_SOURCE_CONTINUE;
    }, &c);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string verb = argv[1];
    if (verb == "layout" && argc == 2) {
        screencopy copy;
        if (!copy.IsReady()) {
            std::fprintf(stderr, "wayland_probe: %s\n", copy.Error().c_str());
            return 1;
        }
        const wayland_area area = copy.Layout();
        std::printf("layout %d %d %d %d scale %d\n", area.x, area.y, area.width, area.height, copy.PixelsPerLogical());
        for (const wayland_output& o : copy.Outputs())
            std::printf("output %s %d %d %d %d scale %d\n", o.name.c_str(), o.logicalX, o.logicalY, o.logicalWidth, o.logicalHeight, o.scale);
        return 0;
    }
    if (verb == "grab" && (argc == 7 || (argc == 8 && std::strcmp(argv[6], "cursor") == 0))) {
        screencopy copy;
        ScreenPixels pixels;
        if (!copy.Grab(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argc == 8, pixels)) {
            std::fprintf(stderr, "wayland_probe: %s\n", copy.Error().c_str());
            return 1;
        }
        return WritePpm(argv[argc - 1], pixels) ? 0 : 1;
    }
    if (verb == "overlay" && argc == 2) {
        gdk_set_allowed_backends("wayland");
        if (!gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "wayland_probe: GTK found no Wayland display\n");
            return 1;
        }
        return RunOverlay();
    }
    if (verb == "tray" && argc == 2) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        statusnotifier_item item;
        item.id = "tarnwick";
        item.title = "Tarnwick";
        item.iconName = "tarnwick";
        item.pixmaps.push_back(statusnotifier_pixmap{2, 1, {0xff102030u, 0x80ffffffu}});
        item.quitLabel = "Quit";
        item.onActivate = [] { std::printf("activate\n"); std::fflush(stdout); };
        item.onQuit = [loop] { std::printf("quit\n"); std::fflush(stdout); g_main_loop_quit(loop); };
        statusnotifier tray(item);
        // Says when a watcher took the item.
        struct watch {
            statusnotifier* tray;
            bool said;
        } w{&tray, false};
        g_timeout_add(20, [](gpointer data) -> gboolean {
            auto* w = static_cast<watch*>(data);
            if (w->tray->IsRegistered() != w->said) {
                w->said = !w->said;
                std::printf(w->said ? "registered\n" : "unregistered\n");
                std::fflush(stdout);
            }
            return G_SOURCE_CONTINUE;
        }, &w);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return 0;
    }
    return Usage();
}
