/*
 * Delivers the quit event synchronously, or does nothing when no application object exists.
 */
#include "program/shell/quitrequest.h"

#include <wx/app.h>

wxDEFINE_EVENT(EVT_QUIT_REQUEST, wxCommandEvent);

void RequestQuit()
{
    wxCommandEvent quit(EVT_QUIT_REQUEST);
    if (wxTheApp)
        wxTheApp->ProcessEvent(quit);
}
