// The notification area is the shell's task bar.
#include "platform/tray.h"

#include <windows.h>

bool SystemTrayPresent()
{
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}
