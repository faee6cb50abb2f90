// Shared checks and the row conversion of the still writers.
#include "kit/still/writer.h"

#include <cstdio>

namespace still {

namespace {

// Gates a writer before its first byte and turns stored BGR rows into RGB; a refusal leaves its
// reason, prefixed with the codec name, as the image's last error.
void SetError(CxImage& image, const char* codec, const char* reason)
{
    char text[CXIMAGE_ERROR_SIZE];
    std::snprintf(text, sizeof text, "%s: %s", codec, reason);
    image.SetLastError(text);
}

}  // namespace

bool CanEncode(CxImage& image, CxFile* stream, const char* codec)
{
    if (!stream) {
        SetError(image, codec, "no output stream");
        return false;
    }
    if (!image.IsValid() || !image.GetBits()) {
        SetError(image, codec, "the image has no pixel memory");
        return false;
    }
    return true;
}

bool CanEncodeTrueColor(CxImage& image, CxFile* stream, const char* codec)
{
    // Runs first so that a missing stream or missing pixels is reported ahead of a wrong depth.
    if (!CanEncode(image, stream, codec))
        return false;
    if (image.GetBpp() != 24) {
        SetError(image, codec, "only 24-bit images can be written");
        return false;
    }
    return true;
}

void CopyRowAsRgb(const CxImage& image, uint32_t row, uint8_t* dst)
{
    // Looked up per row, so padding at the row's end is never copied; dst must hold 3 x width
    // bytes.
    const uint8_t* src = image.GetBits(row);
    const uint32_t w = image.GetWidth();
    for (uint32_t x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

}  // namespace still
