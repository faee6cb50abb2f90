/*
 * Keeps a bitmap in one byte block, m_dib: 40 header bytes, the palette, then the rows, bottom row
 * first. m_head holds the same header as plain fields, and the accessors work out their addresses
 * from it and m_effWidth, so those must agree with the block. Create sets up block and fields
 * together after Destroy has dropped the old ones; CreateFromBitmap checks a screen bitmap, calls
 * Create and fills the rows upside down. Resolution and the other settings outlive Destroy.
 * Failures return null or false and leave their reason in m_lastError.
 */
#include "kit/ximage.h"

#include "kit/littleendian.h"

#include <cstring>
#include <new>

namespace {

// Rounds up to a depth the block can hold: 0 becomes 1, 5 becomes 8, and anything above 8 becomes
// 24, which is how 32-bit input ends up as 24.
uint32_t RoundDepth(int bits)
{
    if (bits <= 1)
        return 1;
    if (bits <= 4)
        return 4;
    if (bits <= 8)
        return 8;
    return 24;
}

}  // namespace

CxImage::CxImage(uint32_t imageType) : m_type(imageType)
{
    SetXDPI(CXIMAGE_DEFAULT_DPI);
    SetYDPI(CXIMAGE_DEFAULT_DPI);
}

// Memberwise copying is already deep: the pixels, alpha plane and selection are vectors, and no
// member is a pointer into them.
CxImage::CxImage(const CxImage& other) = default;

CxImage& CxImage::operator=(const CxImage& other) = default;

// Rounds to the nearest pixel per metre by adding half the divisor: 96 dpi gives (960000 + 127) /
// 254 = 3780. The product is taken in 64 bits because a large dpi times 10000 would overflow 32.
void CxImage::SetPpm(int32_t* field, int32_t dpi)
{
    *field = static_cast<int32_t>((static_cast<int64_t>(dpi) * 10000 + 127) / 254);
}

void CxImage::SetXDPI(int32_t dpi)
{
    m_xDpi = dpi;
    SetPpm(&m_head.xPelsPerMeter, dpi);
}

void CxImage::SetYDPI(int32_t dpi)
{
    m_yDpi = dpi;
    SetPpm(&m_head.yPelsPerMeter, dpi);
}

void CopyErrorText(char (&buffer)[CXIMAGE_ERROR_SIZE], const char* text)
{
    std::strncpy(buffer, text ? text : "", CXIMAGE_ERROR_SIZE - 1);
    // strncpy writes no terminator when the text fills the space it was given.
    buffer[CXIMAGE_ERROR_SIZE - 1] = '\0';
}

void CxImage::SetLastError(const char* text)
{
    CopyErrorText(m_lastError, text);
}

// The old image is gone even when this fails, because Destroy runs before the arguments are
// checked.
uint8_t* CxImage::Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imageType)
{
    Destroy();
    if (width == 0 || height == 0) {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    bpp = RoundDepth(static_cast<int>(bpp));
    // The product needs 64 bits: 65536 x 65536 x 24 would wrap to 0 in 32. Row padding, palette
    // and header are not counted towards the limit.
    if (static_cast<uint64_t>(width) * height * bpp / 8 > CXIMAGE_MAX_MEMORY) {
        SetLastError("CXIMAGE_MAX_MEMORY exceeded");
        return nullptr;
    }

    // At 24 bits, 801 pixels are 19224 bits, rounded up to 601 words of 32 bits, so 2404 bytes.
    uint32_t effWidth = RowStride(width, bpp);
    uint32_t colors = bpp == 24 ? 0 : (1u << bpp);
    size_t paletteBytes = colors * sizeof(RgbQuad);
    size_t pixelBytes = static_cast<size_t>(effWidth) * height;
    try {
        m_dib.assign(40 + paletteBytes + pixelBytes, 0);
    } catch (const std::bad_alloc&) {
        m_dib.clear();
        SetLastError("CxImage::Create can't allocate memory");
        return nullptr;
    }

    m_type = imageType;
    m_effWidth = effWidth;
    m_head.size = 40;
    m_head.width = static_cast<int32_t>(width);
    m_head.height = static_cast<int32_t>(height);
    m_head.planes = 1;
    m_head.bitCount = static_cast<uint16_t>(bpp);
    m_head.compression = 0;
    m_head.sizeImage = static_cast<uint32_t>(pixelBytes);
    // Recomputes the header's pixels per metre from the dpi settings, which Destroy left alone.
    SetXDPI(m_xDpi);
    SetYDPI(m_yDpi);
    // Must be set before GetPalette and GetBits are called below, since both use it to find their
    // place in the block.
    m_head.clrUsed = colors;
    m_head.clrImportant = 0;

    // Indexed images start with a grey ramp, as a fresh DIB would.
    RgbQuad* palette = GetPalette();
    for (uint32_t i = 0; i < colors; ++i) {
        // Spreads the levels evenly from 0 to 255: steps of 255 for 2 colours, 17 for 16 and 1 for
        // 256. At 24 bits colors is 0 and the loop, with its division, is not entered.
        auto level = static_cast<uint8_t>(i * 255 / (colors - 1));
        palette[i] = {level, level, level, 0};
    }
    m_lastColorValid = false;
    RefreshDIBHeader();
    return GetBits();
}

void CxImage::Destroy()
{
    m_dib.clear();
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory back.
    m_dib.shrink_to_fit();
    m_alpha.clear();
    m_alpha.shrink_to_fit();
    m_selection.clear();
    m_selection.shrink_to_fit();
    m_effWidth = 0;
    m_head.width = m_head.height = 0;
    m_head.bitCount = 0;
    m_head.sizeImage = 0;
    m_head.clrUsed = 0;
    m_lastColorValid = false;
}

// Setters such as SetXDPI change m_head only, so call this again before reading the header through
// GetDIB. Fields are written one by one at fixed offsets, which keeps the bytes little-endian on
// any host.
void CxImage::RefreshDIBHeader()
{
    if (m_dib.size() < 40)
        return;
    uint8_t* p = m_dib.data();
    PutLE32(p + 0, m_head.size);
    PutLE32(p + 4, static_cast<uint32_t>(m_head.width));
    PutLE32(p + 8, static_cast<uint32_t>(m_head.height));
    PutLE16(p + 12, m_head.planes);
    PutLE16(p + 14, m_head.bitCount);
    PutLE32(p + 16, m_head.compression);
    PutLE32(p + 20, m_head.sizeImage);
    PutLE32(p + 24, static_cast<uint32_t>(m_head.xPelsPerMeter));
    PutLE32(p + 28, static_cast<uint32_t>(m_head.yPelsPerMeter));
    PutLE32(p + 32, m_head.clrUsed);
    PutLE32(p + 36, m_head.clrImportant);
}

// The row is not checked against the height; callers must stay below it. In an 8-bit image 5
// pixels wide, row 1 starts at 40 + 256 * 4 + 8 = 1072.
uint8_t* CxImage::GetBits(uint32_t row)
{
    if (m_dib.empty())
        return nullptr;
    return m_dib.data() + 40 + m_head.clrUsed * sizeof(RgbQuad) + static_cast<size_t>(row) * m_effWidth;
}

const uint8_t* CxImage::GetBits(uint32_t row) const
{
    return const_cast<CxImage*>(this)->GetBits(row);
}

RgbQuad* CxImage::GetPalette()
{
    if (m_dib.empty() || m_head.clrUsed == 0)
        return nullptr;
    return reinterpret_cast<RgbQuad*>(m_dib.data() + 40);
}

const RgbQuad* CxImage::GetPalette() const
{
    return const_cast<CxImage*>(this)->GetPalette();
}

void CxImage::SetPalette(const RgbQuad* palette, uint32_t count)
{
    RgbQuad* own = GetPalette();
    if (!own || !palette)
        return;
    // A shorter list replaces only the first entries; the rest keep their colours.
    if (count > m_head.clrUsed)
        count = m_head.clrUsed;
    std::memcpy(own, palette, count * sizeof(RgbQuad));
    // The cached index was found among the old colours.
    m_lastColorValid = false;
}

RgbQuad CxImage::GetPaletteColor(uint8_t index) const
{
    const RgbQuad* palette = GetPalette();
    if (!palette || index >= m_head.clrUsed)
        return {0, 0, 0, 0};
    return palette[index];
}

// Starts at 255 for each pixel, in rows of exactly width bytes without the padding of the pixel
// rows. An existing plane is left as it is.
void CxImage::AlphaCreate()
{
    if (IsValid() && m_alpha.empty())
        m_alpha.assign(static_cast<size_t>(GetWidth()) * GetHeight(), 255);
}

void CxImage::SelectionCreate()
{
    if (IsValid() && m_selection.empty())
        m_selection.assign(static_cast<size_t>(GetWidth()) * GetHeight(), 0);
}

// The bitmap's rows must not point into this image, because Destroy frees that memory before they
// are read.
bool CxImage::CreateFromBitmap(const BitmapPixels* bitmap)
{
    Destroy();
    if (!bitmap || !bitmap->rows) {
        SetLastError("CreateFromBitmap: no bitmap");
        return false;
    }
    if (bitmap->bitsPerPixel != 24 && bitmap->bitsPerPixel != 32) {
        SetLastError("CreateFromBitmap: unsupported depth");
        return false;
    }
    // Checked while still signed: cast to unsigned, a negative size would look like a huge one.
    if (bitmap->width <= 0 || bitmap->height <= 0) {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return false;
    }
    if (!Create(static_cast<uint32_t>(bitmap->width), static_cast<uint32_t>(bitmap->height),
                static_cast<uint32_t>(bitmap->bitsPerPixel)))
        return false;

    const size_t step = static_cast<size_t>(bitmap->bitsPerPixel / 8);
    const uint32_t h = GetHeight();
    const uint32_t w = GetWidth();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = bitmap->rows + static_cast<size_t>(y) * bitmap->stride;
        // With h = 2, source row 0 goes to stored row 1. Only w * 3 bytes are written, so the
        // padding keeps Create's zeros.
        uint8_t* dst = GetBits(h - 1 - y);  // stored bottom row first
        if (step == 3) {
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
            continue;
        }
        for (uint32_t x = 0; x < w; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    return true;
}
