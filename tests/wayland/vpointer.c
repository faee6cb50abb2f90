/* The mouse of the Wayland end-to-end tests: a virtual pointer
 * (zwlr_virtual_pointer_v1, or KWin's org_kde_kwin_fake_input where the
 * compositor offers that instead) that lives as long as this process, driven by
 * lines on standard input. It must stay: sway hides the cursor when the seat's
 * last pointer goes, and a drag keeps its button held between commands.
 *
 *   vpointer WIDTH HEIGHT
 *
 * WIDTH x HEIGHT is the compositor's layout in logical pixels; one command a
 * line, answered by "ok" once the compositor has taken it:
 *   move X Y     put the pointer at (X, Y) of the layout (absolute motion)
 *   down | up    press or release the left button
 *   click        down then up
 *   sleep MS     wait MS milliseconds (the compositor runs on meanwhile)
 * Exits at the end of input: 0 when the compositor took every event, 1 when
 * it closed the connection, 2 after a bad command. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "kde-fake-input-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

static struct zwlr_virtual_pointer_manager_v1* g_manager;
static struct org_kde_kwin_fake_input* g_fake;

static void OnGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
        g_fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3);
}

static void OnGlobalRemove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

static uint32_t NowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void SleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static void Button(struct zwlr_virtual_pointer_v1* pointer, uint32_t state)
{
    if (pointer) {
        zwlr_virtual_pointer_v1_button(pointer, NowMs(), BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(pointer);
    } else {
        org_kde_kwin_fake_input_button(g_fake, BTN_LEFT, state);
    }
}

static int ParseInt(const char* text, long* value)
{
    char* end = NULL;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

int main(int argc, char** argv)
{
    long width = 0, height = 0;
    if (argc != 3 || !ParseInt(argv[1], &width) || !ParseInt(argv[2], &height) || width <= 0 || height <= 0) {
        fprintf(stderr, "usage: vpointer WIDTH HEIGHT < commands (move X Y | down | up | click | sleep MS)\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "vpointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, NULL);
    wl_display_roundtrip(display);
    if (g_manager == NULL && g_fake == NULL) {
        fprintf(stderr, "vpointer: the compositor has neither zwlr_virtual_pointer_manager_v1 nor org_kde_kwin_fake_input\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        g_manager ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, NULL) : NULL;
    if (!pointer)
        org_kde_kwin_fake_input_authenticate(g_fake, "vpointer", "the end-to-end tests' mouse");

    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16] = "";
        long a = 0, b = 0;
        int fields = sscanf(line, "%15s %ld %ld", command, &a, &b);
        if (fields <= 0)
            continue;
        if (strcmp(command, "move") == 0 && fields == 3) {
            if (pointer) {
                zwlr_virtual_pointer_v1_motion_absolute(pointer, NowMs(), (uint32_t)a, (uint32_t)b, (uint32_t)width,
                                                        (uint32_t)height);
                zwlr_virtual_pointer_v1_frame(pointer);
            } else {
                org_kde_kwin_fake_input_pointer_motion_absolute(g_fake, wl_fixed_from_int((int)a), wl_fixed_from_int((int)b));
            }
        } else if (fields == 1 && (strcmp(command, "down") == 0 || strcmp(command, "up") == 0 || strcmp(command, "click") == 0)) {
            if (strcmp(command, "up") != 0)
                Button(pointer, WL_POINTER_BUTTON_STATE_PRESSED);
            if (strcmp(command, "down") != 0)
                Button(pointer, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (strcmp(command, "sleep") == 0 && fields == 2 && a >= 0) {
            SleepMs(a);
        } else {
            fprintf(stderr, "vpointer: bad command: %s", line);
            return 2;
        }
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "vpointer: the compositor closed the connection\n");
            return 1;
        }
        printf("ok\n");
        fflush(stdout);
    }
    if (pointer) {
        zwlr_virtual_pointer_v1_destroy(pointer);
        zwlr_virtual_pointer_manager_v1_destroy(g_manager);
    } else {
        org_kde_kwin_fake_input_destroy(g_fake);
    }
    wl_registry_destroy(registry);
    int ok = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}
