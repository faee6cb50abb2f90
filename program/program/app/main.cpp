// The program's entry: the command line is answered before the toolkit starts
// (so --help needs no display), and GDK must be told to use X11 first.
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

    PrepareWindowingSystem();
    std::string display;
    if (!CanOpenDisplay(&display)) {
        // The toolkit would end in an assert dialog's text; say it in one line.
        if (display.empty())
            std::fputs("tarnwick: no X display to run on (DISPLAY is not set)\n", stderr);
        else
            std::fprintf(stderr, "tarnwick: cannot open the X display '%s' (is the X server running?)\n", display.c_str());
        return 1;
    }
    return wxEntry(argc, argv);
}
