// OutputDebugStringW: what DebugView and an attached debugger show.
#include "platform/debugger.h"

#include "platform/win32/text_win32.h"

void WriteToDebugger(const std::string& line)
{
    const std::wstring wide = win32::Widen(line);
    OutputDebugStringW(wide.empty() ? L"tarnwick: (a diagnostic that is not UTF-8)\n" : wide.c_str());
}
