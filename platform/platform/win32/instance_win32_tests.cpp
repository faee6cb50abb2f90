// The named mutex: a second take in the same logon is refused, another name is not.
#include "platform/instance.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(InstanceLock, SecondTakeOfTheSameNameIsRefused)
{
    EXPECT_TRUE(AcquireInstanceLock("tarnwick-test-instance"));
    EXPECT_FALSE(AcquireInstanceLock("tarnwick-test-instance"));
    EXPECT_TRUE(AcquireInstanceLock("tarnwick-test-other")) << "another name is another guard";
    // The mutex is named exactly so, in the logon's local namespace.
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"tarnwick-test-instance");
    EXPECT_NE(h, nullptr);
    if (h)
        CloseHandle(h);
}
