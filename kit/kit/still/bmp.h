// BMP writer: a 14-byte file header followed by the image's own DIB block
// (40-byte header, palette, bottom-up padded rows) exactly as held in memory.
#pragma once

class CxFile;
class CxImage;

namespace still {

// Writes image to stream as an uncompressed, bottom-up BMP. Any depth the image
// holds is written, palette included. Write results are not checked: a full
// disk gives a short file and true. False (with the image's last error set)
// only when there is no stream or no pixel memory; nothing is written then.
bool EncodeBmp(CxImage& image, CxFile* stream);

}  // namespace still
