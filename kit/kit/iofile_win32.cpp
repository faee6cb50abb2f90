// The kit's file layer on Windows: UTF-8 paths turned into wide ones, 64-bit
// offsets, and the replacing file (a temporary file in the target's folder,
// flushed to disk, then moved over the target).
#include "kit/iofile.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack.
const DWORD DIRECTORY_NOT_SUPPORTED = 336;

// Empty when path is not valid UTF-8: such a name cannot be meant.
std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The system's message for err, in UTF-8, without the trailing line break.
std::string SystemText(DWORD err)
{
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return "system error " + std::to_string(err);
    return Narrow(text);
}

// The file a link or junction leads to, without the \\?\ prefix; empty when
// it cannot be opened.
std::wstring FinalPath(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (n >= final.size()) {
        final.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= final.size())
        return std::wstring();
    final.resize(n);
    if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + final.substr(8);
    if (final.compare(0, 4, L"\\\\?\\") == 0)
        return final.substr(4);
    return final;
}

std::wstring::size_type LastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"\\/");
}

// Flushes the open file to the disk and closes it; the first failure's
// number, 0 when every byte is on the disk.
DWORD SyncAndClose(CxIOFile& file)
{
    FILE* fp = file.GetFile();
    DWORD err = 0;
    if (std::fflush(fp) != 0 || std::ferror(fp))
        err = ERROR_WRITE_FAULT;
    else if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)))))
        err = GetLastError();
    if (!file.Close() && err == 0)
        err = ERROR_WRITE_FAULT;
    return err;
}

}  // namespace

bool CxIOFile::Open(const char* path, const char* mode)
{
    if (m_fp || !path || !mode)
        return false;
    std::wstring wide = Widen(path);
    std::wstring wideMode = Widen(mode);
    if (wide.empty() || wideMode.empty())
        return false;
    m_fp = _wfopen(wide.c_str(), wideMode.c_str());
    m_closeFile = true;
    return m_fp != nullptr;
}

bool CxIOFile::OpenOwnFile(const char* path)
{
    if (m_fp || !path) {
        errno = EINVAL;
        return false;
    }
    const std::wstring wide = Widen(path);
    if (wide.empty()) {
        errno = ENOENT;
        return false;
    }
    // The link itself, not where it leads; DELETE so that RemoveIfSameFile removes this file.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        errno = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        CloseHandle(h);
        errno = EPERM;
        return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    FILE* fp = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!fp) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(h);
        errno = EMFILE;
        return false;
    }
    m_fp = fp;
    m_closeFile = true;
    return true;
}

bool CxIOFile::RemoveIfSameFile(const char*)
{
    // The handle names the file itself: no other file can be removed in its place.
    if (!m_fp)
        return false;
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_fp))), FileDispositionInfo,
                                      &info, sizeof info) != FALSE;
}

bool CxIOFile::Sync()
{
    if (!m_fp || std::fflush(m_fp) != 0)
        return false;
    // A handle that cannot be flushed (a pipe, a console) counts as synced.
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_fp)))) ||
           GetLastError() == ERROR_INVALID_HANDLE || GetLastError() == ERROR_INVALID_FUNCTION;
}

bool CxIOFile::Seek(int64_t offset, int origin)
{
    return m_fp && _fseeki64(m_fp, offset, origin) == 0;
}

int64_t CxIOFile::Tell()
{
    return m_fp ? _ftelli64(m_fp) : -1;
}

int64_t CxIOFile::Size()
{
    if (!m_fp)
        return -1;
    int64_t here = _ftelli64(m_fp);
    if (_fseeki64(m_fp, 0, SEEK_END) != 0)
        return -1;
    int64_t end = _ftelli64(m_fp);
    _fseeki64(m_fp, here, SEEK_SET);
    return end;
}

bool CxReplacingFile::Fail(int err)
{
    if (m_errno == 0) {
        m_errno = err;
        m_errorText = SystemText(static_cast<DWORD>(err));
    }
    return false;
}

bool CxReplacingFile::OpenReplacing(const char* path)
{
    if (IsOpen() || !path || !*path)
        return Fail(ERROR_INVALID_PARAMETER);
    m_errno = 0;
    m_errorText.clear();
    std::wstring target = Widen(path);
    if (target.empty())
        return Fail(ERROR_NO_UNICODE_TRANSLATION);

    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Replace the file a link points to, not the link.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            std::wstring final = FinalPath(target);
            if (!final.empty()) {
                target = final;
                attributes = GetFileAttributesW(target.c_str());
            }
        }
        // A folder or a device cannot be replaced by a picture.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return Fail(DIRECTORY_NOT_SUPPORTED);
        if (attributes & FILE_ATTRIBUTE_DEVICE)
            return Fail(ERROR_NOT_SUPPORTED);
    }
    m_target = Narrow(target);

    std::wstring::size_type slash = LastSeparator(target);
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
    // CREATE_NEW makes the name ours alone; the number only keeps tries few.
    static unsigned counter = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    DWORD err = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE && err == ERROR_FILE_EXISTS; ++attempt) {
        unsigned long long salt = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ ++counter;
        wchar_t suffix[24];
        swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%06llx", salt & 0xffffffULL);
        temporary = folder + L"." + name + suffix;
        h = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (h == INVALID_HANDLE_VALUE)
        return Fail(static_cast<int>(err));
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    FILE* fp = fd >= 0 ? _fdopen(fd, "w+b") : nullptr;
    if (!fp) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(h);
        DeleteFileW(temporary.c_str());
        return Fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    m_temporary = Narrow(temporary);
    Adopt(fp);
    return true;
}

bool CxReplacingFile::Commit()
{
    if (!IsOpen())
        return Fail(ERROR_INVALID_HANDLE);
    if (const DWORD err = SyncAndClose(*this))
        Fail(static_cast<int>(err));
    const std::wstring temporary = Widen(m_temporary);
    const std::wstring target = Widen(m_target);
    if (m_errno != 0) {
        // Not every byte reached the disk: nothing worth keeping.
        DeleteFileW(temporary.c_str());
        m_temporary.clear();
        return false;
    }
    // ReplaceFileW keeps the old file's attributes and permissions, as the
    // POSIX side keeps its mode; a new target is simply moved in.
    if (!ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND)
            Fail(static_cast<int>(err));
        else if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            Fail(static_cast<int>(GetLastError()));
    }
    // A whole copy that could not take the target's place stays until Discard or KeepAs.
    if (m_errno != 0)
        return false;
    m_temporary.clear();
    return true;
}

bool CxReplacingFile::CommitAsNew()
{
    if (!IsOpen())
        return Fail(ERROR_INVALID_HANDLE);
    if (const DWORD err = SyncAndClose(*this))
        Fail(static_cast<int>(err));
    const std::wstring temporary = Widen(m_temporary);
    // Without MOVEFILE_REPLACE_EXISTING a file already there is never replaced.
    if (m_errno == 0 && !MoveFileExW(temporary.c_str(), Widen(m_target).c_str(), MOVEFILE_WRITE_THROUGH))
        Fail(static_cast<int>(GetLastError()));
    if (m_errno != 0)
        DeleteFileW(temporary.c_str());
    m_temporary.clear();
    return m_errno == 0;
}

bool CxReplacingFile::IsTemporaryFor(const std::string& temporary, const std::string& target)
{
    const std::wstring wideTarget = Widen(target);
    const std::wstring wide = Widen(temporary);
    const std::wstring::size_type slash = LastSeparator(wideTarget);
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : wideTarget.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? wideTarget : wideTarget.substr(slash + 1);
    const std::wstring start = folder + L"." + name + L".";
    if (wideTarget.empty() || wide.size() != start.size() + 6 || wide.compare(0, start.size(), start) != 0)
        return false;
    for (size_t i = start.size(); i < wide.size(); ++i)
        if (!iswxdigit(wide[i]))
            return false;
    return true;
}

bool CxReplacingFile::KeepAs(const char* path)
{
    m_errno = 0;
    m_errorText.clear();
    if (IsOpen() || m_temporary.empty() || !path || !*path)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::wstring place = Widen(path);
    if (place.empty())
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // Never over an existing file; another volume gets a copy.
    if (!MoveFileExW(Widen(m_temporary).c_str(), place.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return Fail(static_cast<int>(GetLastError()));
    m_temporary.clear();
    return true;
}

bool CxReplacingFile::TemporaryUnlinked() const
{
    // The file is open without FILE_SHARE_DELETE, so only a delete already
    // pending when it was opened could take its name.
    FILE* fp = GetFile();
    if (!fp)
        return false;
    FILE_STANDARD_INFO info = {};
    if (!GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp))), FileStandardInfo, &info,
                                      sizeof info))
        return false;
    return info.DeletePending != FALSE;
}

void CxReplacingFile::Discard()
{
    Close();
    if (!m_temporary.empty())
        DeleteFileW(Widen(m_temporary).c_str());
    m_temporary.clear();
}
