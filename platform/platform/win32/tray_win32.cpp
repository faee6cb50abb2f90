// The notification area is the shell's task bar.
#include "platform/tray.h"
#include "platform/win32/backend_win32.h"

#include <windows.h>

namespace win32 {

bool SystemTrayPresent()
{
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

bool ToolkitTrayIconShows() { return true; }

}  // namespace win32
