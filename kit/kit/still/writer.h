// Helpers every still writer shares: little-endian puts into a header array and
// the check that there is something to write and somewhere to write it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/iofile.h"
#include "kit/littleendian.h"
#include "kit/ximage.h"

namespace still {

// True when the writer may start. Otherwise sets "<codec>: <reason>" as the
// image's last error; nothing has been written then.
bool CanEncode(CxImage& image, CxFile* stream, const char* codec);

// Same, and the image must be 24 bits per pixel.
bool CanEncodeTrueColor(CxImage& image, CxFile* stream, const char* codec);

// Copies stored row `row` (0 = bottom) into dst as red, green, blue.
void CopyRowAsRgb(const CxImage& image, uint32_t row, uint8_t* dst);

}  // namespace still
