/*
 * Converts text between UTF-8 and the wide strings of the Windows API, and builds error texts and
 * the executable's path on top. Both conversions call the system twice, first for the length and
 * then to fill a string of that size; an empty result stands for empty input and for failure
 * alike.
 */
#include "platform/win32/text_win32.h"

namespace win32 {

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The explicit length keeps embedded nulls and leaves the terminator out of n: the two bytes
    // of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string ErrorText(DWORD err)
{
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the pointer's address and the LocalFree below.
    // Inserts stay unexpanded, as no arguments are passed.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    // "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a longer message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(err) : Narrow(text);
}

std::wstring ExecutablePath()
{
    // MAX_PATH is only where the buffer starts: a longer path is cut silently.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
        // A cut path returns the full buffer size, so only a smaller n is complete; otherwise 260
        // grows to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace win32
