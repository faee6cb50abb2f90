// Times one GIF recording tick as the timer runs it (cursor query, grab with the
// cursor blended in, conversion, reduction to the fixed palette, copy into a frame)
// on a private 1920x1080 Xvfb whose root window shows a screen-like or a photo-like
// picture. Not a test: it prints medians. Re-runs itself under tests/run-under-xvfb.
#include "capture/state.h"
#include "gif/palette.h"
#include "gif/recorder.h"
#include "platform/cursor.h"
#include "platform/session.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Xlib's macros clash with C++ names: last.
#include "platform/x11/display_x11.h"
#include <X11/Xutil.h>

namespace {

constexpr int SCREEN_WIDTH = 1920, SCREEN_HEIGHT = 1080;
constexpr int REPETITIONS = 5;

enum Content { SCREEN_LIKE = 0, PHOTO_LIKE = 1 };

uint32_t Random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// 0xRRGGBB pixels: a flat desktop with windows and text-like strokes whose edges
// are grey, or smooth gradients with a soft blob and +-8 noise per channel.
std::vector<uint32_t> Picture(Content content)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT);
    uint32_t seed = 12345;
    auto put = [&](int x, int y, uint32_t rgb) { pixels[static_cast<size_t>(y) * SCREEN_WIDTH + x] = rgb; };
    if (content == SCREEN_LIKE) {
        std::fill(pixels.begin(), pixels.end(), 0x3A6EA5);
        const int windows[][4] = {{100, 80, 900, 620}, {700, 300, 1100, 700}, {1300, 120, 560, 860}};
        for (const auto& w : windows) {
            for (int y = w[1]; y < w[1] + w[3]; ++y)
                for (int x = w[0]; x < w[0] + w[2]; ++x)
                    put(x, y, y < w[1] + 28 ? 0xD6D6D6 : 0xFFFFFF);
            for (int line = w[1] + 40; line + 12 < w[1] + w[3]; line += 18)
                for (int x = w[0] + 12; x < w[0] + w[2] - 12;) {
                    const int word = 3 + static_cast<int>(Random(seed) % 9) * 5;
                    for (int i = 0; i < word && x + i < w[0] + w[2] - 12; ++i)
                        for (int j = 0; j < 10; ++j)
                            if (Random(seed) % 3 == 0)
                                put(x + i, line + j, (Random(seed) & 1) ? 0x202020 : 0x9A9A9A);
                    x += word + 6;
                }
        }
    } else {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const int dx = x - 900, dy = y - 500;
                const int blob = std::max(0, 120 - (dx * dx + dy * dy) / 2000);
                int c[3] = {x * 255 / SCREEN_WIDTH, y * 255 / SCREEN_HEIGHT, (x + y) * 255 / (SCREEN_WIDTH + SCREEN_HEIGHT)};
                uint32_t rgb = 0;
                for (int& v : c) {
                    v = std::clamp(v + blob + static_cast<int>(Random(seed) % 17) - 8, 0, 255);
                    rgb = rgb << 8 | static_cast<uint32_t>(v);
                }
                put(x, y, rgb);
            }
    }
    return pixels;
}

// Shows a picture as the root window's background and waits for the server.
void ShowOnRoot(Content content)
{
    Display* display = XDisplayOfToolkit();
    const int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    std::vector<uint32_t> pixels = Picture(content);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0);
    Pixmap pixmap = XCreatePixmap(display, root, SCREEN_WIDTH, SCREEN_HEIGHT, static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XSync(display, False);
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Args: region width, region height, content.
void BM_Tick(benchmark::State& state)
{
    static int shown = -1;
    const auto content = static_cast<Content>(state.range(2));
    if (shown != content) {
        ShowOnRoot(content);
        shown = content;
    }
    g_region = {0, 0, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
    Display* display = XDisplayOfToolkit();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, g_region.width / 2, g_region.height / 2);
    XSync(display, False);

    double cursorMs = 0, grabMs = 0, convertMs = 0, reduceMs = 0, copyMs = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        QueryCursorImage(g_cursorInfo);
        const auto t1 = clock::now();
        GrabRegion([](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, g_region.x, g_region.y); });
        const auto t2 = clock::now();
        g_workImage.CreateFromBitmap(CapturedBitmap());
        const auto t3 = clock::now();
        g_workImage.DecreaseBpp(8, false, nullptr, 0);
        g_workImage.SetFrameDelay(GIF_FRAME_DELAY);
        g_workImage.SetDisposalMethod(0);
        const auto t4 = clock::now();
        auto* frame = new CxImage(g_workImage);
        benchmark::DoNotOptimize(frame);
        const auto t5 = clock::now();
        delete frame;
        cursorMs += Ms(t1 - t0), grabMs += Ms(t2 - t1), convertMs += Ms(t3 - t2), reduceMs += Ms(t4 - t3), copyMs += Ms(t5 - t4);
    }
    if (g_workImage.GetBpp() != 8)
        state.SkipWithError("the frame was not reduced");
    const auto perTick = benchmark::Counter::kAvgIterations;
    state.counters["cursor_ms"] = benchmark::Counter(cursorMs, perTick);
    state.counters["grab_ms"] = benchmark::Counter(grabMs, perTick);
    state.counters["convert_ms"] = benchmark::Counter(convertMs, perTick);
    state.counters["reduce_ms"] = benchmark::Counter(reduceMs, perTick);
    state.counters["copy_ms"] = benchmark::Counter(copyMs, perTick);
    state.SetLabel(content == SCREEN_LIKE ? "screen" : "photo");
}

BENCHMARK(BM_Tick)
    ->ArgNames({"w", "h", "photo"})
    ->Args({800, 600, SCREEN_LIKE})
    ->Args({800, 600, PHOTO_LIKE})
    ->Args({1920, 1080, SCREEN_LIKE})
    ->Args({1920, 1080, PHOTO_LIKE})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

// Runs this program again on a private X server of the benchmark's size.
int RerunOnXvfb(char** argv)
{
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        return 2;
    self[static_cast<size_t>(n)] = '\0';
    setenv("TARNWICK_BENCH_ON_XVFB", "1", 1);
    setenv("TARNWICK_XVFB_SCREEN", (std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT) + "x24").c_str(), 1);
    std::string runner = TARNWICK_SOURCE_DIR "/tests/run-under-xvfb";
    std::vector<char*> args = {runner.data(), self.data()};
    for (char** a = argv + 1; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    execv(runner.c_str(), args.data());
    std::perror("bench_tick: tests/run-under-xvfb");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TARNWICK_BENCH_ON_XVFB"))
        return RerunOnXvfb(argv);
    benchmark::Initialize(&argc, argv);
    PrepareWindowingSystem();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    // Steady state: the recorder starts the table's build at Start; it is ready long before
    // a recording is minutes old. Until then ticks fall back to the plain search.
    FixedPaletteTable();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseScreenGrabber();
    wxEntryCleanup();
    return 0;
}
