// PNG writer over libpng: IHDR, bKGD, pHYs, IDAT..., IEND, truecolour 8 bits.
#pragma once

class CxFile;
class CxImage;

namespace still {

// Writes a 24-bit image to stream as a non-interlaced truecolour PNG, top row
// first, zlib default level. False with the image's last error set when there
// is no stream, no pixel memory, the image is not 24-bit, or libpng or the
// stream fails; bytes already written stay written.
bool EncodePng(CxImage& image, CxFile* stream);

}  // namespace still
