/*
 * Decodes BMP and TGA files held in memory into top-row-first RGB bytes, for comparison with what
 * a writer was given. Both readers check the header fields and the exact file length before
 * touching pixels, and accept only a narrow form of each format. The first mismatch ends the read
 * with a reason in the result's error; ok is set only after the last pixel is decoded.
 */
#include "fuzz/readers.h"

#include <string>

namespace fuzz {

namespace {

// Neither little-endian helper checks bounds; callers test the file's length against the fixed
// header first.
uint32_t LE16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

testsupport::Decoded Refuse(const char* why)
{
    testsupport::Decoded d;
    d.error = why;
    return d;
}

}  // namespace

testsupport::Decoded ReadBmp(const std::vector<uint8_t>& file)
{
    // 14 bytes of file header plus 40 of info header; every fixed offset read below lies within
    // them.
    if (file.size() < 54)
        return Refuse("BMP: shorter than its headers");
    if (file[0] != 'B' || file[1] != 'M')
        return Refuse("BMP: no signature");
    if (LE32(file, 2) != file.size())
        return Refuse("BMP: file size field");
    if (LE16(file, 6) != 0 || LE16(file, 8) != 0)
        return Refuse("BMP: reserved fields");
    if (LE32(file, 14) != 40)
        return Refuse("BMP: info header size");
    const int32_t width = static_cast<int32_t>(LE32(file, 18));
    // Read as signed because a negative BMP height means rows stored top first, a form refused
    // below.
    const int32_t height = static_cast<int32_t>(LE32(file, 22));
    const uint32_t bpp = LE16(file, 28);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        return Refuse("BMP: size");
    if (LE16(file, 26) != 1 || LE32(file, 30) != 0)
        return Refuse("BMP: planes or compression");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        return Refuse("BMP: bits per pixel");
    if (LE32(file, 38) != 3780 || LE32(file, 42) != 3780)
        return Refuse("BMP: resolution");
    const uint32_t colours = LE32(file, 46);
    // Palette depths must state their colour count outright: 1 to 16 at 4 bits, for instance. The
    // zero that BMP allows as shorthand for a full palette is refused.
    if (bpp == 24 ? colours != 0 : colours == 0 || colours > (1u << bpp))
        return Refuse("BMP: colours used");
    // Rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes and are stored in 16.
    const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    const size_t offset = 54 + 4 * static_cast<size_t>(colours);
    if (LE32(file, 10) != offset)
        return Refuse("BMP: pixel data offset");
    // An exact length rules out trailing bytes and keeps the pixel loop inside the file.
    if (LE32(file, 34) != stride * static_cast<size_t>(height) || file.size() != offset + stride * height)
        return Refuse("BMP: image size");

    testsupport::Decoded d;
    d.width = static_cast<uint32_t>(width);
    d.height = static_cast<uint32_t>(height);
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first, so output row 0 comes from the last stored row.
        const size_t row = offset + stride * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            size_t pixel;
            if (bpp == 24) {
                pixel = row + 3 * static_cast<size_t>(x);
            } else {
                uint32_t index;
                // The leftmost pixel sits in the highest bits: x = 0 is the high half of a 4-bit
                // pair, or bit 7 at one bit.
                if (bpp == 8)
                    index = file[row + x];
                else if (bpp == 4)
                    index = (file[row + x / 2] >> (x % 2 ? 0 : 4)) & 15;
                else
                    index = (file[row + x / 8] >> (7 - x % 8)) & 1;
                // A larger index would take its colour from the pixel data that follows the
                // palette.
                if (index >= colours)
                    return Refuse("BMP: index beyond the palette");
                pixel = 54 + 4 * static_cast<size_t>(index);
            }
            // Pixels and palette entries both store blue, green, red, so one swap serves both.
            d.rgb.insert(d.rgb.end(), {file[pixel + 2], file[pixel + 1], file[pixel]});
        }
    }
    d.ok = true;
    return d;
}

testsupport::Decoded ReadTga(const std::vector<uint8_t>& file)
{
    if (file.size() < 18)
        return Refuse("TGA: shorter than its header");
    if (file[0] != 0 || file[1] != 0 || file[2] != 2)
        return Refuse("TGA: not uncompressed true-colour without an identification field");
    for (size_t at = 3; at < 12; ++at)
        if (file[at] != 0)
            return Refuse("TGA: colour map or origin fields");
    const uint32_t width = LE16(file, 12);
    const uint32_t height = LE16(file, 14);
    // A zero descriptor means no alpha bits and a bottom-left origin, hence the flipped rows
    // below.
    if (file[16] != 24 || file[17] != 0)
        return Refuse("TGA: depth or descriptor");
    // TGA rows have no padding: a 3 by 2 image is exactly 18 + 18 = 36 bytes.
    if (width == 0 || height == 0 || file.size() != 18 + 3 * static_cast<size_t>(width) * height)
        return Refuse("TGA: length");
    testsupport::Decoded d;
    d.width = width;
    d.height = height;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = 18 + 3 * static_cast<size_t>(width) * (height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            const size_t p = row + 3 * static_cast<size_t>(x);
            d.rgb.insert(d.rgb.end(), {file[p + 2], file[p + 1], file[p]});
        }
    }
    d.ok = true;
    return d;
}

}  // namespace fuzz
