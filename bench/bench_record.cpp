// A whole GIF recording at 1920x1080, simulated in process at full speed: each "tick" converts a
// screen-like or photo-like grab, reduces it and hands it to the recorder, which codes it on its
// own thread into a real file; then Done. Prints peak resident memory, the time Done takes, the
// GUI thread's share of a tick and the coding thread's. Not a test. No X server: the grab itself
// (about 0.6 ms, cursor 0.2 ms; see bench_tick) is a copy of a prepared picture here.
//
//   bench_record [--frames=N] [--content=screen|photo|pan|all] [--format=gif|webm|mp4|webp|all]
//                [--dir=FOLDER] [--interval=MS]
// Defaults: 19999 frames (the frame limit), both contents, /tmp, full speed (interval 0: a tick
// as soon as the coding thread has room). --interval=80 paces the ticks as the timer does, so
// the GUI thread's share is measured with the coding thread running beside it as in the program.
// "pan" is the photo-like picture panned 4 pixels a tick: every pixel moves. --format: the GIF
// (default) and the full-colour formats (WebM, MP4, WebP), each coded from the grab's colours;
// for each the last frame is decoded (ffmpeg, Pillow) and compared with the grab (PSNR).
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
#include <cmath>
#include <cstddef>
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

constexpr int PAN_STEP = 4;
constexpr int PAN_GRABS = 64;

// The pan's grabs are views into one wide picture, each PAN_STEP pixels further right.
std::vector<Grab> PanGrabs(std::vector<uint32_t>& wide)
{
    const std::vector<uint32_t> base = BenchPicture(PHOTO_LIKE);
    const int wideWidth = WIDTH + PAN_STEP * PAN_GRABS;
    wide.resize(static_cast<size_t>(wideWidth) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < wideWidth; ++x) {
            // Mirrored past the edge, so the picture goes on without a seam.
            const int period = 2 * WIDTH - 2;
            const int m = x % period;
            wide[static_cast<size_t>(y) * wideWidth + x] = base[static_cast<size_t>(y) * WIDTH + (m < WIDTH ? m : period - m)];
        }
    std::vector<Grab> grabs(PAN_GRABS);
    for (int g = 0; g < PAN_GRABS; ++g)
        grabs[g].view = {WIDTH, HEIGHT, 32, reinterpret_cast<const uint8_t*>(wide.data() + g * PAN_STEP),
                         static_cast<uint32_t>(wideWidth) * 4u};
    return grabs;
}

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
    double codedFps = 0;   // frames coded per second, start to the file in place
    double lastPsnr = -1;  // the file's last frame against the last grab, dB
};

// RGB bytes of a grab, top row first.
std::vector<uint8_t> GrabRgb(const BitmapPixels& view)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(view.width) * view.height * 3);
    for (int y = 0; y < view.height; ++y) {
        const uint8_t* row = view.rows + view.stride * static_cast<size_t>(y);
        for (int x = 0; x < view.width; ++x)
            rgb.insert(rgb.end(), {row[x * 4 + 2], row[x * 4 + 1], row[x * 4]});
    }
    return rgb;
}

// The file's last frame as RGB, through decoders that are not ours: ffmpeg for WebM and
// MP4, Pillow for WebP and GIF.
std::vector<uint8_t> LastFrameRgb(const std::string& path, bool video)
{
    const std::string command =
        video ? "ffmpeg -v error -sseof -1 -i '" + path + "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -enc_time_base 1:1000 - 2>/dev/null"
              : "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                "im.seek(getattr(im, \"n_frames\", 1) - 1)\nsys.stdout.buffer.write(im.convert(\"RGB\").tobytes())' '" +
                    path + "'";
    std::vector<uint8_t> all;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return all;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        all.insert(all.end(), buffer, buffer + n);
    pclose(pipe);
    const size_t frame = static_cast<size_t>(WIDTH) * HEIGHT * 3;
    if (all.size() < frame)
        return {};
    return std::vector<uint8_t>(all.end() - static_cast<std::ptrdiff_t>(frame), all.end());
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

const char* FormatName(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::GIF:
        return "gif";
    case RecordingFormat::WEBM:
        return "webm";
    case RecordingFormat::MP4:
        return "mp4";
    case RecordingFormat::WEBP:
        break;
    }
    return "webp";
}

Figures Record(const std::vector<Grab>& grabs, bool pingPong, RecordingFormat format, int frames, const std::string& dir,
               int intervalMs)
{
    const std::string path = dir + "/tarnwick-bench-record." + FormatName(format);
    const bool video = format != RecordingFormat::GIF;
    Figures f;
    ResetPeak();
    f.baselineMiB = StatusMiB("VmRSS:");

    const double processCpu0 = CpuMs(RUSAGE_SELF), guiCpu0 = CpuMs(RUSAGE_THREAD);
    const auto start = Clock::now();
    RecordingOptions options;
    options.format = format;
    if (OpenRecording(path.c_str(), options) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    double convert = 0, reduce = 0, store = 0;
    auto nextTick = Clock::now();
    const BitmapPixels* last = nullptr;
    for (int i = 0; i < frames;) {
        if (intervalMs > 0) {
            nextTick += std::chrono::milliseconds(intervalMs);
            std::this_thread::sleep_until(nextTick);
        }
        // At full speed the ticks come faster than frames are coded: a tick that would be
        // dropped waits instead, so that every frame is recorded.
        if (intervalMs == 0 && CanStoreFrame() == FrameStore::QUEUE_FULL) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const size_t period = pingPong ? 2 * (grabs.size() - 1) : grabs.size();
        size_t index = static_cast<size_t>(i) % period;
        if (pingPong && index >= grabs.size())
            index = period - index;
        const BitmapPixels& grab = grabs[index].view;
        // Paced: the recording's clock, as the timer's ticks read it; at full speed, the ticks' own times.
        const int64_t timeMs = intervalMs > 0 ? RecordingTimeMs() : int64_t{i} * GIF_FRAME_INTERVAL;
        const auto t0 = Clock::now();
        const auto t1 = Clock::now();
        FrameStore stored;
        if (video) {
            ScreenPixels pixels;
            pixels.width = grab.width;
            pixels.height = grab.height;
            pixels.stride = grab.stride;
            pixels.data = const_cast<uint8_t*>(grab.rows);
            stored = StoreScreenFrame(pixels, timeMs);
        } else {
            g_workImage.ReduceFromBitmap(&grab);
            g_workImage.SetFrameDelay(GIF_FRAME_DELAY);
            g_workImage.SetDisposalMethod(0);
            stored = StoreFrame(g_workImage, timeMs);
        }
        const auto t2 = Clock::now();
        const auto t3 = Clock::now();
        if (stored == FrameStore::QUEUE_FULL) {
            ++i;  // dropped, as the program's tick drops it
            continue;
        }
        if (stored != FrameStore::STORED && stored != FrameStore::LIMIT_REACHED) {
            std::fprintf(stderr, "frame %d not stored (%d)\n", i, static_cast<int>(stored));
            std::exit(2);
        }
        last = &grab;
        (video ? store : reduce) += Ms(t2 - t1);
        convert += Ms(t1 - t0), store += Ms(t3 - t2);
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
    f.codedFps = f.frames / (Ms(complete - start) / 1000.0);
    if (last)
        f.lastPsnr = Psnr(LastFrameRgb(path, video && format != RecordingFormat::WEBP), GrabRgb(*last));
    unlink(path.c_str());
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = GIF_FRAME_LIMIT;
    std::string content = "both", format = "gif", dir = "/tmp";
    int intervalMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--frames=", 0) == 0)
            frames = std::max(1, std::min(GIF_FRAME_LIMIT, std::atoi(arg.c_str() + 9)));
        else if (arg.rfind("--content=", 0) == 0)
            content = arg.substr(10);
        else if (arg.rfind("--format=", 0) == 0)
            format = arg.substr(9);
        else if (arg.rfind("--dir=", 0) == 0)
            dir = arg.substr(6);
        else if (arg.rfind("--interval=", 0) == 0)
            intervalMs = std::max(0, std::atoi(arg.c_str() + 11));
    }
    // Steady state: a recording starts the table's build at Start; it is ready within a tick or two.
    FixedPaletteTable();

    std::printf("Recording, %dx%d, %d frames, coded into %s (queue depth %zu), %s\n", WIDTH, HEIGHT, frames, dir.c_str(),
                GIF_QUEUE_DEPTH, intervalMs > 0 ? ("a tick every " + std::to_string(intervalMs) + " ms").c_str() : "full speed");
    std::printf("%-7s %-5s %7s %7s %9s %9s %9s | %8s %8s %8s %8s | %9s | %8s %9s | %9s | %7s %9s %6s %6s\n", "content",
                "fmt", "frames", "dropped", "rss0 MiB", "peak MiB", "file MiB", "convert", "reduce", "store", "GUI ms",
                "coder ms", "Done ret", "Done file", "ms/frame", "fps", "KiB/s rec", "vs gif", "PSNR");
    struct Content {
        const char* name;
        BenchContent picture;
        bool pan;
    };
    std::vector<uint32_t> wide;
    for (const Content c : {Content{"screen", SCREEN_LIKE, false}, Content{"photo", PHOTO_LIKE, false},
                            Content{"pan", PHOTO_LIKE, true}}) {
        if (content != "all" && content != c.name && !(content == "both" && !c.pan))
            continue;
        const std::vector<Grab> grabs = c.pan ? PanGrabs(wide) : Grabs(c.picture);
        double gifMiB = 0;
        for (const RecordingFormat fmt :
             {RecordingFormat::GIF, RecordingFormat::WEBM, RecordingFormat::MP4, RecordingFormat::WEBP}) {
            if (format != "all" && format != FormatName(fmt))
                continue;
            if (!RecordingFormatAvailable(fmt))
                continue;
            const Figures f = Record(grabs, c.pan, fmt, frames, dir, intervalMs);
            if (fmt == RecordingFormat::GIF)
                gifMiB = f.fileMiB;
            const double recordedS = f.frames * GIF_FRAME_INTERVAL / 1000.0;
            std::printf("%-7s %-5s %7d %7s %9.1f %9.1f %9.2f | %8.2f %8.2f %8.2f %8.2f | %9.2f | %8.3f %9.1f | %9.2f | %7.1f "
                        "%9.0f %6s %6.1f\n",
                        c.name, FormatName(fmt), f.frames, intervalMs > 0 ? std::to_string(f.dropped).c_str() : "-",
                        f.baselineMiB, f.peakMiB, f.fileMiB, f.guiConvertMs, f.guiReduceMs, f.guiStoreMs,
                        f.guiConvertMs + f.guiReduceMs + f.guiStoreMs, f.coderCpuMs, f.doneReturnMs, f.doneCompleteMs,
                        f.wallMs / f.frames, f.codedFps, f.fileMiB * 1024 / recordedS,
                        gifMiB > 0 ? (std::to_string(f.fileMiB / gifMiB).substr(0, 5)).c_str() : "-", f.lastPsnr);
            std::fflush(stdout);
        }
    }
    std::printf("dropped: paced ticks that found the coding thread's queue full (at full speed a tick waits).\n"
                "GUI ms: convert + reduce + store (copy, hand-over) per frame; add ~0.8 ms for grab and cursor.\n"
                "coder ms: the coding thread's CPU per frame. Done ret: Done's own time; Done file: last tick to\n"
                "the file in place (queued frames, trailer, fsync, rename). ms/frame: wall clock of the run.\n"
                "fps: frames coded per second, start to file in place. KiB/s rec: file bytes per second of\n"
                "recording (80 ms a frame). vs gif: file size against the GIF of the same run. PSNR: the file's\n"
                "last frame against the last grab, decoded by ffmpeg (WebM, MP4) or Pillow (WebP, GIF).\n");
    return 0;
}
