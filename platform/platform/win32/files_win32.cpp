// Files the program reads itself, by their wide names.
#include "platform/files.h"

#include "platform/win32/text_win32.h"

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    const std::wstring wide = win32::Widen(path);
    if (wide.empty())
        return false;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A device or pipe of that name is skipped, never waited on.
    LARGE_INTEGER size = {};
    bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart < (16 << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    CloseHandle(file);
    if (!ok)
        bytes.clear();
    return ok;
}

// Windows has no call to start writing a range back without waiting.
void StartWriteBack(FILE* /*file*/, int64_t /*from*/, int64_t /*to*/)
{
}
