// TGA writer: 18-byte header, then 3 x w bytes per row from the bottom row up.
#include "kit/still/tga.h"

#include "kit/still/writer.h"

namespace still {

namespace {

bool WriteFailed(CxImage& image)
{
    image.SetLastError("TGA: write failed");
    return false;
}

}  // namespace

bool EncodeTga(CxImage& image, CxFile* stream)
{
    if (!CanEncodeTrueColor(image, stream, "TGA"))
        return false;

    const uint32_t w = image.GetWidth();
    const uint32_t h = image.GetHeight();

    uint8_t header[18];
    header[0] = 0;                                       // identification field length
    header[1] = 0;                                       // colour map type
    header[2] = 2;                                       // image type: uncompressed true-colour
    PutLE16(header + 3, 0);                              // first colour map entry
    PutLE16(header + 5, 0);                              // colour map length
    header[7] = 0;                                       // colour map entry size
    PutLE16(header + 8, 0);                              // X origin
    PutLE16(header + 10, 0);                             // Y origin
    PutLE16(header + 12, static_cast<uint16_t>(w));      // width, low 16 bits
    PutLE16(header + 14, static_cast<uint16_t>(h));      // height, low 16 bits
    header[16] = 24;                                     // pixel depth
    header[17] = 0;                                      // descriptor: origin lower left
    if (stream->Write(header, sizeof header, 1) != 1)
        return WriteFailed(image);

    // Stored rows are already bottom-up BGR; only the padding is dropped.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (uint32_t y = 0; y < h; ++y) {
        // A full disk stays full: stop at the first row that did not fit.
        if (stream->Write(image.GetBits(y), rowBytes, 1) != 1)
            return WriteFailed(image);
    }
    return true;
}

}  // namespace still
