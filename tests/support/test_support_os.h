// What the test support asks of the system, one file per OS
// (test_support_posix.cpp, test_support_win32.cpp).
#pragma once

#include <string>

namespace testsupport::os {

// Runs command through the shell and returns what it wrote to stdout; ok
// tells whether it ended with status 0.
std::string ReadPipe(const std::string& command, bool* ok);

// Sets an environment variable, or removes it when value is null.
void SetEnv(const char* name, const char* value);

// Whether the program at path can be started from a test.
bool ToolRuns(const char* path);

}  // namespace testsupport::os
