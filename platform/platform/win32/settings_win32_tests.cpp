// The settings under HKEY_CURRENT_USER\Software\Tarnwick, in the test's own
// (Wine) registry.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <windows.h>

namespace {

const wchar_t* const KEY = L"Software\\Tarnwick";

class SettingsTest : public ::testing::Test {
protected:
    // Clears what an aborted run may have left. The result is ignored because a missing key is the
    // usual case.
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, KEY); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, KEY); }

    // Plants a value without going through WriteSetting or WriteTextSetting, so a test can store
    // what they would not. size is in bytes and, for REG_SZ, includes the terminator. A failed
    // ASSERT here leaves only this helper; the calling test runs on.
    static void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

TEST_F(SettingsTest, YesNoKeptAndOthersLeft)
{
    EXPECT_TRUE(ReadSetting("smaller-gif", true));  // missing: the fallback
    EXPECT_FALSE(ReadSetting("smaller-gif", false));
    ASSERT_EQ(WriteSetting("smaller-gif", true), 0);
    ASSERT_EQ(WriteSetting("other", false), 0);
    // The fallback is the opposite of the stored value, so falling back cannot pass for reading.
    EXPECT_TRUE(ReadSetting("smaller-gif", false));
    EXPECT_FALSE(ReadSetting("other", true));
    ASSERT_EQ(WriteSetting("smaller-gif", false), 0);
    EXPECT_FALSE(ReadSetting("smaller-gif", true));
}

TEST_F(SettingsTest, ValuesNotOursReadAsTheFallback)
{
    // The right type, but neither 0 nor 1.
    const DWORD two = 2;
    const wchar_t text[] = L"1";
    SetRaw(L"number", REG_DWORD, &two, sizeof two);
    SetRaw(L"string", REG_SZ, text, sizeof text);
    // With both fallbacks tried, a fixed answer for either value would fail.
    for (const char* name : {"number", "string"}) {
        EXPECT_TRUE(ReadSetting(name, true)) << name;
        EXPECT_FALSE(ReadSetting(name, false)) << name;
    }
}

TEST_F(SettingsTest, TextSettings)
{
    EXPECT_EQ(ReadTextSetting("screencast-restore-token"), "");
    ASSERT_EQ(WriteTextSetting("screencast-restore-token", "a-b_c.d:9"), 0);
    EXPECT_EQ(ReadTextSetting("screencast-restore-token"), "a-b_c.d:9");
    // Anything that could be read back as something else is refused, the old value kept.
    EXPECT_EQ(WriteTextSetting("screencast-restore-token", "a b"), EINVAL);
    // Plain letters only, so it is the length that gets this refused.
    EXPECT_EQ(WriteTextSetting("screencast-restore-token", std::string(257, 'x')), EINVAL);
    EXPECT_EQ(ReadTextSetting("screencast-restore-token"), "a-b_c.d:9");
    // Stored directly, so the reading side has to reject the line break itself.
    const wchar_t bad[] = L"new\nline";
    SetRaw(L"stored", REG_SZ, bad, sizeof bad);
    EXPECT_EQ(ReadTextSetting("stored"), "");
}

}  // namespace
