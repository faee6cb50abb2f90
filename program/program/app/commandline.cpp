// The command line: --help and --version, nothing else.
#include "program/app/commandline.h"

#include <cstring>

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine command;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            command.action = CommandLine::HELP;
        } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            command.action = CommandLine::VERSION;
        } else {
            command.action = CommandLine::UNKNOWN;
            command.unknown = arg;
        }
        return command;
    }
    return command;
}

std::string UsageText()
{
    return "Usage: tarnwick [--help | --version]\n"
           "Captures a region of the X11 screen to the clipboard, an image file or an\n"
           "animated GIF. Runs in the system tray; Alt+Shift+A selects the region.\n"
           "\n"
           "  -h, --help     print this text and exit\n"
           "  -V, --version  print the version and exit\n";
}
