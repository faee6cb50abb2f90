// The settings as DWORD values (1 yes, 0 no) under
// HKEY_CURRENT_USER\Software\Tarnwick; a value of another type or number is
// not ours and reads as the default.
#include "platform/settings.h"
#include "platform/settingtext.h"

#include "platform/win32/text_win32.h"

#include <cerrno>
#include <string>

namespace {

// Settings are read from and written to one registry key of the current user. Both writers go
// through StoreValue, which turns registry failures into errno values, while the readers hide
// every failure behind a fallback or an empty string. Text has to pass IsSettingText in both
// directions.
const wchar_t* const SETTINGS_KEY = L"Software\\Tarnwick";

// The registry writes one value whole, leaving the others. 0, or an errno.
int StoreValue(const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    // The status of the write is kept past the close, so the caller learns whether the value was
    // stored.
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, win32::Widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    if (status == ERROR_SUCCESS)
        return 0;
    return status == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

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

int WriteSetting(const char* name, bool value)
{
    const DWORD data = value ? 1 : 0;
    return StoreValue(name, REG_DWORD, &data, sizeof data);
}

std::string ReadTextSetting(const char* name)
{
    wchar_t data[258] = {};
    // One element is held back so the zeroed array always ends in a null. That leaves 514 bytes:
    // 256 characters and their terminator; longer text fails and reads as empty.
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, SETTINGS_KEY, win32::Widen(name).c_str(), RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return std::string();
    const std::string value = win32::Narrow(data);
    return IsSettingText(value) ? value : std::string();
}

int WriteTextSetting(const char* name, const std::string& value)
{
    if (!IsSettingText(value))
        return EINVAL;
    const std::wstring data = win32::Widen(value);
    // REG_SZ sizes are in bytes and include the terminator: "abc" is stored as 8.
    return StoreValue(name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}
