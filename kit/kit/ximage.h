// The image object: a device-independent bitmap (header, palette, bottom-up
// rows padded to 4 bytes) with the settings that travel with it.
// No wxWidgets and no X11 in here: the kit builds and tests headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CxFile;

// The still formats that SaveToFile takes (the kit's own numbering; 2 is GIF,
// which goes through CxImageGIF).
enum ImageFileFormat : uint32_t {
    FORMAT_BMP = 1,
    FORMAT_JPEG = 3,
    FORMAT_PNG = 4,
    FORMAT_TIFF = 6,
    FORMAT_TGA = 7,
};

// One palette entry as a DIB stores it.
struct RgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

inline bool operator==(const RgbQuad& a, const RgbQuad& b)
{
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.reserved == b.reserved;
}

// BITMAPINFOHEADER, field for field.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// A screen bitmap as the platform layer hands it over: rows top first, each
// pixel blue, green, red (and a fourth byte when bitsPerPixel is 32).
struct BitmapPixels {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;  // 24 or 32
    const uint8_t* rows = nullptr;
    size_t stride = 0;  // bytes from one row to the next
};

// Pixel memory above this many bytes is refused.
constexpr uint64_t CXIMAGE_MAX_MEMORY = 268435456;

constexpr size_t CXIMAGE_ERROR_SIZE = 256;  // 255 characters and the terminator

// Copies text (null counts as empty) into a last-error buffer, keeping at most
// 255 characters. Every kit object's SetLastError goes through it.
void CopyErrorText(char (&buffer)[CXIMAGE_ERROR_SIZE], const char* text);

// 96 dots per inch, held as pixels per metre: 96 * 10000 / 254 + 0.5, rounded down.
constexpr int32_t CXIMAGE_DEFAULT_PPM = 3780;
constexpr int CXIMAGE_DEFAULT_DPI = 96;

// Where the members live: kit/ximage.cpp (or this header) defines everything
// not marked otherwise; the sections below name gif/palette.cpp (colour search
// and reduction, beside the fixed palette) and still/save.cpp (still files).
class CxImage {
public:
    explicit CxImage(uint32_t imageType = 0);
    CxImage(const CxImage& other);  // the full copy: header, palette, pixels, planes, settings
    CxImage& operator=(const CxImage& other);
    ~CxImage() = default;

    // Allocates width x height at bpp (1, 4, 8 or 24) bits per pixel, zero-filled,
    // with a grey-ramp palette for indexed depths. Keeps the settings. Returns the
    // pixel memory, or null with the last-error text set.
    uint8_t* Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imageType = 0);
    // Frees the pixel memory, alpha plane and selection; keeps the settings.
    void Destroy();
    bool IsValid() const { return !m_dib.empty(); }

    // Rebuilds the image from a screen bitmap: depth rounded up to 1, 4, 8 or 24,
    // 32-bit pixels drop their fourth byte. Null or empty input fails.
    bool CreateFromBitmap(const BitmapPixels* bitmap);

    uint32_t GetWidth() const { return static_cast<uint32_t>(m_head.width); }
    uint32_t GetHeight() const { return static_cast<uint32_t>(m_head.height); }
    uint32_t GetBpp() const { return m_head.bitCount; }
    // Bytes per stored row, padded to a multiple of 4.
    uint32_t GetEffWidth() const { return m_effWidth; }
    static uint32_t RowStride(uint32_t width, uint32_t bpp) { return ((width * bpp + 31) / 32) * 4; }
    const BitmapInfoHeader& GetHeader() const { return m_head; }

    // Pixel rows, bottom row first. Row 0 is the bottom row of the picture.
    uint8_t* GetBits(uint32_t row = 0);
    const uint8_t* GetBits(uint32_t row = 0) const;
    // The whole DIB block: 40-byte header, palette, pixels.
    const uint8_t* GetDIB() const { return m_dib.empty() ? nullptr : m_dib.data(); }
    uint8_t* GetDIB() { return m_dib.empty() ? nullptr : m_dib.data(); }
    size_t GetDIBSize() const { return m_dib.size(); }
    // Writes the header fields into the 40 bytes in front of the palette.
    void RefreshDIBHeader();

    // Palette entries in use (0 for true colour).
    uint32_t GetNumColors() const { return m_head.clrUsed; }
    RgbQuad* GetPalette();
    const RgbQuad* GetPalette() const;
    // Copies up to GetNumColors() entries and clears the colour cache.
    void SetPalette(const RgbQuad* palette, uint32_t count);
    RgbQuad GetPaletteColor(uint8_t index) const;

    // ---- Defined in gif/palette.cpp -------------------------------------------------
    // FindClosestIndex(color):
    //   0 when the image has no pixels or no palette; otherwise the cached index when color equals
    //   the last colour asked for in all four bytes; otherwise PlainClosestIndex over the first
    //   clrImportant entries (all entries in use when it is 0, never more than that), remembered
    //   for the next call. SetPalette() forgets the cached colour.
    uint8_t FindClosestIndex(RgbQuad color);
    // DecreaseBpp(bpp, errorDiffusion, palette, importantColors):
    //   Only the form (8, false, nullptr, 0) is implemented: a 24-bit image becomes an 8-bit image
    //   with FixedPalette256, every pixel mapped to its nearest entry (no dithering). Returns true
    //   when the image is 8-bit afterwards. Pixels go through the table when it is ready, else
    //   through FindClosestIndex; either way the pixels and the colour cache left behind (the
    //   last pixel's colour and index) are the same.
    //   - no pixels: false, nothing changes, no text;
    //   - any other argument values: false, text "DecreaseBpp: only 8 bpp, no dithering, no
    //     palette, no important colours", nothing changes;
    //   - source below 8 bits: false, text "DecreaseBpp: target BPP greater than source BPP";
    //   - source already 8 bits: true, untouched (its own palette stays);
    //   - the 8-bit image cannot be created: false, the creation error becomes the source's text,
    //     the source keeps its pixels.
    //   All settings (transparency index, delay, disposal, offset, type, resolution, codec
    //   options) carry over; the alpha plane and selection are copied; the alpha value, when there
    //   is an alpha plane, is the reserved byte of the colour looked up.
    bool DecreaseBpp(uint32_t bpp, bool errorDiffusion, const RgbQuad* palette, uint32_t importantColors);
    // ReduceFromBitmap(bitmap):
    //   Exactly CreateFromBitmap(bitmap) then DecreaseBpp(8, false, nullptr, 0) (pixels, palette,
    //   header, settings, colour cache, results and error texts), in one pass over the bitmap,
    //   and into the memory this image holds already when it is an 8-bit image of that size (a
    //   recording's every tick). Until the table is ready it runs those two steps as they are.
    bool ReduceFromBitmap(const BitmapPixels* bitmap);

    // ---- Defined in still/save.cpp ----------------------------------------------------
    // Still files. SaveToFile writes beside the target and replaces it only with
    // a whole file; on failure the old file is untouched, the reason is the last
    // error, and errno holds the system's reason (0 when it was not the system's).
    bool SaveToFile(const char* path, uint32_t format);
    bool Encode(CxFile* stream, uint32_t format);

    // ---- Defined in kit/ximage.cpp (or here) ------------------------------------------
    // Resolution, kept both as dots per inch and in the header as pixels per metre.
    void SetXDPI(int32_t dpi);
    void SetYDPI(int32_t dpi);
    int32_t GetXDPI() const { return m_xDpi; }
    int32_t GetYDPI() const { return m_yDpi; }

    void SetJpegQuality(float quality) { m_jpegQuality = quality; }
    float GetJpegQuality() const { return m_jpegQuality; }
    uint8_t GetJpegQualityInt() const { return static_cast<uint8_t>(m_jpegQuality + 0.5f); }
    void SetCodecOption(uint32_t option, uint32_t format) { m_codecOptions[format & 31] = option; }
    uint32_t GetCodecOption(uint32_t format) const { return m_codecOptions[format & 31]; }

    // -1 means no transparent colour.
    void SetTransIndex(int32_t index) { m_transIndex = index; }
    int32_t GetTransIndex() const { return m_transIndex; }
    void SetFrameDelay(uint32_t hundredths) { m_frameDelay = hundredths; }
    uint32_t GetFrameDelay() const { return m_frameDelay; }
    void SetDisposalMethod(uint8_t method) { m_disposal = method; }
    uint8_t GetDisposalMethod() const { return m_disposal; }
    void SetOffset(int32_t x, int32_t y) { m_xOffset = x; m_yOffset = y; }
    int32_t GetXOffset() const { return m_xOffset; }
    int32_t GetYOffset() const { return m_yOffset; }
    uint32_t GetType() const { return m_type; }

    // Optional planes, one byte per pixel, bottom row first.
    bool HasAlpha() const { return !m_alpha.empty(); }
    void AlphaCreate();
    uint8_t* AlphaGetPointer() { return m_alpha.empty() ? nullptr : m_alpha.data(); }
    bool HasSelection() const { return !m_selection.empty(); }
    void SelectionCreate();
    uint8_t* SelectionGetPointer() { return m_selection.empty() ? nullptr : m_selection.data(); }

    const char* GetLastError() const { return m_lastError; }
    // Keeps at most 255 characters.
    void SetLastError(const char* text);

private:
    void SetPpm(int32_t* field, int32_t dpi);

    BitmapInfoHeader m_head;
    std::vector<uint8_t> m_dib;  // header block, palette, pixels
    uint32_t m_effWidth = 0;
    std::vector<uint8_t> m_alpha;
    std::vector<uint8_t> m_selection;

    // Settings that travel with the image.
    uint32_t m_type = 0;
    int32_t m_xDpi = CXIMAGE_DEFAULT_DPI;
    int32_t m_yDpi = CXIMAGE_DEFAULT_DPI;
    float m_jpegQuality = 90.0f;
    uint32_t m_codecOptions[32] = {};
    int32_t m_transIndex = -1;
    uint32_t m_frameDelay = 0;
    uint8_t m_disposal = 0;
    int32_t m_xOffset = 0;
    int32_t m_yOffset = 0;

    // One-entry colour cache of FindClosestIndex.
    RgbQuad m_lastColor = {};
    uint8_t m_lastIndex = 0;
    bool m_lastColorValid = false;

    char m_lastError[CXIMAGE_ERROR_SIZE] = {};
};
