// Times one GIF recording tick as the timer runs it (cursor query, grab with the
// cursor blended in, conversion, reduction to the fixed palette, copy into a frame)
// on a private 1920x1080 Xvfb whose root window shows a screen-like or a photo-like
// picture. Not a test: it prints medians. Re-runs itself under tests/run-under-xvfb.
#include "program/capture/state.h"
#include "kit/gif/palette.h"
#include "program/gif/recorder.h"
#include "platform/cursor.h"
#include "platform/session.h"
#include "pictures.h"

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

constexpr int SCREEN_WIDTH = BENCH_WIDTH, SCREEN_HEIGHT = BENCH_HEIGHT;
constexpr int REPETITIONS = 5;

// Shows a picture as the root window's background and waits for the server.
void ShowOnRoot(BenchContent content)
{
    Display* display = XDisplayOfToolkit();
    const int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    std::vector<uint32_t> pixels = BenchPicture(content);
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
    const auto content = static_cast<BenchContent>(state.range(2));
    if (shown != content) {
        ShowOnRoot(content);
        shown = content;
    }
    g_region = {0, 0, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
    Display* display = XDisplayOfToolkit();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, g_region.width / 2, g_region.height / 2);
    XSync(display, False);

    // Before: a fresh 24-bit image, its reduction, a fresh frame. After: one pass from the grab
    // into the work image's memory, copied into a frame held from the tick before.
    const bool onePass = state.range(3) == 1;
    CxImage spare;
    double cursorMs = 0, grabMs = 0, convertMs = 0, reduceMs = 0, copyMs = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        QueryCursorImage(g_cursorInfo);
        const auto t1 = clock::now();
        GrabRegion([](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, g_region.x, g_region.y); });
        const auto t2 = clock::now();
        if (!onePass)
            g_workImage.CreateFromBitmap(CapturedBitmap());
        const auto t3 = clock::now();
        if (onePass)
            g_workImage.ReduceFromBitmap(CapturedBitmap());
        else
            g_workImage.DecreaseBpp(8, false, nullptr, 0);
        g_workImage.SetFrameDelay(GIF_FRAME_DELAY);
        g_workImage.SetDisposalMethod(0);
        const auto t4 = clock::now();
        CxImage* frame = onePass ? &spare : new CxImage(g_workImage);
        if (onePass)
            spare = g_workImage;
        benchmark::DoNotOptimize(frame);
        const auto t5 = clock::now();
        if (!onePass)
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
    state.SetLabel(std::string(onePass ? "one pass " : "before ") + (content == SCREEN_LIKE ? "screen" : "photo"));
}

BENCHMARK(BM_Tick)
    ->ArgNames({"w", "h", "photo", "onepass"})
    ->Args({800, 600, SCREEN_LIKE, 1})
    ->Args({800, 600, PHOTO_LIKE, 1})
    ->Args({1920, 1080, SCREEN_LIKE, 0})
    ->Args({1920, 1080, SCREEN_LIKE, 1})
    ->Args({1920, 1080, PHOTO_LIKE, 0})
    ->Args({1920, 1080, PHOTO_LIKE, 1})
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
    std::string reason;
    if (!ConnectDisplay(&reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 2;
    }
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
