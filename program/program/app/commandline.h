// The command line: --help and --version, nothing else.
#pragma once

#include <string>

struct CommandLine {
    enum Action { RUN, HELP, VERSION, UNKNOWN } action = RUN;
    std::string unknown;  // the first argument not understood (UNKNOWN)
};

// Reads argv[1..]: --help/-h and --version/-V answer and end; any other
// argument is unknown. The first of them decides.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text, ending in a line feed.
std::string UsageText();
