// A logoff or shutdown (WM_QUERYENDSESSION, then WM_ENDSESSION) and Ctrl+C or
// the closing of the console that started the program, turned into a call on
// the GUI thread.
#include "platform/termination.h"

#include <wx/app.h>
#include <wx/event.h>

#include <windows.h>

namespace {

void (*g_onRequest)() = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    // Runs on a thread of its own: the work goes to the GUI thread.
    if (wxTheApp && g_onRequest)
        wxTheApp->CallAfter(g_onRequest);
    // For these the process ends when this returns: give the GUI thread the
    // time it has (it ends the process itself when done).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

}  // namespace

void WatchTerminationRequests(void (*onRequest)())
{
    g_onRequest = onRequest;
    if (!wxTheApp)
        return;
    // The session may end: never refuse it (a recording is finished at the end).
    wxTheApp->Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent& event) { event.Skip(false); });
    // The process may be ended as soon as WM_ENDSESSION returns: finish the
    // work inside it. onRequest ends the process.
    wxTheApp->Bind(wxEVT_END_SESSION, [](wxCloseEvent& event) {
        if (g_onRequest)
            g_onRequest();
        event.Skip();
    });
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
