// One instance per logon: the named mutex, in the logon's local namespace.
#include "platform/instance.h"

#include "platform/win32/text_win32.h"

bool AcquireInstanceLock(const char* name)
{
    // The handle stays open for the life of the process; the system closes it.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, win32::Widen(name).c_str());
    return !(mutex && GetLastError() == ERROR_ALREADY_EXISTS);
}
