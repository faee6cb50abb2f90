// Fixtures, temporary folders, independent decoders and golden helpers shared
// by every test folder (the library tarnwick_testsupport).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A GIF as giflib reads it: the one GIF reader of the tests.
struct GifRead {
    bool ok = false;  // giflib read the whole file, trailer included
    int error = 0;    // giflib's error code when it did not
    int width = 0, height = 0;
    std::vector<uint8_t> globalTable;  // r, g, b
    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<uint8_t> indices;
        std::vector<uint8_t> localTable;  // r, g, b; empty without one
        int disposal = 0;                 // from the graphic control block; 0 without one
        int delay = 0;                    // hundredths of a second
        int transparent = -1;             // -1: none
    };
    std::vector<Frame> frames;  // none unless ok
    int loopCount = -1;         // -1: no NETSCAPE2.0 block
    std::string comment;
    // A frame's pixels as RGB, top row first, through its own table or the global one.
    std::vector<uint8_t> Rgb(size_t frame) const;
};
GifRead ReadGif(const std::vector<uint8_t>& file);
GifRead ReadGifFile(const std::string& path);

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

// Runs check as a user without root's rights: in this process unless it runs as root,
// else in a child that gave root up (user and group 65534, no other groups). What
// check touches must be open to that user. The value check returned.
bool RunUnprivileged(const std::function<bool()>& check);
// The uid RunUnprivileged runs check as.
unsigned UnprivilegedUid();

// A tmpfs of a few kilobytes mounted on a fresh folder, to fill the disk for real;
// unmounted at the end. Mounting needs root: Mounted() is false otherwise.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    // Why the mount failed, for the skip message.
    const std::string& Why() const { return m_why; }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_why;
};

// Sets (or with null, removes) an environment variable for as long as it
// lives, then puts back what was there, set or not. Set changes it again
// within the same life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value);

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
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
