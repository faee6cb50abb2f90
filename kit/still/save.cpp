// CxImage::SaveToFile and CxImage::Encode: open the file, pick the writer by
// format code, close. The image is never copied for a save.
#include <cstdio>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "still/bmp.h"
#include "still/jpeg.h"
#include "still/png.h"
#include "still/tga.h"
#include "still/tiff.h"

bool CxImage::Encode(CxFile* stream, uint32_t format)
{
    switch (format) {
    case FORMAT_BMP:
        return still::EncodeBmp(*this, stream);
    case FORMAT_JPEG:
        return still::EncodeJpeg(*this, stream);
    case FORMAT_PNG:
        return still::EncodePng(*this, stream);
    case FORMAT_TIFF:
        return still::EncodeTiff(*this, stream);
    case FORMAT_TGA:
        return still::EncodeTga(*this, stream);
    default:
        SetLastError("Encode: unknown or unsupported image format");
        return false;
    }
}

bool CxImage::SaveToFile(const char* path, uint32_t format)
{
    if (!path || !*path) {
        SetLastError("SaveToFile: no file name");
        return false;
    }
    // "wb" creates the file or empties it; the TIFF writer relies on that.
    FILE* fp = std::fopen(path, "wb");
    if (!fp) {
        SetLastError("SaveToFile: can't open the file for writing");
        return false;
    }
    bool ok;
    {
        CxIOFile stream(fp, false);
        ok = Encode(&stream, format);
    }
    std::fclose(fp);
    return ok;
}
