// The autostart value: written as the quoted path of this executable under
// the machine's Run key, removed from wherever it is. (Under Wine the test
// prefix's registry is the one changed.)
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value's data, or "<none>".
std::wstring Value(HKEY root)
{
    wchar_t data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegGetValueW(root, RUN_KEY, L"Tarnwick", RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return L"<none>";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, (wcslen(data) + 1) * sizeof(wchar_t)) << "the length counts the terminator";
    return data;
}

void SetUserValue(const std::wstring& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, L"Tarnwick", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring ThisExecutable()
{
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return path;
}

}  // namespace

TEST(Autostart, WritesTheQuotedPathToTheMachineAndRemovesItAgain)
{
    RemoveAutostartEntry();
    ASSERT_EQ(Value(HKEY_LOCAL_MACHINE), L"<none>");
    // A user's older entry would start a second copy: one entry only.
    SetUserValue(L"\"C:\\old\\tarnwick.exe\"");

    const AutostartResult written = WriteAutostartEntry();
    ASSERT_TRUE(written.ok) << written.reason;
    EXPECT_EQ(written.path, "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tarnwick");
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE), L"\"" + ThisExecutable() + L"\"");
    EXPECT_EQ(Value(HKEY_CURRENT_USER), L"<none>");

    const AutostartResult removed = RemoveAutostartEntry();
    ASSERT_TRUE(removed.ok) << removed.reason;
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE), L"<none>");
    EXPECT_TRUE(RemoveAutostartEntry().ok) << "a missing entry is no error";
}

TEST(Autostart, RemovesTheUsersEntry)
{
    RemoveAutostartEntry();
    SetUserValue(L"\"C:\\Apps\\tarnwick.exe\"");
    ASSERT_EQ(Value(HKEY_CURRENT_USER), L"\"C:\\Apps\\tarnwick.exe\"");
    const AutostartResult removed = RemoveAutostartEntry();
    ASSERT_TRUE(removed.ok) << removed.reason;
    EXPECT_EQ(removed.path, "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tarnwick");
    EXPECT_EQ(Value(HKEY_CURRENT_USER), L"<none>");
}
