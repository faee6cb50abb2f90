// Choosing the display backend, and the none backend that tests run on.
#include "platform/display_backend.h"
#include "platform/none/backend_none.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/x11/backend_x11.h"
#include "platform/screengrab.h"
#include "platform/session.h"
#include "platform/tray.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdlib>
#include <string>

namespace {

using testsupport::ScopedEnv;

TEST(DisplaySelection, ChoosesWhatTheEnvironmentSays)
{
    const struct {
        const char* backend;
        const char* display;
        const char* wayland;
        bool ok;
        const char* reasonOrKey;  // the reason on failure, else the display key
    } cases[] = {
        {"none", nullptr, nullptr, true, "none"},
        {"x11", nullptr, nullptr, false, "no X display to run on (DISPLAY is not set)"},
        {"x11", ":9999", nullptr, false, "cannot open the X display ':9999' (is the X server running?)"},
        {nullptr, nullptr, nullptr, false, "no X display to run on (DISPLAY is not set)"},
        {"", nullptr, nullptr, false, "no X display to run on (DISPLAY is not set)"},
        {"mir", ":0", nullptr, false, "unknown display backend 'mir' in TARNWICK_BACKEND (wayland, portal, x11, none)"},
        // The portals only: still a Wayland display first.
        {"portal", ":9999", nullptr, false, "no Wayland display to run on (WAYLAND_DISPLAY is not set)"},
        {"wayland", ":9999", nullptr, false, "no Wayland display to run on (WAYLAND_DISPLAY is not set)"},
        {"wayland", nullptr, "tarnwick-no-such-compositor", false,
         "cannot reach the Wayland display 'tarnwick-no-such-compositor' (is the compositor running?)"},
        // A Wayland session whose compositor is gone falls back to X11.
        {nullptr, ":9999", "tarnwick-no-such-compositor", false, "cannot open the X display ':9999' (is the X server running?)"},
    };
    for (const auto& c : cases) {
        ScopedEnv backend("TARNWICK_BACKEND", c.backend);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        std::string reason;
        const bool ok = ConnectDisplay(&reason);
        EXPECT_EQ(ok, c.ok) << (c.backend ? c.backend : "(unset)") << " " << (c.display ? c.display : "");
        EXPECT_EQ(ok ? SessionDisplayKey() : reason, c.reasonOrKey);
    }
}

TEST(NoneBackend, GrabsTheGivenScreenAndBlackBeyondIt)
{
    ScopedEnv backend("TARNWICK_BACKEND", "none");
    std::string reason;
    ASSERT_TRUE(ConnectDisplay(&reason)) << reason;
    // 3x2 screen, each pixel's blue byte its index + 1.
    std::vector<uint8_t> screen(3 * 2 * 4, 0);
    for (int i = 0; i < 6; ++i)
        screen[i * 4] = static_cast<uint8_t>(i + 1);
    none::SetScreen(3, 2, screen);
    auto grabber = CreateScreenGrabber();
    const ScreenPixels pixels = grabber->Grab(1, -1, 3, 3);
    ASSERT_FALSE(pixels.IsEmpty());
    ASSERT_EQ(pixels.width, 3);
    const uint8_t expected[3][3] = {{0, 0, 0}, {2, 3, 0}, {5, 6, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixels.data[y * pixels.stride + x * 4], expected[y][x]) << x << "," << y;
    EXPECT_TRUE(grabber->Grab(0, 0, 0, 5).IsEmpty());
    // The answer of a grab that may complete later comes exactly once, with the same pixels.
    int answers = 0;
    grabber->GrabThen(2, 1, 1, 1, [&](const ScreenPixels& later) {
        ++answers;
        ASSERT_FALSE(later.IsEmpty());
        EXPECT_EQ(later.data[0], 6);
    });
    EXPECT_EQ(answers, 1);

    const int before = none::TrayQueries();
    none::SetTrayPresent(true);
    EXPECT_TRUE(SystemTrayPresent());
    none::SetTrayPresent(false);
    EXPECT_FALSE(SystemTrayPresent());
    EXPECT_EQ(none::TrayQueries(), before + 2);
}

// Every backend's fill leaves no entry of the table empty, and the check
// that ConnectDisplay makes names the one a hand-made fill forgot.
TEST(DisplayTable, EveryBackendFillsEveryEntry)
{
    const struct {
        const char* name;
        void (*fill)(DisplayBackend&, const char*);
    } backends[] = {
        {"none", none::FillDisplayBackend},
        {"x11", x11::FillDisplayBackend},
        {"wayland", wayland::FillDisplayBackend},
    };
    for (const auto& b : backends) {
        DisplayBackend backend;
        EXPECT_STREQ(EmptyDisplayEntry(backend), "SessionDisplayKey") << b.name;
        b.fill(backend, b.name);
        EXPECT_STREQ(backend.name, b.name);
        EXPECT_EQ(EmptyDisplayEntry(backend), nullptr) << b.name << " leaves " << EmptyDisplayEntry(backend);
        backend.LowerMarkBelow = nullptr;
        EXPECT_STREQ(EmptyDisplayEntry(backend), "LowerMarkBelow") << b.name;
        backend.WorkAreaAt = nullptr;
        EXPECT_STREQ(EmptyDisplayEntry(backend), "WorkAreaAt") << b.name;
    }
}

}  // namespace
