// Still writer timings: a 1920x1080 screen-like 24-bit image encoded in each
// format, into memory and through SaveToFile into a file under /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kit/iofile.h"
#include "kit/ximage.h"

namespace {

void Fill(CxImage& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t height = image.GetHeight();
    for (uint32_t y = y0; y < y0 + h && y < height; ++y) {
        uint8_t* row = image.GetBits(height - 1 - y);
        for (uint32_t x = x0; x < x0 + w && x < image.GetWidth(); ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

// A desktop: a vertical gradient wallpaper, a panel, windows with title bars
// and lines of "text" (short dark runs), all deterministic.
const CxImage& ScreenImage()
{
    static CxImage image = [] {
        CxImage img;
        img.Create(1920, 1080, 24);
        for (uint32_t y = 0; y < 1080; ++y)
            Fill(img, 0, y, 1920, 1, static_cast<uint8_t>(30 + y / 12), static_cast<uint8_t>(60 + y / 10), 140);
        Fill(img, 0, 1040, 1920, 40, 40, 40, 48);  // panel
        const uint32_t windows[][4] = {{120, 90, 1100, 700}, {700, 300, 1000, 650}, {1400, 120, 420, 500}};
        uint32_t seed = 12345;
        for (const auto& w : windows) {
            Fill(img, w[0], w[1], w[2], w[3], 250, 250, 250);
            Fill(img, w[0], w[1], w[2], 30, 225, 225, 230);  // title bar
            for (uint32_t line = w[1] + 45; line + 12 < w[1] + w[3]; line += 18) {
                uint32_t x = w[0] + 12;
                while (x + 40 < w[0] + w[2]) {
                    seed = seed * 1664525u + 1013904223u;
                    uint32_t word = 8 + (seed >> 27);
                    Fill(img, x, line, word, 10, 20, 20, 20);
                    x += word + 6;
                }
            }
        }
        return img;
    }();
    return image;
}

void BM_EncodeToMemory(benchmark::State& state)
{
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}

void BM_SaveToFile(benchmark::State& state)
{
    CxImage image = ScreenImage();
    const auto format = static_cast<uint32_t>(state.range(0));
    const std::string path = "/tmp/bench_still_" + std::to_string(getpid()) + "_" + std::to_string(format);
    for (auto _ : state) {
        if (!image.SaveToFile(path.c_str(), format)) {
            state.SkipWithError(image.GetLastError());
            break;
        }
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080 * 3);
}

void Formats(benchmark::internal::Benchmark* b)
{
    b->ArgName("format");
    for (int format : {FORMAT_BMP, FORMAT_JPEG, FORMAT_PNG, FORMAT_TIFF, FORMAT_TGA})
        b->Arg(format);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_EncodeToMemory)->Apply(Formats);
BENCHMARK(BM_SaveToFile)->Apply(Formats);

BENCHMARK_MAIN();
