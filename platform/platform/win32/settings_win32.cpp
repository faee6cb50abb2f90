// The settings as DWORD values (1 yes, 0 no) under
// HKEY_CURRENT_USER\Software\Tarnwick; a value of another type or number is
// not ours and reads as the default.
#include "platform/settings.h"

#include "platform/win32/text_win32.h"

#include <cerrno>

namespace {

const wchar_t* const SETTINGS_KEY = L"Software\\Tarnwick";

}  // namespace

bool ReadSetting(const char* name, bool fallback)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, SETTINGS_KEY, win32::Widen(name).c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS ||
        value > 1)
        return fallback;
    return value == 1;
}

// The registry writes one value whole, leaving the others.
int WriteSetting(const char* name, bool value)
{
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD data = value ? 1 : 0;
        status = RegSetValueExW(key, win32::Widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof data);
        RegCloseKey(key);
    }
    if (status == ERROR_SUCCESS)
        return 0;
    return status == ERROR_ACCESS_DENIED ? EACCES : EIO;
}
