// The settings as DWORD values (1 yes, 0 no) under
// HKEY_CURRENT_USER\Software\Tarnwick; a value of another type or number is
// not ours and reads as the default.
#include "platform/settings.h"

#include "platform/win32/text_win32.h"

#include <cerrno>
#include <string>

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

namespace {

bool IsSettingText(const std::string& value)
{
    if (value.size() > 256)
        return false;
    for (char c : value)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ':'))
            return false;
    return true;
}

}  // namespace

std::string ReadTextSetting(const char* name)
{
    wchar_t data[258] = {};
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
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, win32::Widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status == ERROR_SUCCESS)
        return 0;
    return status == ERROR_ACCESS_DENIED ? EACCES : EIO;
}
