// Benchmark of the GIF path on 1920x1080 frames: fixed-palette reduction (plain search against
// the lookup table, and the table's build), our LZW writer, and giflib's encoder on the same
// indices. Frames come from pictures.cpp. Ends with a table of medians and
// ratios, all measured in this one run.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/gif/gifwriter.h"
#include "kit/gif/palette.h"
#include "kit/iofile.h"
#include "kit/ximage.h"
#include "pictures.h"

namespace {

constexpr uint32_t W = BENCH_WIDTH;
constexpr uint32_t H = BENCH_HEIGHT;

const CxImage& Source(int kind)
{
    static const std::unique_ptr<CxImage> screen = std::make_unique<CxImage>(BenchImage(SCREEN_LIKE));
    static const std::unique_ptr<CxImage> photo = std::make_unique<CxImage>(BenchImage(PHOTO_LIKE));
    return kind == 0 ? *screen : *photo;
}

const CxImage& Reduced(int kind)
{
    static std::unique_ptr<CxImage> cache[2];
    if (!cache[kind]) {
        cache[kind] = std::make_unique<CxImage>(Source(kind));
        cache[kind]->DecreaseBpp(8, false, nullptr, 0);
        cache[kind]->SetFrameDelay(22);
    }
    return *cache[kind];
}

void SetRates(benchmark::State& state, size_t outputBytes)
{
    state.counters["MP/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    if (outputBytes)
        state.counters["bytes"] = static_cast<double>(outputBytes);
}

const char* KindName(int kind) { return kind == 0 ? "screen" : "photo"; }

// range(0): 0 plain search, 1 table; range(1): 0 screen, 1 photo.
void BM_Reduce(benchmark::State& state)
{
    const bool table = state.range(0) == 1;
    const int kind = static_cast<int>(state.range(1));
    state.SetLabel(std::string(table ? "table " : "plain ") + KindName(kind));
    if (table && !FixedPaletteTable()) {
        state.SkipWithError("no table");
        return;
    }
    SetFixedPaletteSearch(table ? FixedPaletteSearch::Table : FixedPaletteSearch::Plain);
    for (auto _ : state) {
        state.PauseTiming();
        auto img = std::make_unique<CxImage>(Source(kind));
        state.ResumeTiming();
        img->DecreaseBpp(8, false, nullptr, 0);
        benchmark::DoNotOptimize(img->GetBits());
        state.PauseTiming();
        img.reset();  // freeing the 24-bit copy is the caller's business, not the reduction's
        state.ResumeTiming();
    }
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    SetRates(state, 0);
}

// A 32-bit grab of the picture, as the screen gives it (rows top first, a fourth byte).
const std::vector<uint8_t>& Grab(int kind)
{
    static std::vector<uint8_t> grabs[2];
    if (grabs[kind].empty()) {
        const std::vector<uint32_t> pixels = BenchPicture(kind == 0 ? SCREEN_LIKE : PHOTO_LIKE);
        grabs[kind].resize(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
            grabs[kind][4 * i] = static_cast<uint8_t>(pixels[i]);
            grabs[kind][4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            grabs[kind][4 * i + 2] = static_cast<uint8_t>(pixels[i] >> 16);
            grabs[kind][4 * i + 3] = 0xFF;
        }
    }
    return grabs[kind];
}

BitmapPixels GrabView(int kind)
{
    BitmapPixels b;
    b.width = static_cast<int>(W);
    b.height = static_cast<int>(H);
    b.bitsPerPixel = 32;
    b.rows = Grab(kind).data();
    b.stride = static_cast<size_t>(W) * 4;
    return b;
}

// A recording tick's frame from its grab. range(0): 0 the two steps of before (a fresh 24-bit
// image by CreateFromBitmap, then DecreaseBpp), 1 ReduceFromBitmap into the frame of the tick
// before; range(1): 0 screen, 1 photo. Both with the table.
void BM_GrabToFrame(benchmark::State& state)
{
    const bool onePass = state.range(0) == 1;
    const int kind = static_cast<int>(state.range(1));
    state.SetLabel(std::string(onePass ? "one pass " : "convert+reduce ") + KindName(kind));
    if (!FixedPaletteTable()) {
        state.SkipWithError("no table");
        return;
    }
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    const BitmapPixels grab = GrabView(kind);
    CxImage work;
    for (auto _ : state) {
        if (onePass)
            work.ReduceFromBitmap(&grab);
        else {
            work.CreateFromBitmap(&grab);
            work.DecreaseBpp(8, false, nullptr, 0);
        }
        benchmark::DoNotOptimize(work.GetBits());
    }
    SetRates(state, 0);
}

// The memory's own speed: one copy of the grab's bytes, the floor of any pass over it.
void BM_CopyGrab(benchmark::State& state)
{
    const std::vector<uint8_t>& grab = Grab(1);
    std::vector<uint8_t> copy(grab.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), grab.data(), grab.size());
        benchmark::DoNotOptimize(copy.data());
    }
    SetRates(state, 0);
}

// The one-time cost of filling the 16 MiB table on one thread (after the first iteration the
// allocator may hand back pages already touched; the warm-up figure in main() has fresh ones).
void BM_TableBuild(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> table(new uint8_t[FIXED_PALETTE_TABLE_SIZE]);
        BuildFixedPaletteTable(table.get());
        benchmark::DoNotOptimize(table.get());
    }
}

void BM_EncodeTarnwick(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kind == 0 ? "screen" : "photo");
    CxImage* frames[] = {const_cast<CxImage*>(&Reduced(kind))};
    size_t bytes = 0;
    for (auto _ : state) {
        CxMemFile mem;
        CxImageGIF gif;
        gif.SetLoops(1);
        gif.SetDisposalMethod(2);
        gif.Encode(&mem, frames, 1, false, false);
        bytes = mem.Data().size();
        benchmark::DoNotOptimize(bytes);
    }
    SetRates(state, bytes);
}

int AppendToVector(GifFileType* gif, const GifByteType* data, int len)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

void BM_EncodeGiflib(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kind == 0 ? "screen" : "photo");
    const CxImage& frame = Reduced(kind);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = FixedPalette256Quads[static_cast<size_t>(i)].red;
        colours[i].Green = FixedPalette256Quads[static_cast<size_t>(i)].green;
        colours[i].Blue = FixedPalette256Quads[static_cast<size_t>(i)].blue;
    }
    // giflib wants rows top first and non-const.
    std::vector<GifPixelType> rows(static_cast<size_t>(W) * H);
    for (uint32_t y = 0; y < H; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(y) * W, frame.GetBits(H - 1 - y), W);
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        int err = 0;
        GifFileType* gif = EGifOpen(&out, AppendToVector, &err);
        ColorMapObject* map = GifMakeMapObject(256, colours);
        EGifSetGifVersion(gif, true);
        EGifPutScreenDesc(gif, W, H, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr);
        for (uint32_t y = 0; y < H; ++y)
            EGifPutLine(gif, rows.data() + static_cast<size_t>(y) * W, W);
        EGifCloseFile(gif, &err);
        GifFreeMapObject(map);
        bytes = out.size();
        benchmark::DoNotOptimize(bytes);
    }
    SetRates(state, bytes);
}

constexpr int REPETITIONS = 5;

BENCHMARK(BM_Reduce)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GrabToFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyGrab)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_TableBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeTarnwick)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeGiflib)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPETITIONS)
    ->ReportAggregatesOnly(true);

struct Median {
    double real = -1.0;  // milliseconds; negative when the benchmark did not run
    double cpu = -1.0;
};

// Prints as usual and keeps each benchmark's median, keyed "BM_Name/args".
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                m_medians[run.run_name.function_name + "/" + run.run_name.args] =
                    Median{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }

    Median Get(const std::string& key) const
    {
        const auto it = m_medians.find(key);
        return it == m_medians.end() ? Median{} : it->second;
    }

private:
    std::map<std::string, Median> m_medians;
};

// The ratio is of wall-clock times, what a tick feels; CPU times show what other processes
// on the machine took away.
void PrintRow(const char* what, const char* theirsName, Median theirs, const char* oursName, Median ours)
{
    if (ours.real <= 0 || theirs.real <= 0) {
        std::printf("%-19s (not run)\n", what);
        return;
    }
    std::printf("%-19s %-6s %8.2f ms (cpu %8.2f)   %-5s %6.2f ms (cpu %6.2f)   x%.1f\n", what, theirsName,
                theirs.real, theirs.cpu, oursName, ours.real, ours.cpu, theirs.real / ours.real);
}

}  // namespace

int main(int argc, char** argv)
{
    // What the recorder pays: warm-up on a background thread until the table is published.
    const auto start = std::chrono::steady_clock::now();
    WarmUpFixedPaletteTable();
    while (!FixedPaletteTableReady())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double warmUpMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMedians of %d repetitions, 1920x1080, this run:\n", REPETITIONS);
    PrintRow("DecreaseBpp screen", "plain", reporter.Get("BM_Reduce/0/0"), "table", reporter.Get("BM_Reduce/1/0"));
    PrintRow("DecreaseBpp photo", "plain", reporter.Get("BM_Reduce/0/1"), "table", reporter.Get("BM_Reduce/1/1"));
    PrintRow("grab to frame screen", "before", reporter.Get("BM_GrabToFrame/0/0"), "one pass", reporter.Get("BM_GrabToFrame/1/0"));
    PrintRow("grab to frame photo", "before", reporter.Get("BM_GrabToFrame/0/1"), "one pass", reporter.Get("BM_GrabToFrame/1/1"));
    const Median copy = reporter.Get("BM_CopyGrab/");
    if (copy.real > 0)
        std::printf("%-19s %8.2f ms (cpu %.2f), memcpy of the 32-bit grab\n", "memory floor", copy.real, copy.cpu);
    PrintRow("GIF encode screen", "giflib", reporter.Get("BM_EncodeGiflib/0"), "ours", reporter.Get("BM_EncodeTarnwick/0"));
    PrintRow("GIF encode photo", "giflib", reporter.Get("BM_EncodeGiflib/1"), "ours", reporter.Get("BM_EncodeTarnwick/1"));
    const Median build = reporter.Get("BM_TableBuild/");
    if (build.real > 0)
        std::printf("%-19s %8.2f ms (cpu %.2f), one thread\n", "table build", build.real, build.cpu);
    std::printf("%-19s %8.2f ms from WarmUpFixedPaletteTable() to ready: thread start, fresh pages, build\n",
                "table warm-up", warmUpMs);
    return 0;
}
