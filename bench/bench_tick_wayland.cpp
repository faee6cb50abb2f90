// Times one GIF recording tick on a wlroots compositor as the timer runs it,
// ticks apart as in a recording: the cursor asked for, a screencopy of the
// region with the pointer drawn in by the compositor (the frame asked for at
// the end of the tick before), reduction to the fixed palette in one pass,
// copy into a frame. Headless sway (pixman renderer) at 1920x1080 showing a gradient, the
// pointer in the middle. Not a test: it prints medians. Re-runs itself under
// tests/run-under-sway, as an unprivileged user (sway refuses root).
#include "program/capture/state.h"
#include "kit/gif/palette.h"
#include "program/gif/recorder.h"
#include "platform/cursor.h"
#include "platform/session.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SCREEN_WIDTH = 1920, SCREEN_HEIGHT = 1080;
constexpr int REPETITIONS = 5;

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Args: region width, region height.
void BM_TickWayland(benchmark::State& state)
{
    g_region = {0, 0, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
    // The recorder's path: one pass from the grab into the work image's
    // memory, copied into a frame held from the tick before.
    CxImage spare;
    double cursorMs = 0, grabMs = 0, reduceMs = 0, copyMs = 0;
    for (auto _ : state) {
        // The recorder's ticks are 80 ms apart; the compositor works meanwhile.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        state.ResumeTiming();
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        QueryCursorImage(g_cursorInfo);
        const auto t1 = clock::now();
        GrabRegion([](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, g_region.x, g_region.y); });
        const auto t2 = clock::now();
        if (!g_workImage.ReduceFromBitmap(CapturedBitmap())) {
            state.SkipWithError("the grab gave nothing");
            return;
        }
        g_workImage.SetFrameDelay(GIF_FRAME_DELAY);
        g_workImage.SetDisposalMethod(0);
        const auto t3 = clock::now();
        spare = g_workImage;
        benchmark::DoNotOptimize(spare);
        const auto t4 = clock::now();
        cursorMs += Ms(t1 - t0), grabMs += Ms(t2 - t1), reduceMs += Ms(t3 - t2), copyMs += Ms(t4 - t3);
    }
    if (g_workImage.GetBpp() != 8)
        state.SkipWithError("the frame was not reduced");
    const auto perTick = benchmark::Counter::kAvgIterations;
    state.counters["cursor_ms"] = benchmark::Counter(cursorMs, perTick);
    state.counters["grab_ms"] = benchmark::Counter(grabMs, perTick);
    state.counters["reduce_ms"] = benchmark::Counter(reduceMs, perTick);
    state.counters["copy_ms"] = benchmark::Counter(copyMs, perTick);
}

BENCHMARK(BM_TickWayland)
    ->ArgNames({"w", "h"})
    ->Args({800, 600})
    ->Args({SCREEN_WIDTH, SCREEN_HEIGHT})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

// Runs this program again inside a private headless sway of the benchmark's size.
int RerunOnSway(char** argv)
{
    std::vector<char> self(4096);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        return 2;
    self[static_cast<size_t>(n)] = '\0';
    std::string runner = TARNWICK_SOURCE_DIR "/tests/run-under-sway";
    std::string size = std::to_string(SCREEN_WIDTH) + "x" + std::to_string(SCREEN_HEIGHT);
    std::string sizeFlag = "--size";
    std::vector<char*> args = {runner.data(), sizeFlag.data(), size.data(), self.data()};
    for (char** a = argv + 1; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    execv(runner.c_str(), args.data());
    std::perror("bench_tick_wayland: tests/run-under-sway");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TARNWICK_BENCH_ON_SWAY"))
        return RerunOnSway(argv);
    benchmark::Initialize(&argc, argv);
    setenv("TARNWICK_BACKEND", "wayland", 1);
    std::string reason;
    if (!ConnectDisplay(&reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 2;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    // Steady state, as in bench_tick: the palette's table is ready.
    FixedPaletteTable();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseScreenGrabber();
    wxEntryCleanup();
    return 0;
}
