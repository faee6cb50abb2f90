// Toolkit assertions (wxASSERT and its kin, in wxWidgets and here) never reach
// a user as a modal alert: a shipped program says it in one line and goes on;
// under test the assertion ends the process, so the test that tripped it fails.
#pragma once

#include <wx/string.h>

#include <string>

// Set (to anything but "" or "0") by the tests: an assertion ends the process.
constexpr const char* FAIL_ON_ASSERT_VARIABLE = "TARNWICK_FAIL_ON_ASSERT";
// The status the process then ends with.
constexpr int ASSERT_FAILED_STATUS = 70;

// Makes every assertion from now on one line, AssertionLine, on stderr and
// the system's debugger output; the program goes on. With
// FAIL_ON_ASSERT_VARIABLE set when this is called, the process ends right
// after the line with ASSERT_FAILED_STATUS. Call before the toolkit starts.
void InstallAssertHandler();

// "tarnwick: toolkit assertion failed at FILE(LINE) in FUNC: COND: MSG" and a
// line feed; the parts' own line breaks become spaces.
std::string AssertionLine(const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg);
