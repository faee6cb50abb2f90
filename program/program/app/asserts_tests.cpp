// An assertion is one line and the program goes on; under test it ends the process.
#include "program/app/asserts.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <wx/debug.h>

#include <cstdlib>

namespace {

TEST(Asserts, AreOneLineWithWhereAndWhy)
{
    EXPECT_EQ(AssertionLine("../src/common/wincmn.cpp", 473, "~wxWindowBase", "GetEventHandler() == this",
                            "any pushed event handlers\nmust have been removed"),
              "tarnwick: toolkit assertion failed at ../src/common/wincmn.cpp(473) in ~wxWindowBase: "
              "GetEventHandler() == this: any pushed event handlers must have been removed\n");
    EXPECT_EQ(AssertionLine("a.cpp", 1, "", "", ""), "tarnwick: toolkit assertion failed at a.cpp(1)\n");
}

// A shipped program: the line on stderr, no alert, and the code after the assertion runs.
TEST(Asserts, ReportAndGoOnInAShippedProgram)
{
    testsupport::ScopedEnv failOnAssert(FAIL_ON_ASSERT_VARIABLE, "");
    InstallAssertHandler();
    bool wentOn = false;
    ::testing::internal::CaptureStderr();
    wxFAIL_MSG("the index is out of bounds");
    wentOn = true;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(wentOn);
    EXPECT_NE(err.find("toolkit assertion failed"), std::string::npos) << err;
    EXPECT_NE(err.find("the index is out of bounds"), std::string::npos) << err;
}

TEST(Asserts, EndTheProcessUnderTest)
{
    // "0" is off, as unset is: the process lives on (the positive control of the exit below).
    EXPECT_EXIT(
        {
            testsupport::ScopedEnv failOnAssert(FAIL_ON_ASSERT_VARIABLE, "0");
            InstallAssertHandler();
            wxFAIL_MSG("seen and survived");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "seen and survived");
    EXPECT_EXIT(
        {
            testsupport::ScopedEnv failOnAssert(FAIL_ON_ASSERT_VARIABLE, "1");
            InstallAssertHandler();
            wxFAIL_MSG("first");
            std::exit(0);
        },
        ::testing::ExitedWithCode(ASSERT_FAILED_STATUS), "toolkit assertion failed.*first");
}

}  // namespace
