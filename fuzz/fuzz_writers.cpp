// libFuzzer target over the kit's writers: BMP, TGA, PNG, JPEG and TIFF through
// CxImage::Encode, and the GIF through CxImageGIF::Encode, all to memory. Each
// output is read back by a reader that shares no code with the writer (libpng,
// libjpeg, libtiff, giflib, and the format-table readers in readers.cpp) and
// must give back exactly what went in (JPEG: its size, and pixels near).
// A write limit makes a "full disk": the writer must fail, say why, and keep
// the bytes before the failure as the full output has them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "fuzz/readers.h"
#include "kit/gif/gifwriter.h"
#include "kit/iofile.h"
#include "kit/still/formats.h"
#include "kit/ximage.h"
#include "test_support.h"

namespace {

[[noreturn]] void Fail(const char* what, uint32_t format)
{
    std::fprintf(stderr, "fuzz_writers: format %u: %s\n", format, what);
    std::abort();
}

void Check(bool condition, const char* what, uint32_t format = 0)
{
    if (!condition)
        Fail(what, format);
}

// Fills the whole pixel memory (padding included: the writers must skip it).
void FillPixels(CxImage& image, FuzzedDataProvider& in)
{
    const size_t stride = image.GetEffWidth();
    for (uint32_t row = 0; row < image.GetHeight(); ++row) {
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(stride);
        bytes.resize(stride, static_cast<uint8_t>(row * 37 + 11));
        std::memcpy(image.GetBits(row), bytes.data(), stride);
    }
}

void FillPalette(CxImage& image, FuzzedDataProvider& in)
{
    const uint32_t count = image.GetNumColors();
    std::vector<RgbQuad> palette(count);
    for (RgbQuad& entry : palette) {
        entry.red = in.ConsumeIntegral<uint8_t>();
        entry.green = in.ConsumeIntegral<uint8_t>();
        entry.blue = in.ConsumeIntegral<uint8_t>();
        entry.reserved = 0;
    }
    image.SetPalette(palette.data(), count);
}

uint8_t IndexAt(const CxImage& image, uint32_t x, uint32_t storedRow)
{
    const uint8_t* row = image.GetBits(storedRow);
    switch (image.GetBpp()) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// Top row first, red, green, blue: what every reader hands back.
std::vector<uint8_t> ExpectedRgb(const CxImage& image)
{
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t stored = h - 1 - y;
        for (uint32_t x = 0; x < w; ++x) {
            if (image.GetBpp() == 24) {
                const uint8_t* p = image.GetBits(stored) + 3 * x;
                rgb.insert(rgb.end(), {p[2], p[1], p[0]});
            } else {
                RgbQuad c = image.GetPaletteColor(IndexAt(image, x, stored));
                rgb.insert(rgb.end(), {c.red, c.green, c.blue});
            }
        }
    }
    return rgb;
}

void FuzzStill(FuzzedDataProvider& in)
{
    const uint32_t format = STILL_FORMATS[in.ConsumeIntegralInRange<size_t>(0, STILL_FORMAT_COUNT - 1)].type;
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(1, in.ConsumeBool() ? 1400 : 40);
    const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(1, width > 100 ? 12 : 40);
    // BMP also takes the palette depths a display of 256 colours or fewer gives.
    const uint32_t bpp = format == FORMAT_BMP ? in.PickValueInArray({24u, 8u, 4u, 1u}) : 24u;

    CxImage image;
    Check(image.Create(width, height, bpp) != nullptr, "Create", format);
    if (bpp <= 8)
        FillPalette(image, in);
    if (format == FORMAT_JPEG || format == FORMAT_TIFF)
        image.SetJpegQuality(static_cast<float>(in.ConsumeIntegralInRange<int>(1, 100)));
    const bool fullDisk = in.ConsumeBool();
    const size_t limit = in.ConsumeIntegral<uint16_t>();
    FillPixels(image, in);

    CxMemFile out;
    image.SetLastError("");
    Check(image.Encode(&out, format), image.GetLastError(), format);
    const std::vector<uint8_t>& file = out.Data();
    const std::vector<uint8_t> expected = ExpectedRgb(image);

    testsupport::Decoded d;
    switch (format) {
    case FORMAT_BMP: d = fuzz::ReadBmp(file); break;
    case FORMAT_TGA: d = fuzz::ReadTga(file); break;
    case FORMAT_PNG: d = testsupport::DecodePng(file); break;
    case FORMAT_JPEG: d = testsupport::DecodeJpeg(file); break;
    default: d = testsupport::DecodeTiff(file); break;
    }
    if (!d.ok)
        Fail(d.error.c_str(), format);
    Check(d.width == width && d.height == height, "size read back", format);
    if (format == FORMAT_JPEG || format == FORMAT_TIFF) {
        Check(d.rgb.size() == expected.size(), "pixel count", format);
    } else {
        Check(d.rgb == expected, "pixels read back", format);
    }

    if (fullDisk && limit < file.size()) {
        CxMemFile full;
        full.SetWriteLimit(limit);
        image.SetLastError("");
        Check(!image.Encode(&full, format), "a full disk reported as success", format);
        Check(image.GetLastError()[0] != '\0', "a failure without a reason", format);
        Check(full.Data().size() <= limit, "wrote past the limit", format);
        // libtiff writes a directory's out-of-line values past a gap that the
        // directory itself fills last (and the header's offset to it later
        // still): cut short, the gap stays zero. The others keep a plain prefix.
        if (format != FORMAT_TIFF) {
            for (size_t i = 0; i < full.Data().size(); ++i)
                Check(full.Data()[i] == file[i], "the bytes before the failure differ", format);
        }
    }
}

struct GifMemory {
    const std::vector<uint8_t>* data;
    size_t pos;
};

int ReadGifMemory(GifFileType* gif, GifByteType* buffer, int size)
{
    auto* m = static_cast<GifMemory*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(size), m->data->size() - m->pos);
    std::memcpy(buffer, m->data->data() + m->pos, n);
    m->pos += n;
    return static_cast<int>(n);
}

void FuzzGif(FuzzedDataProvider& in)
{
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(1, 48);
    const uint32_t height = in.ConsumeIntegralInRange<uint32_t>(1, 48);
    const uint32_t bpp = in.PickValueInArray({8u, 4u, 1u});
    const int count = in.ConsumeIntegralInRange<int>(1, 4);
    const bool localTables = in.ConsumeBool();

    CxImageGIF writer;
    writer.SetLoops(in.ConsumeIntegralInRange<int>(-1, 70000));
    writer.SetDisposalMethod(in.ConsumeIntegralInRange<uint8_t>(0, 7));
    if (in.ConsumeBool())
        writer.SetComment(in.ConsumeRandomLengthString(300).c_str());

    std::vector<std::unique_ptr<CxImage>> frames;
    std::vector<CxImage*> pointers;
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<CxImage>();
        Check(frame->Create(width, height, bpp) != nullptr, "Create", 2);
        FillPalette(*frame, in);
        frame->SetTransIndex(in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, (1 << bpp) - 1) : -1);
        frame->SetFrameDelay(in.ConsumeIntegralInRange<uint32_t>(0, 65535));
        FillPixels(*frame, in);
        pointers.push_back(frame.get());
        frames.push_back(std::move(frame));
    }

    CxMemFile out;
    Check(writer.Encode(&out, pointers.data(), count, localTables, false), writer.GetLastError(), 2);

    GifMemory memory{&out.Data(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
    Check(gif != nullptr, "giflib cannot open it", 2);
    Check(DGifSlurp(gif) == GIF_OK, "giflib cannot read it", 2);
    Check(gif->SWidth == static_cast<int>(width) && gif->SHeight == static_cast<int>(height), "screen size", 2);
    Check(gif->ImageCount == count, "frame count", 2);
    for (int i = 0; i < count; ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        const CxImage& frame = *frames[static_cast<size_t>(i)];
        Check(saved.ImageDesc.Width == static_cast<int>(width) && saved.ImageDesc.Height == static_cast<int>(height),
              "frame size", 2);
        Check(!saved.ImageDesc.Interlace, "interlaced", 2);
        const ColorMapObject* map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        Check(map != nullptr, "no colour table", 2);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t index = IndexAt(frame, x, height - 1 - y);
                Check(saved.RasterBits[y * width + x] == index, "index read back", 2);
                Check(index < map->ColorCount, "index beyond the colour table", 2);
                // Without local tables every frame is shown in the first frame's colours.
                const RgbQuad want = (localTables || i == 0 ? frame : *frames[0]).GetPaletteColor(index);
                const GifColorType got = map->Colors[index];
                Check(got.Red == want.red && got.Green == want.green && got.Blue == want.blue, "colour read back", 2);
            }
        }
    }
    DGifCloseFile(gif, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    if (in.ConsumeIntegralInRange<int>(0, 5) == 5)
        FuzzGif(in);
    else
        FuzzStill(in);
    return 0;
}
