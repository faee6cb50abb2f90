// SaveToFile and Encode: dispatch, files on disk, failures, and every format
// read by decoders that share no code with the writers (Pillow, ImageMagick).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

struct FormatCase {
    const char* name;
    uint32_t format;
    const char* extension;
    bool lossless;
};

const FormatCase FORMATS[] = {
    {"BMP", FORMAT_BMP, "bmp", true},   {"JPEG", FORMAT_JPEG, "jpeg", false}, {"PNG", FORMAT_PNG, "png", true},
    {"TIFF", FORMAT_TIFF, "tif", false}, {"TGA", FORMAT_TGA, "tga", true},
};

// The names in a folder, sorted, without "." and "..": shows temporary files left behind.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

// Reads a file back through the library made for the format.
Decoded DecodeByFormat(uint32_t format, const std::vector<uint8_t>& file, const std::string& path)
{
    switch (format) {
    case FORMAT_PNG: return DecodePng(file);
    case FORMAT_JPEG: return DecodeJpeg(file);
    case FORMAT_TIFF: return DecodeTiff(file);
    default: return DecodeWithPillow(path);  // BMP and TGA: no library here reads them
    }
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SaveFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SaveFormatTest, OnePixelFileIsValid)
{
    TempDir dir;
    const std::string path = dir.File(std::string("one.") + GetParam().extension);
    CxImage image = MakeImage({"G"});
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    Decoded d = DecodeByFormat(GetParam().format, ReadFileBytes(path), path);
    if (!d.ok && d.error == "missing")
        GTEST_SKIP() << "Pillow (/usr/bin/python3 with python3-pil) not installed";
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_LE(MaxDifference(d.rgb, {0, 255, 0}, 1, nullptr, 1), GetParam().lossless ? 0 : 6);
}

// Pillow decodes all five; lossless formats must match exactly (the F shows
// flips and R/B swaps), lossy ones within a tolerance on flat quadrants.
TEST_P(SaveFormatTest, PillowReadsItUpright)
{
    if (!HavePillow())
        GTEST_SKIP() << "Pillow (/usr/bin/python3 with python3-pil) not installed";
    TempDir dir;
    const std::string path = dir.File(std::string("picture.") + GetParam().extension);
    CxImage image = GetParam().lossless ? MakeRedFOnBlue() : MakeQuadrants(64, 48);
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    Decoded d = DecodeWithPillow(path);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, image.GetWidth());
    ASSERT_EQ(d.height, image.GetHeight());
    if (GetParam().lossless) {
        EXPECT_EQ(d.rgb, TopDownRgb(image));
    } else {
        EXPECT_LE(MaxDifference(d.rgb, TopDownRgb(image), 64, AwayFromQuadrantEdges, 48), 6);
    }
}

// An image without pixel memory: nothing to write, so the old file stays as it
// was, and nothing is left beside it.
TEST_P(SaveFormatTest, ImageWithoutPixelsLeavesTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File(std::string("empty.") + GetParam().extension);
    WriteFileBytes(path, std::vector<uint8_t>(100, 0xEE));
    CxImage image;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), GetParam().format));
    EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(100, 0xEE));
    EXPECT_STRNE(image.GetLastError(), "");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{std::string("empty.") + GetParam().extension});
}

TEST_P(SaveFormatTest, NoStreamFailsWithAReason)
{
    CxImage image = MakeRedFOnBlue();
    EXPECT_FALSE(image.Encode(nullptr, GetParam().format));
    EXPECT_STRNE(image.GetLastError(), "");
}

// An existing longer file is truncated, not overwritten in place.
TEST_P(SaveFormatTest, ReplacesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.File(std::string("old.") + GetParam().extension);
    WriteFileBytes(path, std::vector<uint8_t>(1 << 20, 0xEE));
    CxImage image = MakeRedFOnBlue();
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    EXPECT_EQ(ReadFileBytes(path), EncodeToMemory(image, GetParam().format));
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveFormatTest, ::testing::ValuesIn(FORMATS), CaseName);

// ImageMagick as a second outside reader for the two hand-written formats.
TEST(SaveToFile, ImageMagickReadsBmpAndTgaExactly)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) not installed";
    TempDir dir;
    for (const auto& [format, magick] : {std::pair<uint32_t, std::string>{FORMAT_BMP, "bmp"}, {FORMAT_TGA, "tga"}}) {
        for (CxImage image : {MakeRedFOnBlue(), MakeNoise(801, 3, 5)}) {
            const std::string path = dir.File("im." + magick);
            ASSERT_TRUE(image.SaveToFile(path.c_str(), format));
            Decoded d = DecodeWithImageMagick(path, magick);
            ASSERT_TRUE(d.ok) << magick << ": " << d.error;
            EXPECT_EQ(d.width, image.GetWidth()) << magick;
            EXPECT_EQ(d.height, image.GetHeight()) << magick;
            EXPECT_EQ(d.rgb, TopDownRgb(image)) << magick << " " << image.GetWidth();
        }
    }
}

TEST(SaveToFile, PathInAMissingFolderCreatesNothing)
{
    TempDir dir;
    const std::string folder = dir.File("missing");
    const std::string path = folder + "/out.png";
    CxImage image = MakeRedFOnBlue();
    image.SetLastError("");
    errno = 0;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), FORMAT_PNG));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_FALSE(FileExists(path));
    EXPECT_STRNE(image.GetLastError(), "");
}

// Places no save may write to, root included; the error is what the user is told.
TEST(SaveToFile, PlacesNoOneMayWriteCreateNothing)
{
    TempDir dir;
    const std::string file = dir.File("a-file");
    WriteFileBytes(file, {1, 2, 3});
    const std::string readOnly = dir.File("read-only.bmp");
    WriteFileBytes(readOnly, {4, 5, 6});
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {file + "/out.bmp", ENOTDIR},  // a path through a file
        {readOnly, EACCES},
    };
    for (const Case& c : cases) {
        CxImage image = MakeRedFOnBlue();
        image.SetLastError("");
        errno = 0;
        EXPECT_FALSE(image.SaveToFile(c.path.c_str(), FORMAT_BMP)) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        EXPECT_NE(std::string(image.GetLastError()).find(std::strerror(c.err)), std::string::npos)
            << image.GetLastError();
    }
    EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(readOnly), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a-file", "read-only.bmp"}));
}

TEST(SaveToFile, PathInAReadOnlyFolderCreatesNothing)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string folder = dir.File("readonly");
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    const std::string path = folder + "/out.bmp";
    // Root writes into a 0555 folder anyway: the save runs as a user.
    EXPECT_TRUE(RunUnprivileged([&] {
        CxImage image = MakeRedFOnBlue();
        image.SetLastError("");
        errno = 0;
        return !image.SaveToFile(path.c_str(), FORMAT_BMP) && errno == EACCES &&
               std::string(image.GetLastError()) != "";
    }));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

// GIF (2) has its own encoder; 0, 5 and the rest are not formats at all.
TEST(Encode, UnknownFormatWritesNothing)
{
    TempDir dir;
    for (uint32_t format : {0u, 2u, 5u, 8u, 99u, 0xFFFFFFFFu}) {
        CxImage image = MakeRedFOnBlue();
        image.SetLastError("");
        CxMemFile mem;
        EXPECT_FALSE(image.Encode(&mem, format)) << format;
        EXPECT_TRUE(mem.Data().empty()) << format;
        EXPECT_STRNE(image.GetLastError(), "") << format;

        // Through SaveToFile nothing is created either.
        const std::string path = dir.File("unknown" + std::to_string(format));
        EXPECT_FALSE(image.SaveToFile(path.c_str(), format)) << format;
        EXPECT_FALSE(FileExists(path)) << format;
    }
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

struct FullDiskCase {
    const char* name;
    uint32_t format;
    size_t limit;  // bytes the "disk" takes
};

// Limits inside the header and in the middle of the data.
const FullDiskCase FULL_DISK[] = {
    {"PngAt0", FORMAT_PNG, 0},        {"PngAt20", FORMAT_PNG, 20},   {"PngAt40000", FORMAT_PNG, 40000},
    {"JpegAt0", FORMAT_JPEG, 0},      {"JpegAt5000", FORMAT_JPEG, 5000}, {"JpegAt40000", FORMAT_JPEG, 40000},
    {"TiffAt0", FORMAT_TIFF, 0},      {"TiffAt5", FORMAT_TIFF, 5},   {"TiffAt40000", FORMAT_TIFF, 40000},
    {"BmpAt0", FORMAT_BMP, 0},        {"BmpAt20", FORMAT_BMP, 20},   {"BmpAt40000", FORMAT_BMP, 40000},
    {"TgaAt0", FORMAT_TGA, 0},        {"TgaAt10", FORMAT_TGA, 10},   {"TgaAt40000", FORMAT_TGA, 40000},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// A write that does not fit is a library error: false, a reason, and what was
// written before it stays as the full file has it.
TEST_P(FullDiskTest, FailsAndKeepsTheBytesBefore)
{
    // Noise: every file is well over the largest limit.
    CxImage image = MakeNoise(400, 300, 11);
    bool fullOk = false;
    std::vector<uint8_t> full = EncodeToMemory(image, GetParam().format, &fullOk);
    ASSERT_TRUE(fullOk);
    ASSERT_GT(full.size(), 2 * GetParam().limit + 8192);

    CxMemFile mem;
    mem.SetWriteLimit(GetParam().limit);
    image.SetLastError("");
    EXPECT_FALSE(image.Encode(&mem, GetParam().format));
    EXPECT_STRNE(image.GetLastError(), "");
    const std::vector<uint8_t>& kept = mem.Data();
    ASSERT_LE(kept.size(), GetParam().limit);
    std::vector<uint8_t> expected(full.begin(), full.begin() + static_cast<long>(kept.size()));
    if (GetParam().format == FORMAT_TIFF && kept.size() >= 8) {
        // The directory offset in the header is filled in last, and never was.
        std::fill(expected.begin() + 4, expected.begin() + 8, 0);
    }
    EXPECT_EQ(kept, expected);
    if (GetParam().limit >= 5000) {
        EXPECT_GT(kept.size(), 0u) << "bytes before the failure were lost";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDiskTest, ::testing::ValuesIn(FULL_DISK),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk stays full: TGA stops at the first row that did not fit instead
// of trying every row.
TEST(Encode, TgaStopsAtTheFirstFailedRow)
{
    CxImage image = MakeNoise(100, 50, 2);
    RecordingFile mem;
    mem.SetWriteLimit(18 + 300 * 3 + 10);
    EXPECT_FALSE(image.Encode(&mem, FORMAT_TGA));
    EXPECT_STREQ(image.GetLastError(), "TGA: write failed");
    // The header, three whole rows, the row that failed.
    EXPECT_EQ(mem.writes.size(), 5u);
}

struct SaveFailureCase {
    const char* name;
    uint32_t format;
};

const SaveFailureCase SAVE_FAILURES[] = {
    {"Bmp", FORMAT_BMP}, {"Jpeg", FORMAT_JPEG}, {"Png", FORMAT_PNG}, {"Tiff", FORMAT_TIFF}, {"Tga", FORMAT_TGA},
};

void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

// A file size limit makes a real file fail like a full disk (EFBIG once the
// file would pass it): the old file stays byte for byte, no temporary file is
// left, the reason is in errno and in the last error.
class SaveToFileFailureTest : public ::testing::TestWithParam<SaveFailureCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override
    {
        RestoreFileSize();
        signal(SIGXFSZ, m_oldHandler);
    }
    void RestoreFileSize() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    void LimitFileSize(rlim_t bytes)
    {
        struct rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

private:
    struct rlimit m_saved {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

TEST_P(SaveToFileFailureTest, AFileThatDoesNotFitLeavesTheOldOne)
{
    TempDir dir;
    const std::string path = dir.File("picture");
    std::vector<uint8_t> old(3000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<uint8_t>(i * 7);
    WriteFileBytes(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // Noise: every format is far larger than the limit.
    CxImage image = MakeNoise(300, 200, 4);
    image.SetLastError("");
    LimitFileSize(8192);
    errno = 0;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), GetParam().format));
    const int err = errno;
    RestoreFileSize();
    EXPECT_EQ(err, EFBIG) << std::strerror(err);
    EXPECT_STRNE(image.GetLastError(), "");
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"picture"});

    // Without the limit the same save replaces it, and keeps its mode.
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    EXPECT_EQ(ReadFileBytes(path), EncodeToMemory(image, GetParam().format));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"picture"});
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveToFileFailureTest, ::testing::ValuesIn(SAVE_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

class FullDiskSaveTest : public ::testing::TestWithParam<SaveFailureCase> {};

// A disk that fills up during the save: the system's reason (errno ENOSPC), the old
// file byte for byte, no copy left behind.
TEST_P(FullDiskSaveTest, TellsTheSystemsReasonAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string folder = dir.File("small");
    SmallFileSystem disk(folder, 48 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const std::string path = folder + "/picture";
    const std::vector<uint8_t> old(1000, 0x5A);
    WriteFileBytes(path, old);
    ASSERT_EQ(ReadFileBytes(path), old) << "the small disk takes a small file";

    CxImage image = MakeNoise(400, 300, 6);  // every format far over 48 KiB
    image.SetLastError("");
    errno = 0;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), GetParam().format));
    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno) << "; last error: " << image.GetLastError();
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"picture"});
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskSaveTest, ::testing::ValuesIn(SAVE_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

// A target that is a link to something that is not a file (here a FIFO, which
// an open would block on) is refused, and the link and the FIFO stay.
TEST(SaveToFile, RefusesALinkToAFifo)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    const std::string link = dir.File("shot.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    CxImage image = MakeRedFOnBlue();
    errno = 0;
    EXPECT_FALSE(image.SaveToFile(link.c_str(), FORMAT_PNG));
    EXPECT_NE(errno, 0);
    EXPECT_STRNE(image.GetLastError(), "");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"pipe", "shot.png"}));
}

}  // namespace
