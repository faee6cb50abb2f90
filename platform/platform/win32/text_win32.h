// Wide and UTF-8 strings and the system's error texts: the win32 backend's
// own helpers, private to it.
#pragma once

#include <string>

#include <windows.h>

namespace win32 {

// Empty for text that is not valid UTF-8.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// The system's words for err (a GetLastError or registry status), without the line break.
std::string ErrorText(DWORD err);
// The full path of the running executable, however long.
std::wstring ExecutablePath();

}  // namespace win32
