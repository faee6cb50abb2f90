// A whole GIF recording at 1920x1080, simulated in process at full speed: each "tick" converts a
// screen-like or photo-like grab, reduces it and hands it to the recorder, which codes it on its
// own thread into a real file; then Done. Prints peak resident memory, the time Done takes, the
// GUI thread's share of a tick and the coding thread's. Not a test. No X server: the grab itself
// (about 0.6 ms, cursor 0.2 ms; see bench_tick) is a copy of a prepared picture here.
//
//   bench_record [--frames=N] [--content=screen|photo|both] [--dir=FOLDER] [--interval=MS]
// Defaults: 19999 frames (the frame limit), both contents, /tmp, full speed (interval 0: a tick
// as soon as the coding thread has room). --interval=80 paces the ticks as the timer does, so
// the GUI thread's share is measured with the coding thread running beside it as in the program.
// Other arguments are ignored.
#include "program/capture/state.h"
#include "kit/gif/palette.h"
#include "program/gif/recorder.h"
#include "pictures.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMs(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// VmHWM / VmRSS of /proc/self/status, in MiB.
double StatusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
    return 0;
}

// Forgets the peak so far, so that each run's peak is its own.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A grab as the screen gives it: 32-bit BGRX rows, top row first.
struct Grab {
    std::vector<uint32_t> pixels;
    BitmapPixels view;
};

// Four grabs of one content: the picture, and the picture with a window-sized block moved, so
// consecutive frames differ as a screen in use does.
std::vector<Grab> Grabs(BenchContent content)
{
    const std::vector<uint32_t> base = BenchPicture(content);
    std::vector<Grab> grabs(4);
    for (size_t g = 0; g < grabs.size(); ++g) {
        grabs[g].pixels = base;
        const int left = 200 + static_cast<int>(g) * 300, top = 150 + static_cast<int>(g) * 120;
        for (int y = top; y < top + 300; ++y)
            for (int x = left; x < left + 400; ++x)
                grabs[g].pixels[static_cast<size_t>(y) * WIDTH + x] = base[static_cast<size_t>(y - 100) * WIDTH + (x + 150) % WIDTH];
        grabs[g].view = {WIDTH, HEIGHT, 32, reinterpret_cast<const uint8_t*>(grabs[g].pixels.data()), WIDTH * 4u};
    }
    return grabs;
}

struct Figures {
    int frames = 0;
    int dropped = 0;
    double baselineMiB = 0, peakMiB = 0;
    double guiConvertMs = 0, guiReduceMs = 0, guiStoreMs = 0;  // per frame
    double coderCpuMs = 0;                                      // per frame
    double wallMs = 0;
    double doneReturnMs = 0, doneCompleteMs = 0;
    double fileMiB = 0;
};

Figures Record(BenchContent content, int frames, const std::string& dir, int intervalMs)
{
    const std::vector<Grab> grabs = Grabs(content);
    const std::string path = dir + "/tarnwick-bench-record.gif";
    Figures f;
    ResetPeak();
    f.baselineMiB = StatusMiB("VmRSS:");

    const double processCpu0 = CpuMs(RUSAGE_SELF), guiCpu0 = CpuMs(RUSAGE_THREAD);
    const auto start = Clock::now();
    if (OpenRecording(path.c_str()) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    double convert = 0, reduce = 0, store = 0;
    auto nextTick = Clock::now();
    for (int i = 0; i < frames;) {
        if (intervalMs > 0) {
            nextTick += std::chrono::milliseconds(intervalMs);
            std::this_thread::sleep_until(nextTick);
        }
        // At full speed the ticks come faster than frames are coded: a tick that would be
        // dropped waits instead, so that every frame is recorded.
        if (CanStoreFrame() == FrameStore::QUEUE_FULL) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const auto t0 = Clock::now();
        const auto t1 = Clock::now();
        g_workImage.ReduceFromBitmap(&grabs[static_cast<size_t>(i) % grabs.size()].view);
        g_workImage.SetFrameDelay(GIF_FRAME_DELAY);
        g_workImage.SetDisposalMethod(0);
        const auto t2 = Clock::now();
        const FrameStore stored = StoreFrame(g_workImage);
        const auto t3 = Clock::now();
        if (stored != FrameStore::STORED && stored != FrameStore::LIMIT_REACHED) {
            std::fprintf(stderr, "frame %d not stored (%d)\n", i, static_cast<int>(stored));
            std::exit(2);
        }
        convert += Ms(t1 - t0), reduce += Ms(t2 - t1), store += Ms(t3 - t2);
        ++i;
    }
    const auto lastTick = Clock::now();
    EndRecording();  // what Done runs
    const auto doneReturned = Clock::now();
    CompleteRecording(false);  // the coding thread through: trailer, sync, rename
    const auto complete = Clock::now();
    const double guiCpu = CpuMs(RUSAGE_THREAD) - guiCpu0;
    const double processCpu = CpuMs(RUSAGE_SELF) - processCpu0;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "no file at %s\n", path.c_str());
        std::exit(2);
    }
    f.frames = g_frameCount;
    f.dropped = DroppedFrames();
    f.peakMiB = StatusMiB("VmHWM:");
    f.guiConvertMs = convert / frames;
    f.guiReduceMs = reduce / frames;
    f.guiStoreMs = store / frames;
    // What the process spent beside this thread is the coding thread's.
    f.coderCpuMs = (processCpu - guiCpu) / frames;
    f.wallMs = Ms(lastTick - start);
    f.doneReturnMs = Ms(doneReturned - lastTick);
    f.doneCompleteMs = Ms(complete - lastTick);
    f.fileMiB = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
    unlink(path.c_str());
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = GIF_FRAME_LIMIT;
    std::string content = "both", dir = "/tmp";
    int intervalMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--frames=", 0) == 0)
            frames = std::max(1, std::min(GIF_FRAME_LIMIT, std::atoi(arg.c_str() + 9)));
        else if (arg.rfind("--content=", 0) == 0)
            content = arg.substr(10);
        else if (arg.rfind("--dir=", 0) == 0)
            dir = arg.substr(6);
        else if (arg.rfind("--interval=", 0) == 0)
            intervalMs = std::max(0, std::atoi(arg.c_str() + 11));
    }
    // Steady state: a recording starts the table's build at Start; it is ready within a tick or two.
    FixedPaletteTable();

    std::printf("GIF recording, %dx%d, %d frames, coded into %s (queue depth %zu), %s\n", WIDTH, HEIGHT, frames, dir.c_str(),
                GIF_QUEUE_DEPTH, intervalMs > 0 ? ("a tick every " + std::to_string(intervalMs) + " ms").c_str() : "full speed");
    std::printf("%-7s %7s %7s %9s %9s %9s | %8s %8s %8s %8s | %9s | %8s %9s | %9s\n", "content", "frames", "dropped", "rss0 MiB", "peak MiB",
                "file MiB", "convert", "reduce", "store", "GUI ms", "coder ms", "Done ret", "Done file", "ms/frame");
    for (const BenchContent c : {SCREEN_LIKE, PHOTO_LIKE}) {
        if (content != "both" && content != (c == SCREEN_LIKE ? "screen" : "photo"))
            continue;
        const Figures f = Record(c, frames, dir, intervalMs);
        std::printf("%-7s %7d %7s %9.1f %9.1f %9.1f | %8.2f %8.2f %8.2f %8.2f | %9.2f | %8.3f %9.1f | %9.2f\n",
                    c == SCREEN_LIKE ? "screen" : "photo", f.frames, intervalMs > 0 ? std::to_string(f.dropped).c_str() : "-", f.baselineMiB, f.peakMiB, f.fileMiB, f.guiConvertMs,
                    f.guiReduceMs, f.guiStoreMs, f.guiConvertMs + f.guiReduceMs + f.guiStoreMs, f.coderCpuMs, f.doneReturnMs,
                    f.doneCompleteMs, f.wallMs / f.frames);
        std::fflush(stdout);
    }
    std::printf("dropped: paced ticks that found the coding thread's queue full (at full speed a tick waits).\n"
                "GUI ms: convert + reduce + store (copy, hand-over) per frame; add ~0.8 ms for grab and cursor.\n"
                "coder ms: the coding thread's CPU per frame. Done ret: Done's own time; Done file: last tick to\n"
                "the file in place (queued frames, trailer, fsync, rename). ms/frame: wall clock of the run.\n");
    return 0;
}
