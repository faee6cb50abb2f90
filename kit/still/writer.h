// Helpers every still writer shares: little-endian puts into a header array and
// the check that there is something to write and somewhere to write it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/iofile.h"
#include "kit/ximage.h"

namespace still {

inline void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// True when the writer may start. Otherwise sets "<codec>: <reason>" as the
// image's last error; nothing has been written then.
bool CanEncode(CxImage& image, CxFile* stream, const char* codec);

// Same, and the image must be 24 bits per pixel.
bool CanEncodeTrueColor(CxImage& image, CxFile* stream, const char* codec);

// Copies stored row `row` (0 = bottom) into dst as red, green, blue.
void CopyRowAsRgb(const CxImage& image, uint32_t row, uint8_t* dst);

}  // namespace still
