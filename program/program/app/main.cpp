// The program's entry: the command line is answered before the toolkit starts
// (so --help needs no display), and the display backend is chosen before it.
#include "program/app/asserts.h"
#include "program/app/commandline.h"
#include "program/app/commands.h"
#include "program/app/mapp.h"
#include "platform/background.h"
#include "platform/session.h"

#include <wx/image.h>

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(Mapp);

namespace {

// The toolkit without the tray program's windows (no OnInit), for one verb.
int RunWithoutWindows(int (*verb)(const CommandLine&), const CommandLine& command, char* programName)
{
    int argc = 1;
    char* argv[] = {programName, nullptr};
    if (!wxEntryStart(argc, argv)) {
        std::fputs("tarnwick: the toolkit could not start\n", stderr);
        return 1;
    }
    // The clipboard's PNG and BMP are made by the toolkit's image handlers.
    wxInitAllImageHandlers();
    const int status = verb(command);
    wxEntryCleanup();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the toolkit's first call: none of its assertions may become an alert.
    InstallAssertHandler();
    const CommandLine command = ParseCommandLine(argc, argv);
    switch (command.action) {
    case CommandLine::HELP:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case CommandLine::VERSION:
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    case CommandLine::BAD_USAGE:
        std::fprintf(stderr, "tarnwick: %s\n%s", command.error.c_str(), UsageText().c_str());
        return 2;
    case CommandLine::GRAB:
        KeepSessionBusFromStarting();
        // The copy that serves the clipboard is made before any display is open.
        if (command.clipboard)
            ContinueInBackground();
        break;
    case CommandLine::RECORD:
        KeepSessionBusFromStarting();
        break;
    case CommandLine::RUN:
    case CommandLine::SELECT:
    case CommandLine::QUIT:
        break;
    }

    // Without a display the toolkit would end in an assert dialog's text; say it in one line.
    std::string reason;
    if (!ConnectDisplay(&reason)) {
        std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
        return 1;
    }
    switch (command.action) {
    case CommandLine::SELECT:
        return RunSelect();
    case CommandLine::QUIT:
        return RunQuit();
    case CommandLine::GRAB:
        return RunWithoutWindows(RunGrab, command, argv[0]);
    case CommandLine::RECORD:
        return RunWithoutWindows(RunRecord, command, argv[0]);
    default:
        return wxEntry(argc, argv);
    }
}
