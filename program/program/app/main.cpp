// The program's entry: the command line is answered before the toolkit starts
// (so --help needs no display), and the display backend is chosen before it.
#include "program/app/mapp.h"
#include "program/app/commandline.h"
#include "platform/session.h"

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(Mapp);

int main(int argc, char** argv)
{
    const CommandLine command = ParseCommandLine(argc, argv);
    if (command.action == CommandLine::HELP) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (command.action == CommandLine::VERSION) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }
    if (command.action == CommandLine::UNKNOWN) {
        std::fprintf(stderr, "tarnwick: unknown option '%s'\n%s", command.unknown.c_str(), UsageText().c_str());
        return 2;
    }

    // Without a display the toolkit would end in an assert dialog's text; say it in one line.
    std::string reason;
    if (!ConnectDisplay(&reason)) {
        std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
        return 1;
    }
    return wxEntry(argc, argv);
}
