// The replacing file on Windows: wide paths, the old file kept until the
// commit, attributes kept on replace, what cannot be replaced.
#include "kit/iofile.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <string>

#include <windows.h>

namespace {

// The first call has no output buffer and only returns the length in UTF-16 units; the second
// fills a string of that size. The byte count is passed, so no terminator is counted or stored.
// Two bytes such as C3 84 become one unit, and an empty string gives length 0 and so an empty
// result.
std::wstring Wide(const std::string& utf8)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// Through the wide API only, so a name in any script is read as it is.
std::string ReadAll(const std::string& path)
{
    std::string data;
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Any failed open reads as "<missing>", not only an absent file. The open shares reading
    // alone, so a file that another handle still holds for writing gives the same answer; close
    // the writer before checking contents.
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with n at 0, so both tests are needed to stop the
    // loop. Appending by count keeps zero bytes in the data.
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        data.append(buffer, n);
    CloseHandle(h);
    return data;
}

// CREATE_ALWAYS empties a file that already exists. ASSERT_NE needs a void function and leaves
// only this helper, so the calling test goes on after a failed open.
void WriteAll(const std::string& path, const std::string& data)
{
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
}

class ReplacingFile : public testing::Test {
protected:
    testsupport::TempDir m_dir;
    // Initialised from m_dir, so it must stay declared after it.
    const std::string m_folder = m_dir.Path();
};

}  // namespace

// A user name or folder in another script: "Bilder Ärger" and Cyrillic.
TEST_F(ReplacingFile, TargetAppearsOnlyAtCommitUnderAWideName)
{
    // UTF-8 spelled as byte escapes, so the source file's encoding does not matter. A hex escape
    // runs on through every hex digit after it; here the "r" of "rger" ends \x84.
    const std::string folder = m_folder + "\\Bilder \xC3\x84rger \xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD0\xB8";
    ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
    const std::string target = folder + "\\\xE6\x88\xAA\xE5\x9B\xBE.png";
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str())) << file.ErrorText();
    EXPECT_EQ(file.Write("new", 1, 3), 3u);
    EXPECT_EQ(ReadAll(target), "<missing>") << "nothing at the target before the commit";
    EXPECT_EQ(testsupport::FolderEntries(folder).size(), 1u) << "the temporary file sits beside the target";
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    EXPECT_EQ(ReadAll(target), "new");
    // The exact list also shows that the temporary name has gone, not just that the target has
    // come.
    EXPECT_EQ(testsupport::FolderEntries(folder), std::vector<std::string>{"\xE6\x88\xAA\xE5\x9B\xBE.png"});
}

namespace {

// Wine keeps no creation time (Linux file systems have none to set).
bool UnderWine()
{
    // Wine's own ntdll exports this function and Windows' does not. The module is loaded in every
    // process, so a handle lookup is enough.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

FILETIME CreationTime(const std::string& path)
{
    // Zeroed first, so a failed query yields time 0, which differs from the time the test sets and
    // cannot pass for it.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data);
    return data.ftCreationTime;
}

}  // namespace

TEST_F(ReplacingFile, UncommittedWriteLeavesTheOldFileAloneAndCommitKeepsItsIdentity)
{
    const std::string target = m_folder + "\\picture.bmp";
    WriteAll(target, "old contents");
    // 2001-01-01: ReplaceFileW keeps the replaced file's creation time (and ACL).
    const FILETIME created = {0xC89DC000u, 0x1C07385u};
    // The right to write attributes is all SetFileTime needs. The two null times in that call
    // leave last access and last write as they are.
    HANDLE h = CreateFileW(Wide(target).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, &created, nullptr, nullptr);
    // This handle shares nothing, so it has to be closed before the target is opened again.
    CloseHandle(h);
    {
        // The inner scope ends without a commit, so the destructor has to drop the partial copy.
        // The checks after it expect the old contents and one folder entry, the target itself.
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str()));
        file.Write("partial", 1, 7);
    }
    EXPECT_EQ(ReadAll(target), "old contents");
    EXPECT_EQ(testsupport::FolderEntries(m_folder).size(), 1u);

    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing(target.c_str()));
    file.Write("replaced", 1, 8);
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    EXPECT_EQ(ReadAll(target), "replaced");
    const FILETIME now = CreationTime(target);
    if (!UnderWine()) {
        EXPECT_EQ(CompareFileTime(&now, &created), 0) << "a replaced file keeps its creation time";
    }
    EXPECT_EQ(testsupport::FolderEntries(m_folder), std::vector<std::string>{"picture.bmp"});
}

// The numbers are the system's (GetLastError), and their text is the system's.
TEST_F(ReplacingFile, RefusesWhatCannotBeReplaced)
{
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {m_folder + "\\missing\\picture.png", ERROR_PATH_NOT_FOUND},
        {m_folder, 336},  // ERROR_DIRECTORY_NOT_SUPPORTED
        {"", ERROR_INVALID_PARAMETER},
        {m_folder + "\\bad-\xFF-utf8.png", ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        // A new object for each case, so an error number cannot linger from the case before.
        CxReplacingFile file;
        EXPECT_FALSE(file.OpenReplacing(c.path.c_str())) << c.path;
        EXPECT_EQ(file.ErrorNumber(), c.err) << c.path;
        EXPECT_FALSE(file.ErrorText().empty()) << c.path;
        EXPECT_FALSE(file.IsOpen());
    }
    // A refused open must not leave a temporary file behind either.
    EXPECT_TRUE(testsupport::FolderEntries(m_folder).empty());
}

// Commit fails when the target cannot be replaced: the old file stays, the
// whole copy stays until Discard, or takes a free name of its own by KeepAs.
TEST_F(ReplacingFile, ReadOnlyTargetStaysAndTheCopyIsKeptOrDiscarded)
{
    const std::string target = m_folder + "\\locked.png";
    const std::string taken = m_folder + "\\taken.png";
    WriteAll(target, "keep");
    WriteAll(taken, "someone's");
    // The read-only attribute is what makes Commit fail below; opening the replacing file still
    // succeeds, since the data goes to a separate temporary file.
    ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
    // The two ways out of a failed commit: the first pass discards the copy, the second keeps it.
    // The second pass can start afresh on the same target only because the first left it
    // unchanged.
    for (bool keep : {false, true}) {
        CxReplacingFile file;
        ASSERT_TRUE(file.OpenReplacing(target.c_str()));
        file.Write("new", 1, 3);
        EXPECT_FALSE(file.Commit());
        EXPECT_NE(file.ErrorNumber(), 0);
        EXPECT_EQ(ReadAll(target), "keep");
        // Held in a string of its own, because TemporaryPath is empty after KeepAs and the old
        // name is still checked at the end of the pass.
        const std::string copy = file.TemporaryPath();
        ASSERT_FALSE(copy.empty());
        // ReadAll can open the copy only if no handle is still writing to it, so this also checks
        // that the failed Commit closed the file.
        EXPECT_EQ(ReadAll(copy), "new");
        if (keep) {
            EXPECT_FALSE(file.KeepAs(taken.c_str())) << "never over another file";
            EXPECT_EQ(file.ErrorNumber(), ERROR_ALREADY_EXISTS);
            EXPECT_EQ(ReadAll(taken), "someone's");
            const std::string place = m_folder + "\\locked (kept).png";
            // The refused KeepAs above must have left the copy in place, or this second try would
            // have nothing to rename.
            ASSERT_TRUE(file.KeepAs(place.c_str())) << file.ErrorText();
            EXPECT_EQ(ReadAll(place), "new");
            EXPECT_TRUE(file.TemporaryPath().empty());
        } else {
            file.Discard();
        }
        // Holds on both paths: Discard deletes the copy, KeepAs moves it to its new name.
        EXPECT_EQ(ReadAll(copy), "<missing>");
    }
    EXPECT_EQ(testsupport::FolderEntries(m_folder),
              (std::vector<std::string>{"locked (kept).png", "locked.png", "taken.png"}));
    // Windows refuses to delete a read-only file, so the attribute is cleared before the fixture
    // is torn down.
    SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ReplacingFile, AnOpenTemporaryFileKeepsItsName)
{
    CxReplacingFile file;
    ASSERT_TRUE(file.OpenReplacing((m_folder + "\\clip.gif").c_str()));
    EXPECT_FALSE(file.TemporaryUnlinked());
    // Opened without FILE_SHARE_DELETE: no one takes its name while it is open.
    EXPECT_FALSE(DeleteFileW(Wide(file.TemporaryPath()).c_str()));
    // Asked again after the refused delete, which must not change the answer.
    EXPECT_FALSE(file.TemporaryUnlinked());
}

TEST(CxIOFileWin32, OpensAWideNameAndSeeksPastFourGigabytes)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0.bin");
    CxIOFile stream;
    ASSERT_TRUE(stream.Open(path.c_str(), "w+b"));
    EXPECT_EQ(stream.Write("x", 1, 1), 1u);
    // 4294967301, which a 32-bit offset would cut to 5; Tell would then show the loss.
    const int64_t beyond = (int64_t{1} << 32) + 5;
    ASSERT_TRUE(stream.Seek(beyond, SEEK_SET));
    EXPECT_EQ(stream.Tell(), beyond);
    stream.Close();
    // Seeking past the end without writing does not lengthen the file, so it still holds one byte.
    EXPECT_EQ(ReadAll(path), "x");
}

// A recovered file never replaces one made meanwhile; a recovery note's path is
// read only when it is a temporary name of ours, and removed as the file opened.
TEST_F(ReplacingFile, ANewTargetIsNeverReplacedAndOnlyOurTemporaryNamesAreTaken)
{
    const std::string taken = m_folder + "\\clip (recovered).gif";
    WriteAll(taken, "made meanwhile");
    CxReplacingFile file;
    // An existing target is no obstacle to opening; the refusal comes only at CommitAsNew.
    ASSERT_TRUE(file.OpenReplacing(taken.c_str())) << file.ErrorText();
    const std::string temporary = file.TemporaryPath();
    EXPECT_TRUE(CxReplacingFile::IsTemporaryFor(temporary, file.TargetPath())) << temporary;
    file.Write("gif", 1, 3);
    EXPECT_FALSE(file.CommitAsNew());
    EXPECT_EQ(ReadAll(taken), "made meanwhile");
    // Unlike a failed Commit, a failed CommitAsNew removes the copy at once, with no call to
    // Discard.
    EXPECT_EQ(ReadAll(temporary), "<missing>") << "the copy goes";

    const std::string fresh = m_folder + "\\clip (recovered 2).gif";
    CxReplacingFile second;
    ASSERT_TRUE(second.OpenReplacing(fresh.c_str()));
    second.Write("gif", 1, 3);
    ASSERT_TRUE(second.CommitAsNew()) << second.ErrorText();  // the positive control
    EXPECT_EQ(ReadAll(fresh), "gif");

    const std::string target = m_folder + "\\clip.gif";
    // Near misses: an unrelated name, a suffix containing z, the right name in another folder, and
    // seven characters after the last dot where the accepted name below has six.
    for (const std::string& other : {m_folder + "\\notes.txt", m_folder + "\\.clip.gif.12345z",
                                     m_folder + "\\sub\\.clip.gif.123456", m_folder + "\\.clip.gif.1234567"})
        EXPECT_FALSE(CxReplacingFile::IsTemporaryFor(other, target)) << other;
    const std::string ours = m_folder + "\\.clip.gif.0a1b2c";
    ASSERT_TRUE(CxReplacingFile::IsTemporaryFor(ours, target));
    WriteAll(ours, "cut off");
    CxIOFile in;
    ASSERT_TRUE(in.OpenOwnFile(ours.c_str()));
    char bytes[8] = {};
    EXPECT_EQ(in.Read(bytes, 1, 7), 7u);
    // Called while the file is still open. Windows may keep a deleted file's name until its last
    // handle closes, so the check for "<missing>" waits for Close.
    EXPECT_TRUE(in.RemoveIfSameFile(ours.c_str()));
    in.Close();
    EXPECT_EQ(ReadAll(ours), "<missing>");
    CxIOFile folder;
    EXPECT_FALSE(folder.OpenOwnFile(m_folder.c_str())) << "a folder is no file to recover";
}
