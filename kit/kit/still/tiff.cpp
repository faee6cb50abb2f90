// TIFF writer over libtiff's client interface. libtiff reports errors through
// a per-handle handler and return codes, so no longjmp is involved here.
#include "kit/still/tiff.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "kit/still/writer.h"

namespace still {

namespace {

struct TiffTarget {
    CxFile* stream;
    CxImage* image;
    bool failed;
};

tmsize_t OnTiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    CxFile* stream = static_cast<TiffTarget*>(handle)->stream;
    // Nothing to read past the end; asking a write-only file would mark it in error.
    if (stream->Tell() >= stream->Size())
        return 0;
    return static_cast<tmsize_t>(stream->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t OnTiffWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    CxFile* stream = static_cast<TiffTarget*>(handle)->stream;
    return static_cast<tmsize_t>(stream->Write(buffer, 1, static_cast<size_t>(size)));
}

toff_t OnTiffSeek(thandle_t handle, toff_t offset, int origin)
{
    CxFile* stream = static_cast<TiffTarget*>(handle)->stream;
    if (!stream->Seek(static_cast<int64_t>(offset), origin))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(stream->Tell());
}

toff_t OnTiffSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<TiffTarget*>(handle)->stream->Size());
}

// The caller closes the file; libtiff never maps it.
int OnTiffClose(thandle_t) { return 0; }
int OnTiffMap(thandle_t, void**, toff_t*) { return 0; }
void OnTiffUnmap(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* target = static_cast<TiffTarget*>(userData);
    char message[CXIMAGE_ERROR_SIZE];
    int used = std::snprintf(message, sizeof message, "TIFF: %s: ", module ? module : "libtiff");
    if (used < 0)
        used = 0;
    if (static_cast<size_t>(used) < sizeof message)
        std::vsnprintf(message + used, sizeof message - static_cast<size_t>(used), format, args);
    // Keep the first error: later ones are mostly its consequences.
    if (!target->failed)
        target->image->SetLastError(message);
    target->failed = true;
    return 1;  // handled: nothing goes to the global handler (stderr)
}

// Warnings are not failures and the program reports nothing.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool WriteDirectoryAndRows(TIFF* tif, CxImage& image, TiffTarget& target)
{
    const uint32_t w = image.GetWidth();
    const uint32_t h = image.GetHeight();

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(image.GetXDPI()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(image.GetYDPI()));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, static_cast<int>(image.GetJpegQualityInt()));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TiffRowsPerStrip(w));
    if (target.failed)
        return false;

    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        CopyRowAsRgb(image, h - 1 - y, row.data());  // stored bottom-up, TIFF is top-down
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            if (!target.failed)
                image.SetLastError("TIFF: can't write a scanline");
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t TiffRowsPerStrip(uint32_t width)
{
    uint32_t rows = width == 0 ? 1 : 8192 / (3 * width);
    if (rows == 0)
        rows = 1;
    return (rows + 7) / 8 * 8;
}

bool EncodeTiff(CxImage& image, CxFile* stream)
{
    if (!CanEncodeTrueColor(image, stream, "TIFF"))
        return false;

    TiffTarget target{stream, &image, false};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        image.SetLastError("TIFF: out of memory");
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, &target);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, &target);
    // "a": the stream is empty, so libtiff writes a fresh header and directory.
    TIFF* tif = TIFFClientOpenExt("CxFile", "a", &target, OnTiffRead, OnTiffWrite, OnTiffSeek, OnTiffClose,
                                  OnTiffSize, OnTiffMap, OnTiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        if (!target.failed)
            image.SetLastError("TIFF: can't open the output");
        return false;
    }

    bool ok = WriteDirectoryAndRows(tif, image, target);
    // Writes the last strip and the directory; failures arrive through the handler.
    TIFFClose(tif);
    if (ok && !target.failed && stream->Error()) {
        image.SetLastError("TIFF: write error");
        target.failed = true;
    }
    return ok && !target.failed;
}

}  // namespace still
