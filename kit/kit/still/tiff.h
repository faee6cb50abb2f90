// TIFF writer over libtiff: one directory, RGB 8-8-8, JPEG-compressed strips.
#pragma once

#include <cstdint>

class CxFile;
class CxImage;

namespace still {

// Rows per strip written for an image w pixels wide: libtiff's default for an
// uncompressed row of 3 x w bytes (8192 / (3 x w), at least 1), rounded up to a
// multiple of 8 as the JPEG codec needs whole MCU rows.
uint32_t TiffRowsPerStrip(uint32_t width);

// Writes a 24-bit image to stream as a little-endian classic TIFF, top row
// first, JPEG compression at the image's JPEG quality, the image's resolution
// in dots per inch. The stream must be readable, writable and seekable, and
// empty. False with the image's last error set when there is no stream, no
// pixel memory, the image is not 24-bit, or libtiff or the stream fails;
// bytes already written stay written.
bool EncodeTiff(CxImage& image, CxFile* stream);

}  // namespace still
