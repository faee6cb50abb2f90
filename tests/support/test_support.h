// Fixtures, temporary folders, independent decoders and golden helpers shared
// by every test folder (the library tarnwick_testsupport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/iofile.h"
#include "kit/ximage.h"

struct tiff;  // libtiff's TIFF

namespace testsupport {

// A picture drawn top row first, one letter per pixel: R red, G green, B blue,
// W white, K black, Y yellow. Becomes a 24-bit image (stored bottom-up, BGR).
CxImage MakeImage(const std::vector<std::string>& rowsTopFirst);

// The letter F in red on blue, 6 x 5: asymmetric both ways and red on blue, so
// flips and red/blue swaps show.
CxImage MakeRedFOnBlue();
std::vector<std::string> RedFOnBlueRows();

// Four flat 16-aligned quadrants (top-left red, top-right blue, bottom-left
// green, bottom-right white): lossy codecs keep their centres near exact.
CxImage MakeQuadrants(uint32_t width, uint32_t height);

// Deterministic noise: compresses badly, so outputs get large.
CxImage MakeNoise(uint32_t width, uint32_t height, uint32_t seed);

// The picture as decoders return it: rows top first, red, green, blue, no padding.
std::vector<uint8_t> TopDownRgb(const CxImage& image);

// A memory stream that records the size of every write.
class RecordingFile : public CxMemFile {
public:
    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        writes.push_back(size * count);
        return CxMemFile::Write(buffer, size, count);
    }
    std::vector<size_t> writes;
};

// Encodes into memory; asserts nothing.
std::vector<uint8_t> EncodeToMemory(CxImage& image, uint32_t format, bool* ok = nullptr);

// An independent decode: width, height and top-down RGB bytes.
struct Decoded {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    std::string error;
};

// Library read-backs: libpng, libjpeg, libtiff (RGBA interface, top-left).
Decoded DecodePng(const std::vector<uint8_t>& file);
Decoded DecodeJpeg(const std::vector<uint8_t>& file);
Decoded DecodeTiff(const std::vector<uint8_t>& file);

// A TIFF handle over bytes in memory, read-only; close with TIFFClose. The
// bytes must outlive the handle.
::tiff* OpenTiffInMemory(const std::vector<uint8_t>& file);

// What libjpeg reads from a stream, as deep as asked: the tables, the headers,
// or the pixels too. ok false with libjpeg's message on a broken stream.
enum class JpegReadDepth { TABLES, HEADERS, PIXELS };
struct JpegInfo {
    bool ok = false;
    std::string error;
    bool tablesOnly = false;  // an abbreviated stream: tables, no image
    bool sawJfif = false;
    int jfifMajor = 0, jfifMinor = 0, densityUnit = 0, xDensity = 0, yDensity = 0;
    bool progressive = false, arithmetic = false, sawAdobe = false;
    int components = 0;
    int sampling[3][2] = {};
    bool hasQuant[2] = {};
    int quant[2][64] = {};  // natural order
    unsigned restartInterval = 0;
    Decoded pixels;  // PIXELS only
};
JpegInfo ReadJpeg(const uint8_t* data, size_t size, JpegReadDepth depth);

// Pillow through Debian's interpreter, one run for all paths: per file its
// mode, size and bytes, converted to convertTo ("RGB") first unless it is null.
// ok false with error "missing" when the tool is not installed.
struct PillowImage {
    bool ok = false;
    std::string error;
    std::string mode;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};
std::vector<PillowImage> ReadWithPillow(const std::vector<std::string>& paths, const char* convertTo);
// One file through Pillow as RGB.
Decoded DecodeWithPillow(const std::string& path);
// ImageMagick; magick is the coder prefix ("bmp", "tga").
Decoded DecodeWithImageMagick(const std::string& path, const std::string& magick);
bool HavePillow();
bool HaveImageMagick();
// Whether the tests can start Debian's tools at all: not from a Windows
// program (under Wine or not), which checks through the libraries only.
bool DebianToolsReachable();

// Largest absolute channel difference between two equally sized buffers at the
// pixels whose top-down (x, y) satisfy keep; 256 when sizes differ.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                  bool (*keep)(uint32_t x, uint32_t y, uint32_t w, uint32_t h), uint32_t height);

// Quadrant centres only: at least 8 pixels away from every colour edge.
bool AwayFromQuadrantEdges(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// A fresh private directory in the system's temporary folder (/tmp, %TEMP%),
// removed with its contents (read-only parts included) at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The names in a folder, sorted, without "." and "..": shows temporary files left behind.
std::vector<std::string> FolderEntries(const std::string& folder);

bool FileExists(const std::string& path);
// -1 when the file does not exist.
long long FileSize(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// One exact-bytes case: a picture (top row first, letters as MakeImage takes
// them) and the whole file a writer must make of it.
struct Golden {
    const char* name;
    std::vector<std::string> picture;
    std::vector<uint8_t> file;
};
void PrintTo(const Golden& golden, std::ostream* os);

// Success when got equals golden byte for byte; else the first differing
// offset, and with TARNWICK_PRINT_GOLDENS=1 the bytes produced, for review.
::testing::AssertionResult MatchesGolden(const std::vector<uint8_t>& got, const std::vector<uint8_t>& golden);

}  // namespace testsupport
