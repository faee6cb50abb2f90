// The replacing file on POSIX: modes, links, what cannot be replaced.
#include "kit/iofile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::string data;
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0)
            data.append(buffer, n);
        std::fclose(fp);
    }
    return data;
}

// Returns void because ASSERT_NE needs it; a failure there leaves only this helper, and the
// calling test runs on.
void WriteAll(const std::string& path, const std::string& data)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(data.data(), 1, data.size(), fp);
    std::fclose(fp);
}

// Files in the folder other than . and ..
int EntriesIn(const std::string& folder)
{
    return static_cast<int>(testsupport::FolderEntries(folder).size());
}

class ReplacingFile : public testing::Test {
protected:
    testsupport::TempDir m_dir;
    // Must stay below m_dir: members are initialised in declaration order, and this one reads it.
    const std::string m_folder = m_dir.Path();
};

}  // namespace

TEST_F(ReplacingFile, TargetAppearsOnlyAtCommitWithTheUsualMode)
{
    std::string target = m_folder + "/picture.png";
    mode_t old = umask(022);
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    EXPECT_EQ(file.Write("new", 1, 3), 3u);
    // Until Commit the bytes go to the temporary file, so the target's name must not exist yet.
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing at the target before the commit";
    ASSERT_TRUE(file.Commit());
    umask(old);
    EXPECT_EQ(ReadAll(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(EntriesIn(m_folder), 1) << "the temporary file is gone";
}

TEST_F(ReplacingFile, UncommittedWriteLeavesTheOldFileAlone)
{
    std::string target = m_folder + "/picture.bmp";
    WriteAll(target, "old contents");
    // 0640 differs from the 0600 that mkostemp gives the copy, so the mode check at the end passes
    // only if Commit carries the target's mode over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    {
        // Leaves scope without a Commit, so the destructor's Discard closes and unlinks the
        // temporary file.
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str()));
        file.Write("partial", 1, 7);
    }
    EXPECT_EQ(ReadAll(target), "old contents");
    EXPECT_EQ(EntriesIn(m_folder), 1);

    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("replaced", 1, 8);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(target), "replaced");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
}

TEST_F(ReplacingFile, LinkStaysAndItsTargetIsReplaced)
{
    std::string real = m_folder + "/real.tga";
    std::string link = m_folder + "/link.tga";
    WriteAll(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    CxReplacingFile file;
    // OpenReplacing resolves the link first, so the temporary file is made beside the real file
    // and the rename lands on that name.
    ASSERT_TRUE(file.OpenReplacing(link.c_str()));
    file.Write("new", 1, 3);
    ASSERT_TRUE(file.Commit());
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file even with the
    // link intact.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(real), "new");
}

TEST_F(ReplacingFile, RefusesWhatCannotBeReplaced)
{
    // Each case stops at a different check, before a temporary file is made: the missing folder
    // fails in FollowLinks with a name still to resolve, while the folder and the device resolve
    // but are not regular files.
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {m_folder + "/missing/picture.png", ENOENT},
        {m_folder, EISDIR},
        {"/dev/null", EINVAL},
    };
    for (const Case& c : cases) {
        CxReplacingFile file;
        EXPECT_FALSE(file.OpenReplacing(c.path.c_str())) << c.path;
        EXPECT_EQ(file.ErrorNumber(), c.err) << c.path;
        // The stream takes a file only as the last step of a successful open, so a refusal leaves
        // it closed.
        EXPECT_FALSE(file.IsOpen());
    }
}
