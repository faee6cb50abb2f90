// Drives the Wayland backend's pieces from the command line, so that the
// end-to-end tests check each one under sway on its own:
//   wayland_probe layout                      the layout in screen pixels and each output
//   wayland_probe grab X Y W H [cursor] OUT   a grab (screen pixels) as a binary PPM
//   wayland_probe tray                        a tray item with the menu "Check me" (a check
//                                             item) and "Quit"; prints "registered",
//                                             "activate", "checked 0|1", "quit" (and ends)
#include "platform/tray.h"
#include "platform/wayland/screencopy_wayland.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: wayland_probe layout | grab X Y W H [cursor] OUT.ppm | tray\n");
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
    if (verb == "tray" && argc == 2) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        statusnotifier_item item;
        item.id = "tarnwick";
        item.title = "Tarnwick";
        item.iconName = "tarnwick";
        item.pixmaps.push_back(statusnotifier_pixmap{2, 1, {0xff102030u, 0x80ffffffu}});
        static bool checked = false;
        statusnotifier_menuitem check;
        check.label = "Check me";
        check.checkable = true;
        check.checked = [] { return checked; };
        check.onClick = [] { checked = !checked; std::printf("checked %d\n", checked ? 1 : 0); std::fflush(stdout); };
        statusnotifier_menuitem quit;
        quit.label = "Quit";
        quit.onClick = [loop] { std::printf("quit\n"); std::fflush(stdout); g_main_loop_quit(loop); };
        item.menu = {check, quit};
        item.onActivate = [] { std::printf("activate\n"); std::fflush(stdout); };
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
