// File sizes of the GIF modes on recordings generated in code (tests/support/recordings.h):
// the full-frame file, the smaller mode's, gifsicle -O3 of the full-frame file and ffmpeg's
// GIF of the same grabs (palettegen, paletteuse), when those tools are installed; and the
// smaller mode's coding time per frame. Figures to read, never pass or fail.
//
//   bench_size [--width=750] [--height=530] [--frames=169] [--kind=typing|...] [--dir=/tmp]
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "kit/gif/gifsequencer.h"
#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "recordings.h"

namespace {

// The size is the offset at the end of the file, or -1 when it cannot be opened. main tests the
// optional tools' sizes with > 0, so a file that was never made and an empty one both show as "-".
long long FileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// The shell looks the tool up on PATH, and its exit status is the answer. The name goes into the
// command unquoted, so pass plain names only.
bool Have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Only the difference between two readings taken on the same thread means anything; work done on
// other threads is not in it.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Writes the frames through the sequencer into path; returns the coding time per frame (ms),
// and in *cpuMs the thread's CPU time per frame (what a busy machine does not inflate).
double Write(const std::vector<CxImage>& frames, const std::vector<int64_t>& times, bool smaller, const std::string& path,
             double* cpuMs = nullptr)
{
    // Declared before the sequencer, which is given its address, so it is destroyed after it.
    CxImageGIF writer;
    writer.SetLoops(1);
    writer.SetDisposalMethod(2);
    CxIOFile file;
    // On this return *cpuMs stays as the caller set it.
    if (!file.Open(path.c_str(), "wb"))
        return -1;
    CxGifSequencer sequencer(&writer, smaller, 80);
    sequencer.Open(&file);
    double ms = 0, cpu = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Add takes ownership of its frame, so it gets a copy: main passes the same frames to a
        // second Write for the other mode.
        auto copy = std::make_unique<CxImage>(frames[i]);  // outside the timing, as the recorder's hand-over
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        sequencer.Add(std::move(copy), times[i]);
        cpu += ThreadCpuMs() - cpuStart;
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Work left until Finish counts as coding too, so it is timed and spread over the frames.
    // Closing the file is not.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    sequencer.Finish();
    cpu += ThreadCpuMs() - cpuStart;
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    file.Close();
    if (cpuMs)
        *cpuMs = cpu / static_cast<double>(frames.size());
    // Both averages divide by the number of frames, so frames must not be empty.
    return ms / static_cast<double>(frames.size());
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t width = 750, height = 530;
    int count = 169;
    // An empty name selects all kinds.
    std::string only, dir = "/tmp";
    // With --keep the GIFs stay in the folder, but the raw grabs are deleted all the same.
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--width=", 8) == 0)
            width = static_cast<uint32_t>(std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--height=", 9) == 0)
            height = static_cast<uint32_t>(std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            count = std::atoi(argv[i] + 9);
        else if (std::strncmp(argv[i], "--kind=", 7) == 0)
            only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--dir=", 6) == 0)
            dir = argv[i] + 6;
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strncmp(argv[i], "--benchmark", 11) != 0) {  // bench/run passes Google Benchmark flags
            std::fprintf(stderr, "usage: bench_size [--width=N] [--height=N] [--frames=N] [--kind=NAME] [--dir=FOLDER]\n");
            return 2;
        }
    }
    const bool gifsicle = Have("gifsicle"), ffmpeg = Have("ffmpeg");
    // This starts the table's build on a background thread, and main goes on without waiting for
    // it.
    WarmUpFixedPaletteTable();
    std::printf("bench_size: %ux%u, %d frames at 80 ms ticks (%.1f s); gifsicle %s, ffmpeg %s\n\n", width, height, count,
                count * 0.08, gifsicle ? "found" : "missing", ffmpeg ? "found" : "missing");
    std::printf("| recording | full-frame bytes | smaller bytes | full / smaller | gifsicle -O3 bytes | smaller / gifsicle | gifsicle -O3 of ours | ffmpeg bytes | smaller: coding ms per frame (CPU) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    // The process id keeps two runs in the same folder from overwriting each other's files.
    const std::string base = dir + "/bench_size_" + std::to_string(getpid());
    for (recordings::Kind kind : recordings::AllKinds()) {
        const char* name = recordings::Name(kind);
        if (!only.empty() && only != name)
            continue;
        // One set of grabs serves every coder in the row, so the sizes compare like with like.
        const recordings::Recording rec = recordings::Generate(kind, width, height, count);
        std::vector<CxImage> frames;
        for (size_t i = 0; i < rec.grabs.size(); ++i)
            frames.push_back(rec.Frame(i));
        const std::string stem = base + "_" + name;
        const std::string full = stem + "_full.gif", small = stem + "_small.gif", opt = stem + "_O3.gif", optSmall = stem + "_small_O3.gif",
                          ff = stem + "_ffmpeg.gif", raw = stem + ".bgra";
        // The time of the full-frame run is dropped; the table reports coding time for the smaller
        // mode only.
        Write(frames, rec.timesMs, false, full);
        double cpuPerFrame = 0;
        const double perFrame = Write(frames, rec.timesMs, true, small, &cpuPerFrame);
        // -1 stands for no figure: the tool is missing or its command failed.
        long long optSize = -1, optSmallSize = -1, ffSize = -1;
        if (gifsicle && std::system(("gifsicle -O3 '" + full + "' -o '" + opt + "'").c_str()) == 0)
            optSize = FileSize(opt);
        if (gifsicle && std::system(("gifsicle -O3 '" + small + "' -o '" + optSmall + "'").c_str()) == 0)
            optSmallSize = FileSize(optSmall);
        // ffmpeg starts from the grabs themselves, not from our reduced frames, and so chooses its
        // own colours.
        if (ffmpeg) {
            if (FILE* f = std::fopen(raw.c_str(), "wb")) {
                for (const auto& g : rec.grabs)
                    std::fwrite(g.data(), 1, g.size(), f);
                std::fclose(f);
                // The raw file has no header, so size and pixel format must be given: at 750x530
                // ffmpeg cuts it into frames of 750 * 530 * 4 = 1590000 bytes. The rate is 1000 /
                // 80 = 12.5 frames a second, evenly spaced, whatever timesMs holds.
                const std::string command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" +
                                            std::to_string(height) + " -framerate 12.5 -i '" + raw +
                                            "' -vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' '" + ff + "'";
                if (std::system(command.c_str()) == 0)
                    ffSize = FileSize(ff);
            }
        }
        const long long fullSize = FileSize(full), smallSize = FileSize(small);
        char optText[64] = "-", ratioText[64] = "-", optSmallText[64] = "-", ffText[64] = "-";
        if (optSize > 0) {
            std::snprintf(optText, sizeof optText, "%lld", optSize);
            // Below 1 our file is the smaller one: 90000 bytes against gifsicle's 100000 gives
            // 0.900.
            std::snprintf(ratioText, sizeof ratioText, "%.3f", static_cast<double>(smallSize) / static_cast<double>(optSize));
        }
        // A negative percentage is what gifsicle saved: 95000 bytes from our 100000 prints as -5.0
        // %.
        if (optSmallSize > 0)  // what the optimiser still finds to take off the smaller file
            std::snprintf(optSmallText, sizeof optSmallText, "%lld (%+.1f %%)", optSmallSize,
                          100.0 * static_cast<double>(optSmallSize - smallSize) / static_cast<double>(smallSize));
        if (ffSize > 0)
            std::snprintf(ffText, sizeof ffText, "%lld", ffSize);
        std::printf("| %s | %lld | %lld | x%.1f | %s | %s | %s | %s | %.2f (%.2f) |\n", name, fullSize, smallSize,
                    static_cast<double>(fullSize) / static_cast<double>(smallSize), optText, ratioText, optSmallText, ffText, perFrame,
                    cpuPerFrame);
        // Each row appears as soon as its recording is done, even when the output goes to a pipe
        // or a file.
        std::fflush(stdout);
        // Some of these may not exist, as when a tool is missing; remove then just fails and its
        // result is ignored.
        for (const std::string& p : {full, small, opt, optSmall, ff, raw})
            if (!keep || p == raw)
                std::remove(p.c_str());
    }
    return 0;
}
