// The autostart entry: the value "Tarnwick" under the machine's Run key, or,
// when the machine's key cannot be written, under the user's own.
#include "platform/autostart.h"

#include "platform/win32/text_win32.h"

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const VALUE_NAME = L"Tarnwick";

struct RunKey {
    HKEY root;
    const char* name;
};
const RunKey MACHINE = {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"};
const RunKey USER = {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"};

std::string Where(const RunKey& key)
{
    return std::string(key.name) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tarnwick";
}

AutostartResult Result(bool ok, const RunKey& key, LSTATUS status)
{
    AutostartResult result;
    result.ok = ok;
    result.path = Where(key);
    if (!ok)
        result.reason = win32::ErrorText(static_cast<DWORD>(status));
    return result;
}

LSTATUS SetValue(const RunKey& key, const std::wstring& data)
{
    HKEY run = nullptr;
    LSTATUS status = RegCreateKeyExW(key.root, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(run, VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(run);
    return status;
}

// A missing key or value counts as removed.
LSTATUS DeleteValue(const RunKey& key)
{
    HKEY run = nullptr;
    LSTATUS status = RegOpenKeyExW(key.root, RUN_KEY, 0, KEY_SET_VALUE, &run);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    status = RegDeleteValueW(run, VALUE_NAME);
    RegCloseKey(run);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

bool HasValue(const RunKey& key)
{
    return RegGetValueW(key.root, RUN_KEY, VALUE_NAME, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

const char* const AUTOSTART_LABEL = "Run on Windows startup";

AutostartResult WriteAutostartEntry()
{
    const std::wstring exe = win32::ExecutablePath();
    if (exe.empty())
        return Result(false, MACHINE, static_cast<LSTATUS>(GetLastError()));
    // Quoted: unquoted, a path with spaces ("C:\Program Files\...") would let
    // the shell run C:\Program.exe at every login.
    const std::wstring data = L"\"" + exe + L"\"";
    LSTATUS status = SetValue(MACHINE, data);
    if (status == ERROR_SUCCESS) {
        // One entry only: a user's older one would start a second copy.
        DeleteValue(USER);
        return Result(true, MACHINE, status);
    }
    if (status != ERROR_ACCESS_DENIED)
        return Result(false, MACHINE, status);
    status = SetValue(USER, data);
    return Result(status == ERROR_SUCCESS, USER, status);
}

AutostartResult RemoveAutostartEntry()
{
    const bool inMachine = HasValue(MACHINE);
    const LSTATUS user = DeleteValue(USER);
    if (inMachine) {
        const LSTATUS machine = DeleteValue(MACHINE);
        if (machine != ERROR_SUCCESS)
            return Result(false, MACHINE, machine);
    }
    if (user != ERROR_SUCCESS)
        return Result(false, USER, user);
    return Result(true, inMachine ? MACHINE : USER, ERROR_SUCCESS);
}
