/*
 * Exercises the kit's file classes against the real file system: a plain stream, a stream in
 * memory, and a stream that replaces a target file on commit. The replacing tests follow one path:
 * prepare a target in a temporary folder, open it, write, then commit, discard or let the object
 * go, and look at the result with plain system calls. Helpers read and write whole files and count
 * folder entries, so leftover temporary files are noticed as well as wrong contents. Error numbers
 * are checked as errno values, and modes, owners, links and inodes are compared where they must
 * survive. Two tests need root and skip without it, and one forks a child because the system call
 * filter it installs cannot be removed again.
 */
#include "kit/iofile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

// A stream with no file must answer with failure values instead of passing a null FILE to the C
// library. Error() reports true here, so a caller that checks it only at the end still learns that
// nothing was written.
TEST(CxIOFile, WithoutFileWritesNothingAndReportsError)
{
    CxIOFile stream;
    EXPECT_EQ(stream.Write("abc", 1, 3), 0u);
    EXPECT_FALSE(stream.PutC('x'));
    EXPECT_TRUE(stream.Error());
    EXPECT_FALSE(stream.Flush());
}

TEST(CxIOFile, OwnsWhatItOpensAndReadsBackWhatItWrote)
{
    testsupport::TempDir dir;
    std::string path = dir.File("iofile");
    {
        CxIOFile stream;
        // The mode allows reading as well as writing, because the same stream reads its own bytes
        // back below.
        ASSERT_TRUE(stream.Open(path.c_str(), "w+b"));
        EXPECT_TRUE(stream.OwnsFile());
        // The refusal has to come before the path is opened: "wb" truncates, and dropping the
        // first FILE would leak it.
        EXPECT_FALSE(stream.Open(path.c_str(), "wb")) << "one file at a time";
        EXPECT_EQ(stream.Write("hello", 1, 5), 5u);
        EXPECT_TRUE(stream.PutC('!'));
        EXPECT_EQ(stream.Tell(), 6);
        EXPECT_EQ(stream.Size(), 6);
        EXPECT_EQ(stream.Tell(), 6) << "Size keeps the position";
        // Besides moving to the second byte, this is the positioning call that C requires between
        // writing and reading on an update stream.
        ASSERT_TRUE(stream.Seek(1, SEEK_SET));
        char buffer[8] = {};
        // Eight bytes are asked for, but from offset 1 of 6 only 5 remain. The zeroed buffer
        // supplies the terminator for the string comparison, and the short read at the end of the
        // file must not count as an error.
        EXPECT_EQ(stream.Read(buffer, 1, 8), 5u);
        EXPECT_STREQ(buffer, "ello!");
        EXPECT_FALSE(stream.Error());
    }  // closes the file
    // A second, independent FILE sees only what has left the first one's buffer, so the size of 6
    // shows that the destructor flushed and closed.
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, 0, SEEK_END);
    EXPECT_EQ(std::ftell(fp), 6);
    std::fclose(fp);
    std::remove(path.c_str());
}

TEST(CxIOFile, LeavesABorrowedFileOpen)
{
    FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    {
        // The false argument leaves ownership with the caller, so the destructor must not close
        // fp; the fputc and fclose below still need it.
        CxIOFile stream(fp, false);
        EXPECT_EQ(stream.Write("ab", 1, 2), 2u);
    }
    EXPECT_EQ(std::fputc('c', fp), 'c') << "still open after the stream is gone";
    std::fclose(fp);
}

TEST(CxIOFile, OpenFailsInAMissingFolder)
{
    CxIOFile stream;
    // Mode "wb" creates a missing file but not a missing folder, so the open fails and the stream
    // must stay in its empty state.
    EXPECT_FALSE(stream.Open("/nonexistent-folder/x.bin", "wb"));
    EXPECT_FALSE(stream.IsOpen());
}

TEST(CxMemFile, SeekPastEndZeroFillsAndLimitActsLikeAFullDisk)
{
    CxMemFile mem;
    // Seeking past the end succeeds on an empty file; the gap is filled when the write comes.
    // Offset 3 and one byte give four bytes: three zeros and the x.
    ASSERT_TRUE(mem.Seek(3, SEEK_SET));
    EXPECT_EQ(mem.Write("x", 1, 1), 1u);
    EXPECT_EQ(mem.Data(), (std::vector<uint8_t>{0, 0, 0, 'x'}));

    CxMemFile full;
    full.SetWriteLimit(2);
    // Three bytes do not fit under a limit of 2, and the expected count is 0, not 2. The failure
    // must also stay visible afterwards, in both Error and Flush.
    EXPECT_EQ(full.Write("abc", 1, 3), 0u);
    EXPECT_TRUE(full.Error());
    EXPECT_FALSE(full.Flush());
}

namespace {

// Returns an empty string for a file that cannot be opened, so a comparison with non-empty text
// fails for a missing file too.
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

// Returns void because ASSERT_NE needs that; a failed assertion leaves this helper, not the test
// that called it. Mode "wb" truncates an existing file in place, which keeps its inode, mode and
// other hard links.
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
    // Hidden names and subfolders count too, so a temporary file whose name starts with a dot is
    // noticed. A folder that cannot be opened counts as 0.
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            count += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
        closedir(dir);
    }
    return count;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// can compare exact entry counts.
class ReplacingFile : public testing::Test {
protected:
    // Must be declared before m_folder, whose initialiser calls it: members are initialised in the
    // order of declaration.
    testsupport::TempDir m_dir;
    const std::string m_folder = m_dir.Path();
};

}  // namespace

TEST_F(ReplacingFile, TargetAppearsOnlyAtCommitWithTheStartUpUmask)
{
    // Read the way the file layer must not: fine here, the test runs on one thread.
    const mode_t atStart = umask(022);
    umask(atStart);
    // A umask set later is not the one a new file gets.
    const mode_t other = atStart == 077 ? 022 : 077;
    std::string target = m_folder + "/picture.png";
    // The umask in force while the file is opened and committed differs from the one at the start,
    // so the final mode tells which was used.
    mode_t old = umask(other);
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    EXPECT_EQ(file.Write("new", 1, 3), 3u);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing at the target before the commit";
    ASSERT_TRUE(file.Commit());
    // Setting the umask returns the previous one, so this one call both restores the old value and
    // checks that the commit left the other in place.
    EXPECT_EQ(umask(old), other) << "the umask is left as it was";
    EXPECT_EQ(ReadAll(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // With a start value of 022 the expected mode is 0644; had the later 077 been applied, it
    // would be 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~atStart);
    EXPECT_EQ(EntriesIn(m_folder), 1) << "the temporary file is gone";
}

TEST_F(ReplacingFile, UncommittedWriteLeavesTheOldFileAlone)
{
    std::string target = m_folder + "/picture.bmp";
    WriteAll(target, "old contents");
    // With the common umask of 022 a new file would get 0644, so 0640 after the commit shows that
    // the mode was carried over from the old file.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    {
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str()));
        // The object goes out of scope without a commit, so its destructor has to remove the
        // temporary file and leave the target untouched.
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
    // The link has to be resolved before the replacement: a rename onto the link's own path would
    // turn it into a regular file and leave real.tga with the old bytes.
    ASSERT_TRUE(file.OpenReplacing(link.c_str()));
    file.Write("new", 1, 3);
    ASSERT_TRUE(file.Commit());
    struct stat st {};
    // Unlike stat, lstat describes the link itself, so this notices a link that was replaced by a
    // file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(real), "new");
}

TEST_F(ReplacingFile, RefusesWhatCannotBeReplaced)
{
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {m_folder + "/missing/picture.png", ENOENT},
        {m_folder, EISDIR},
        {"/dev/null", EINVAL},
    };
    // Each path fails already at opening, before anything is written: a missing parent folder, a
    // folder as the target, and a device that is not a regular file.
    for (const Case& c : cases) {
        CxReplacingFile file;
        EXPECT_FALSE(file.OpenReplacing(c.path.c_str())) << c.path;
        EXPECT_EQ(file.ErrorNumber(), c.err) << c.path;
        EXPECT_FALSE(file.IsOpen());
    }
}

// A file no one may write is read-only to root too: the mode bits decide, as in an editor.
TEST_F(ReplacingFile, ReadOnlyFileIsRefusedAndKept)
{
    // None of these modes has a write bit, for the owner, the group or others.
    for (mode_t mode : {0444, 0400, 0555}) {
        std::string target = m_folder + "/readonly.png";
        WriteAll(target, "old");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        CxReplacingFile file;
        EXPECT_FALSE(file.OpenReplacing(target.c_str())) << std::oct << mode;
        EXPECT_EQ(file.ErrorNumber(), EACCES) << std::oct << mode;
        EXPECT_EQ(file.ErrorText(), std::strerror(EACCES));
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(EntriesIn(m_folder), 1);
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        // The name must be free for the next round: for a user other than root, WriteAll could not
        // open a leftover file that has no write permission.
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
    // The same file, writable, is replaced.
    std::string target = m_folder + "/writable.png";
    WriteAll(target, "old");
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("new", 1, 3);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(target), "new");
}

TEST_F(ReplacingFile, HardLinksKeepSharingTheFile)
{
    std::string target = m_folder + "/shot.png";
    std::string other = m_folder + "/also.png";
    // The old text is longer on purpose. Writing in place without cutting the file to 3 bytes
    // would leave "new bytes, longer than the new".
    WriteAll(target, "old bytes, longer than the new");
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("new", 1, 3);
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // A rename would give this name a new inode and leave the other name on the old bytes. The
    // same inode with a link count of 2 shows that the existing file was written instead.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadAll(other), "new") << "the other name sees the new bytes";
    EXPECT_EQ(EntriesIn(m_folder), 2) << "the copy is gone";
}

TEST_F(ReplacingFile, DanglingLinkGetsItsTargetCreated)
{
    for (const char* pointsTo : {"real.gif", "sub/../real2.gif"}) {
        // The folder must exist for the second path: the system looks up sub before it follows the
        // two dots back up. In the second round it is already there, hence EEXIST.
        ASSERT_EQ(mkdir((m_folder + "/sub").c_str(), 0755) == 0 || errno == EEXIST, true);
        // The entry count makes the names differ: the first round sees only sub and makes
        // link1.gif, the second sees sub, link1.gif and real.gif and makes link3.gif.
        std::string link = m_folder + "/link" + std::to_string(EntriesIn(m_folder)) + ".gif";
        ASSERT_EQ(symlink(pointsTo, link.c_str()), 0);
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(link.c_str())) << pointsTo;
        file.Write("gif", 1, 3);
        ASSERT_TRUE(file.Commit()) << file.ErrorText();
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << pointsTo << ": the link stays a link";
        EXPECT_EQ(ReadAll(m_folder + "/" + pointsTo), "gif") << pointsTo;
    }
}

// Root replaces a file of another user; the file stays that user's.
TEST_F(ReplacingFile, AnotherUsersFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may write a file another user owns with mode 0644";
    std::string target = m_folder + "/theirs.jpg";
    WriteAll(target, "theirs");
    // A file newly created by root would belong to root, so the ids checked after the commit show
    // that the owner and group were preserved.
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("new", 1, 3);
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(ReadAll(target), "new");
}

// A writable file in a folder that takes no new file is written in place, from a whole
// copy kept elsewhere; a new file there is still refused.
TEST_F(ReplacingFile, WritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    std::string folder = m_folder + "/shut";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string target = folder + "/open.png";
    WriteAll(target, "old contents");
    const uid_t user = testsupport::UnprivilegedUid();
    // A group of -1 leaves the group unchanged; only the owner becomes the user that the code
    // below runs as.
    ASSERT_EQ(chown(target.c_str(), user, static_cast<gid_t>(-1)), 0);
    // The other user needs search permission on the outer folder to reach the inner one.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    // Mode 0555 allows listing and passing through, but no names can be added, so neither a new
    // file nor a temporary one can be made beside the target.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string missing = folder + "/new.png";
    // The steps return false instead of using ASSERT macros, which cannot be used in a function
    // that returns a value. The result is true only if the new file was refused with EACCES and
    // the existing one was committed.
    bool ok = testsupport::RunUnprivileged([&] {
        CxReplacingFile fresh;
        if (fresh.OpenReplacing(missing.c_str()) || fresh.ErrorNumber() != EACCES)
            return false;
        CxReplacingFile file;
        if (!file.OpenReplacing(target.c_str()))
            return false;
        file.Write("new", 1, 3);
        return file.Commit();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(EntriesIn(folder), 1);
}

TEST_F(ReplacingFile, NameOfMostAllowedLengthWorks)
{
    // Linux file systems commonly allow 255 bytes in a name, so only 5 are left. A temporary name
    // that adds more than that to the target's name has to shorten it first.
    std::string target = m_folder + "/" + std::string(246, 'a') + ".png";  // 250 bytes
    // The two-byte letters occupy offsets 30 to 33, so cutting the name after 31 or 33 bytes would
    // split one of them.
    std::string utf8 = m_folder + "/" + std::string(30, 'b') + "\xc3\xa9\xc3\xa9.png";  // cut inside a letter
    for (const std::string& path : {target, utf8}) {
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(path.c_str())) << file.ErrorText();
        file.Write("long", 1, 4);
        ASSERT_TRUE(file.Commit()) << file.ErrorText();
        EXPECT_EQ(ReadAll(path), "long");
    }
}

// A commit that fails after every byte was written keeps the copy until Discard; the
// target is left as it was.
TEST_F(ReplacingFile, FailedRenameKeepsTheWholeCopy)
{
    std::string target = m_folder + "/became-a-folder.gif";
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("every byte", 1, 10);
    // A folder takes the target's name between opening and committing. A file cannot be renamed
    // over a folder, so the commit fails at its last step, with the data already complete.
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.ErrorNumber(), EISDIR);
    ASSERT_FALSE(file.TemporaryPath().empty());
    EXPECT_EQ(ReadAll(file.TemporaryPath()), "every byte");
    // The path is saved first because Discard ends the object's hold on the copy, and the check
    // below still needs the name.
    const std::string copy = file.TemporaryPath();
    file.Discard();
    EXPECT_NE(access(copy.c_str(), F_OK), 0);
    EXPECT_EQ(EntriesIn(m_folder), 1);
}

// The kept copy takes a visible name: never over another file; moved within a file
// system, copied to another.
TEST_F(ReplacingFile, KeptCopyTakesAVisibleNameElsewhereToo)
{
    std::string target = m_folder + "/shot.gif";
    std::string taken = m_folder + "/taken.gif";
    WriteAll(taken, "someone's");
    testsupport::SmallFileSystem other(m_folder + "/other", 64 * 1024);
    std::vector<std::string> places = {m_folder + "/shot (kept).gif"};
    // Mounting may not be possible where the test runs; then only the place within the same file
    // system is tried.
    if (other.Mounted())
        places.push_back(m_folder + "/other/shot (kept).gif");
    for (const std::string& place : places) {
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str()));
        file.Write("whole", 1, 5);
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        ASSERT_FALSE(file.Commit());
        const std::string copy = file.TemporaryPath();
        // A refused name must leave the copy intact, since the next KeepAs uses the same one.
        EXPECT_FALSE(file.KeepAs(taken.c_str()));
        EXPECT_EQ(file.ErrorNumber(), EEXIST);
        EXPECT_EQ(ReadAll(taken), "someone's");
        // Within one file system a rename is enough; across a mount point rename fails with EXDEV,
        // so there the bytes have to be copied and the original removed.
        ASSERT_TRUE(file.KeepAs(place.c_str())) << place << ": " << file.ErrorText();
        EXPECT_EQ(ReadAll(place), "whole") << place;
        EXPECT_NE(access(copy.c_str(), F_OK), 0) << "the hidden copy is gone";
        EXPECT_TRUE(file.TemporaryPath().empty());
        // Frees the target's name again; otherwise the next round's OpenReplacing would meet a
        // folder and be refused.
        ASSERT_EQ(rmdir(target.c_str()), 0);
    }
}

TEST_F(ReplacingFile, ALostTemporaryFileIsNoticed)
{
    std::string folder = m_folder + "/going";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing((folder + "/clip.gif").c_str()));
    EXPECT_FALSE(file.TemporaryUnlinked());
    // Removing the name does not end the open file, so writes would go on succeeding into a file
    // that vanishes at close. The loss has to be asked for explicitly.
    ASSERT_EQ(unlink(file.TemporaryPath().c_str()), 0);
    // Succeeds only on an empty folder, so it also shows that the temporary file was the one entry
    // there.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_TRUE(file.TemporaryUnlinked());
}

// In a sticky world-writable folder a link is followed only when it is ours or the
// folder owner's, at every step of the path, whatever fs.protected_symlinks says.
TEST_F(ReplacingFile, LinksAnotherUserPlantedInASharedFolderAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    const uid_t other = testsupport::UnprivilegedUid();
    std::string shared = m_folder + "/shared";
    std::string mine = m_folder + "/mine";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the umask, so chmod sets the world-writable and sticky
    // bits exactly.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
    const std::string victim = mine + "/victim.txt";
    struct Case {
        const char* name;        // the link in the shared folder
        std::string pointsTo;
        uid_t owner;             // the link's owner
        uid_t folderOwner;       // the shared folder's owner
        const char* saveAs;      // what the save names, under shared/
        bool followed;
    } cases[] = {
        {"planted.png", victim, other, 0, "planted.png", false},
        {"dangling.png", mine + "/new.png", other, 0, "dangling.png", false},
        {"folder", mine, other, 0, "folder/victim.txt", false},                // a step in the middle
        {"own.png", "planted.png", 0, 0, "own.png", false},                   // our link to a planted one
        {"chain.png", "own.png", 0, 0, "chain.png", false},
        {"ours.png", victim, 0, 0, "ours.png", true},                          // the positive controls
        {"owners.png", victim, other, other, "owners.png", true},
    };
    // The order of the cases matters, because earlier links stay in place: own.png points to the
    // planted.png of the first round, and chain.png reaches it through own.png. Both are root's
    // own links, yet they are refused for the foreign link further on. In the last case the
    // foreign link is followed because its owner also owns the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(victim, "keep");
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        const std::string link = shared + "/" + c.name;
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.pointsTo.c_str(), link.c_str()), 0);
        // Changes the owner of the link itself; plain chown would follow it and give away the
        // victim file.
        ASSERT_EQ(lchown(link.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        CxReplacingFile file;
        const std::string path = shared + "/" + c.saveAs;
        if (!c.followed) {
            EXPECT_FALSE(file.OpenReplacing(path.c_str()));
            EXPECT_EQ(file.ErrorNumber(), EACCES);
            EXPECT_NE(file.ErrorText().find("a link another user left"), std::string::npos) << file.ErrorText();
            EXPECT_EQ(ReadAll(victim), "keep");
            // Following dangling.png would have created this file, so its absence shows that the
            // refusal came before anything was made at the far end.
            EXPECT_EQ(access((mine + "/new.png").c_str(), F_OK), -1);
            continue;
        }
        ASSERT_TRUE(file.OpenReplacing(path.c_str())) << file.ErrorText();
        file.Write("new", 1, 3);
        ASSERT_TRUE(file.Commit()) << file.ErrorText();
        EXPECT_EQ(ReadAll(victim), "new");
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

namespace {

// In this process from now on, fallocate fails with EOPNOTSUPP, as on a file system
// that cannot reserve space (ext2, some network ones).
bool WithoutFallocate()
{
    // The program loads the system call number and compares it with fallocate. A match falls
    // through to the instruction that returns the error; any other number skips one instruction
    // and is allowed.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The no-new-privileges flag comes first because a process without special rights may not
    // install a filter until it is set. The filter lasts for the life of the process, so this
    // belongs in a child.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// A hard-linked file is written in place; where the space cannot be reserved first it
// is not written at all, and the whole copy is kept for the user to name.
TEST_F(ReplacingFile, InPlaceWithoutReservableSpaceKeepsTheFileAndTheCopy)
{
    for (bool reservable : {true, false}) {
        SCOPED_TRACE(reservable ? "fallocate works" : "fallocate not supported");
        const std::string target = m_folder + (reservable ? "/can.png" : "/cannot.png");
        const std::string kept = target + ".kept";
        WriteAll(target, "old");
        // The second name is what makes the commit write in place rather than rename.
        ASSERT_EQ(link(target.c_str(), (target + ".other").c_str()), 0);
        // Empties the parent's stdio buffers before the fork, so the child holds no copy of
        // pending output that could be written twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code: 0 for a commit, 1 for a refused commit whose
        // copy was kept, and 10 to 13 for a step that went wrong. It leaves with _exit so that it
        // runs neither the rest of the test program nor the clean-up of the folder, which the
        // parent still needs.
        if (child == 0) {
            if (!reservable && !WithoutFallocate())
                _exit(10);
            CxReplacingFile file;
            if (!file.OpenReplacing(target.c_str()))
                _exit(11);
            file.Write("new", 1, 3);
            if (file.Commit())
                _exit(0);
            if (file.ErrorNumber() != EOPNOTSUPP)
                _exit(12);
            _exit(file.KeepAs(kept.c_str()) ? 1 : 13);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), reservable ? 0 : 1);
        // Without reservable space the old bytes must be whole under both names: running out of
        // space halfway through an in-place write would have destroyed them.
        EXPECT_EQ(ReadAll(target), reservable ? "new" : "old");
        EXPECT_EQ(ReadAll(target + ".other"), reservable ? "new" : "old") << "the other name";
        if (!reservable) {
            EXPECT_EQ(ReadAll(kept), "new") << "the copy, kept under the name asked for";
        }
    }
}
