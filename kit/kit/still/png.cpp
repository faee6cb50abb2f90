// PNG writer over libpng. Library errors longjmp back to EncodePng; nothing
// with a destructor may live in the frames a longjmp skips.
#include "kit/still/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

#include "kit/still/writer.h"

namespace still {

namespace {

struct PngTarget {
    CxFile* stream;
    CxImage* image;
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    target->image->SetLastError(message);
    png_longjmp(png, 1);
}

// Warnings are not failures and the program reports nothing.
void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (target->stream->Write(data, 1, length) != length)
        png_error(png, "PNG: write error");
}

void OnPngFlush(png_structp png)
{
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (!target->stream->Flush())
        png_error(png, "PNG: flush error");
}

}  // namespace

bool EncodePng(CxImage& image, CxFile* stream)
{
    if (!CanEncodeTrueColor(image, stream, "PNG"))
        return false;

    const uint32_t w = image.GetWidth();
    const uint32_t h = image.GetHeight();
    // Before setjmp, so the error path cannot leak it.
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    PngTarget target{stream, &image};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, OnPngError, OnPngWarning);
    if (!png) {
        image.SetLastError("PNG: can't create the write structure");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        image.SetLastError("PNG: can't create the info structure");
        return false;
    }

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_set_write_fn(png, &target, OnPngWrite, OnPngFlush);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);

    // White: only an image with a transparent colour would give another.
    png_color_16 background = {};
    background.red = 255;
    background.green = 255;
    background.blue = 255;
    png_set_bKGD(png, info, &background);
    const png_uint_32 xPpm = static_cast<png_uint_32>(image.GetHeader().xPelsPerMeter);
    const png_uint_32 yPpm = static_cast<png_uint_32>(image.GetHeader().yPelsPerMeter);
    png_set_pHYs(png, info, xPpm, yPpm, PNG_RESOLUTION_METER);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = h; y-- > 0;) {  // stored bottom-up, PNG is top-down
            CopyRowAsRgb(image, y, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace still
