// TGA writer: uncompressed true-colour, 18-byte header, bottom-up rows without
// padding; no identification field, colour map, extension area or footer.
#pragma once

class CxFile;
class CxImage;

namespace still {

// Writes a 24-bit image to stream as TGA type 2, one write per row, bottom row
// first. False (with the image's last error set) when there is no stream, no
// pixel memory or the image is not 24-bit, and nothing is written then; or at
// the first row that fails to write ("TGA: write failed"), with no row after it.
bool EncodeTga(CxImage& image, CxFile* stream);

}  // namespace still
