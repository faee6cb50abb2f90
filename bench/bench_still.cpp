// Still writer timings: a 1920x1080 screen-like 24-bit image encoded in each
// format, into memory and through SaveToFile into a file under /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/iofile.h"
#include "kit/still/formats.h"
#include "kit/ximage.h"
#include "pictures.h"

namespace {

// The picture is generated on the first call and kept, so both benchmarks encode the same pixels.
const CxImage& ScreenImage()
{
    static const CxImage image = BenchImage(SCREEN_LIKE);
    return image;
}

void BM_EncodeToMemory(benchmark::State& state)
{
    // Copied before the loop, which keeps the copy out of the timings and the shared const picture
    // untouched.
    CxImage image = ScreenImage();
    const auto format = static_cast<uint32_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        CxMemFile mem;
        if (!image.Encode(&mem, format)) {
            state.SkipWithError(image.GetLastError());
            break;
        }
        bytes = mem.Data().size();
        benchmark::DoNotOptimize(mem.Data().data());
    }
    state.counters["out_bytes"] = static_cast<double>(bytes);
    // Throughput counts the raw 24-bit input, 1920 * 1080 * 3 = 6,220,800 bytes per iteration, not
    // the encoded size, so the formats' rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}

void BM_SaveToFile(benchmark::State& state)
{
    CxImage image = ScreenImage();
    const auto format = static_cast<uint32_t>(state.range(0));
    // Process id and format keep simultaneous runs and different formats off each other's file;
    // the iterations of one run overwrite the same one.
    const std::string path = "/tmp/bench_still_" + std::to_string(getpid()) + "_" + std::to_string(format);
    for (auto _ : state) {
        if (!image.SaveToFile(path.c_str(), format)) {
            state.SkipWithError(image.GetLastError());
            break;
        }
    }
    // The break after a failed save lands here too, so a partly written file is also removed.
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}

void Formats(benchmark::internal::Benchmark* b)
{
    b->ArgName("format");
    for (const StillFormat& format : STILL_FORMATS)
        b->Arg(format.type);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_EncodeToMemory)->Apply(Formats);
BENCHMARK(BM_SaveToFile)->Apply(Formats);

BENCHMARK_MAIN();
