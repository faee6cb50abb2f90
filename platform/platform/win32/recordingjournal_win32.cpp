// The recordings' notes on Windows: one small file each in
// %LOCALAPPDATA%\Tarnwick, kept open for writing for as long as its recording
// runs. A reader that refuses to share with writers cannot open a note that
// is still held; the system lets go when the process ends, however it ends.
#include "platform/recordingjournal.h"

#include "platform/recordingnotetext.h"
#include "platform/win32/text_win32.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <shlobj.h>

namespace {

// Each running recording is tied to a note file holding its temporary and target paths, and an
// open write handle marks that recording as alive. Starting a recording writes the note and stores
// its handle in g_held; ending it closes the handle and deletes the file. A later search takes a
// note that matches the prefix and opens without sharing writes as left behind, and returns it if
// its text parses. The caller then either forgets that note or sets it aside.
const wchar_t* const PREFIX = L"recording-";
constexpr DWORD MOST_NOTE_BYTES = 16384;

// Looked up and changed without a lock, so calls that start, end or search for recordings must not
// overlap.
std::map<std::string, HANDLE> g_held;  // notes of this process's recordings, by name
unsigned g_serial = 0;

// Made if missing; empty when the user has no local application data folder.
std::wstring StateFolder()
{
    wchar_t* base = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base) == S_OK) {
        folder = std::wstring(base) + L"\\Tarnwick";
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            folder.clear();
    }
    CoTaskMemFree(base);
    return folder;
}

// Accepts "C:\a.gif", "C:/a.gif" and "\\server\share"; refuses "C:a.gif" and "\a.gif", whose
// meaning depends on the current drive or directory.
bool IsAbsolute(const std::string& path)
{
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    return drive || path.rfind("\\\\", 0) == 0;
}

}  // namespace

std::string NoteRecordingStarted(const std::string& temporary, const std::string& target)
{
    const std::wstring folder = StateFolder();
    if (folder.empty()) {
        std::fputs("tarnwick: no folder for the recording's note (%LOCALAPPDATA%\\Tarnwick): a recording cut off "
                   "by a crash cannot be recovered\n",
                   stderr);
        return std::string();
    }
    // The first recording of process 4321 gets "recording-4321-1", the next "recording-4321-2", so
    // programs running side by side do not collide.
    const std::wstring name =
        PREFIX + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++g_serial);
    const std::wstring path = folder + L"\\" + name;
    // CREATE_NEW fails rather than overwrite a note already there under this name, which may still
    // describe a recording to recover.
    HANDLE note = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    const std::string text = RecordingNoteText(temporary, target);
    DWORD written = 0;
    // The note must be whole and flushed to disk before the recording counts as noted, since it
    // has to outlast a crash.
    const bool ok = note != INVALID_HANDLE_VALUE &&
                    WriteFile(note, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(note);
    if (!ok) {
        std::fprintf(stderr, "tarnwick: cannot note the recording for recovery: %s\n",
                     win32::ErrorText(GetLastError()).c_str());
        if (note != INVALID_HANDLE_VALUE) {
            CloseHandle(note);
            DeleteFileW(path.c_str());
        }
        return std::string();
    }
    const std::string key = win32::Narrow(name);
    g_held[key] = note;
    return key;
}

void NoteRecordingEnded(const std::string& note)
{
    // An empty name, as returned when noting failed, or one already ended is not in the map, so
    // nothing happens.
    auto held = g_held.find(note);
    if (held == g_held.end())
        return;
    // Closed first, because a file deleted while a handle is open stays until the last handle
    // closes.
    CloseHandle(held->second);
    DeleteFileW((StateFolder() + L"\\" + win32::Widen(note)).c_str());
    g_held.erase(held);
}

std::vector<LeftRecording> FindLeftRecordings()
{
    std::vector<LeftRecording> left;
    const std::wstring folder = StateFolder();
    if (folder.empty())
        return left;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((folder + L"\\" + PREFIX + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return left;
    do {
        const std::string name = win32::Narrow(found.cFileName);
        if (g_held.count(name) || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        const std::wstring path = folder + L"\\" + found.cFileName;
        // Refusing writers: a note its recording still holds does not open.
        HANDLE note = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (note == INVALID_HANDLE_VALUE)
            continue;
        LARGE_INTEGER size = {};
        std::string text;
        DWORD read = 0;
        // The size is checked before the buffer is allocated. A larger note, or one that cannot be
        // read whole, is skipped but stays on disk.
        bool ok = GetFileSizeEx(note, &size) && size.QuadPart <= MOST_NOTE_BYTES;
        if (ok) {
            text.resize(static_cast<size_t>(size.QuadPart));
            ok = ReadFile(note, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) && read == text.size();
        }
        CloseHandle(note);
        if (!ok)
            continue;
        LeftRecording recording;
        recording.note = name;
        if (ReadRecordingNoteText(text, IsAbsolute, &recording.temporary, &recording.target))
            left.push_back(recording);
        else
            DeleteFileW(path.c_str());  // cut off while it was written: nothing to go by
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return left;
}

void ForgetLeftRecording(const LeftRecording& left)
{
    const std::wstring folder = StateFolder();
    if (!folder.empty())
        DeleteFileW((folder + L"\\" + win32::Widen(left.note)).c_str());
}

void SetLeftRecordingAside(const LeftRecording& left)
{
    const std::wstring folder = StateFolder();
    if (folder.empty())
        return;
    // The new name, such as "set-aside-recording-4321-1", no longer begins with the prefix, so
    // later searches pass it by. If the rename fails the note is deleted instead, so that it does
    // not turn up again.
    const std::wstring note = folder + L"\\" + win32::Widen(left.note);
    if (!MoveFileExW(note.c_str(), (folder + L"\\set-aside-" + win32::Widen(left.note)).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(note.c_str());
}
