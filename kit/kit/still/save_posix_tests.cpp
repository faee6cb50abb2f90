// SaveToFile's failures as POSIX systems show them: errno values, modes,
// read-only folders, file size limits, FIFOs behind links.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(SaveToFile, PathInAReadOnlyFolderCreatesNothing)
{
    TempDir dir;
    std::string folder = dir.File("readonly");
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    // Root writes into a 0555 folder anyway; no one creates files in /proc/self.
    if (access(folder.c_str(), W_OK) == 0)
        folder = "/proc/self";
    const std::string path = folder + "/out.bmp";
    CxImage image = MakeRedFOnBlue();
    image.SetLastError("");
    EXPECT_FALSE(image.SaveToFile(path.c_str(), FORMAT_BMP));
    EXPECT_FALSE(FileExists(path));
    EXPECT_STRNE(image.GetLastError(), "");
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
