// BMP writer: file header, then the DIB block in one write. Preserve the two
// writes: the pixel memory is never copied.
#include "kit/still/bmp.h"

#include "kit/still/writer.h"

namespace still {

bool EncodeBmp(CxImage& image, CxFile* stream)
{
    if (!CanEncode(image, stream, "BMP"))
        return false;

    // The 40 bytes in front of the palette may hold whatever the platform left
    // there; the file must carry the image's own header.
    image.RefreshDIBHeader();

    const uint32_t dibSize = static_cast<uint32_t>(image.GetDIBSize());
    const uint32_t pixelOffset = 14 + 40 + image.GetNumColors() * 4;

    uint8_t header[14];
    header[0] = 'B';                    // signature
    header[1] = 'M';
    PutLE32(header + 2, 14 + dibSize);  // file size
    PutLE16(header + 6, 0);             // reserved
    PutLE16(header + 8, 0);             // reserved
    PutLE32(header + 10, pixelOffset);  // offset of the pixel data

    if (stream->Write(header, sizeof header, 1) != 1 || stream->Write(image.GetDIB(), dibSize, 1) != 1) {
        image.SetLastError("BMP: write failed");
        return false;
    }
    return true;
}

}  // namespace still
