// The recordings' notes in %LOCALAPPDATA%\Tarnwick under Wine: this process's
// own are never left ones; a note another program still holds open is not
// taken; one whose program ended is found, and goes once dealt with.
#include "platform/recordingjournal.h"
#include "platform/recordingnotetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <shlobj.h>
#include <windows.h>

namespace {

std::wstring NoteFolder()
{
    wchar_t* base = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base), S_OK);
    std::wstring folder = std::wstring(base) + L"\\Tarnwick";
    CoTaskMemFree(base);
    return folder;
}

// A note as a program that ended (or still runs, when held) left it.
HANDLE WriteNote(const std::wstring& name, const std::string& text, bool held)
{
    CreateDirectoryW(NoteFolder().c_str(), nullptr);
    HANDLE file = CreateFileW((NoteFolder() + L"\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (held)
        return file;
    CloseHandle(file);
    return nullptr;
}

bool Found(const std::vector<LeftRecording>& left, const std::string& note)
{
    return std::any_of(left.begin(), left.end(), [&](const LeftRecording& l) { return l.note == note; });
}

TEST(RecordingJournal, OwnHeldAndLeftNotes)
{
    const std::string own = NoteRecordingStarted("C:\\clips\\.a.gif.1", "C:\\clips\\a.gif");
    ASSERT_FALSE(own.empty());
    HANDLE held = WriteNote(L"recording-999991-1", RecordingNoteText("C:\\b.tmp", "C:\\b.gif"), true);
    WriteNote(L"recording-999992-1", RecordingNoteText("C:\\clips\\.c \xc3\xa9.tmp", "C:\\clips\\c \xc3\xa9.gif"), false);
    WriteNote(L"recording-999993-1", "tarnwick recording 1\n9:C:\\cut", false);

    const std::vector<LeftRecording> left = FindLeftRecordings();
    EXPECT_FALSE(Found(left, own)) << "this process's recording runs";
    EXPECT_FALSE(Found(left, "recording-999991-1")) << "held by a program that runs";
    ASSERT_TRUE(Found(left, "recording-999992-1"));
    for (const LeftRecording& l : left) {
        if (l.note == "recording-999992-1") {
            EXPECT_EQ(l.temporary, "C:\\clips\\.c \xc3\xa9.tmp");
            EXPECT_EQ(l.target, "C:\\clips\\c \xc3\xa9.gif");
            ForgetLeftRecording(l);
        }
    }
    // The note cut off while it was written is gone with nothing to go by.
    const std::wstring folder = NoteFolder();
    EXPECT_EQ(GetFileAttributesW((folder + L"\\recording-999993-1").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((folder + L"\\recording-999992-1").c_str()), INVALID_FILE_ATTRIBUTES);

    // Once its program lets go, the held note is a left one.
    CloseHandle(held);
    EXPECT_TRUE(Found(FindLeftRecordings(), "recording-999991-1"));
    DeleteFileW((folder + L"\\recording-999991-1").c_str());
    NoteRecordingEnded(own);
    EXPECT_FALSE(Found(FindLeftRecordings(), own));
}

}  // namespace
