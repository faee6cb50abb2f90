// BMP writer: a 14-byte file header followed by the image's own DIB block
// (40-byte header, palette, bottom-up padded rows) exactly as held in memory.
#pragma once

class CxFile;
class CxImage;

namespace still {

// Writes image to stream as an uncompressed, bottom-up BMP. Any depth the image
// holds is written, palette included. False (with the image's last error set)
// when there is no stream or no pixel memory, and nothing is written then; or
// when a write fails ("BMP: write failed"), after what fitted.
bool EncodeBmp(CxImage& image, CxFile* stream);

}  // namespace still
