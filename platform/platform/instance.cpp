// The instance lock: a wxSingleInstanceChecker file in the user's private
// runtime directory, never a shared and predictable place such as /tmp.
#include "platform/instance.h"

#include <wx/filename.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdlib>

bool AcquireInstanceLock(const char* name)
{
    // Never released: the lock goes with the process.
    static wxSingleInstanceChecker* checker = nullptr;
    if (checker)
        return true;

    wxString display = wxGetenv("DISPLAY") ? wxString(wxGetenv("DISPLAY")) : wxString("nodisplay");
    display.Replace("/", "_");
    wxString folder = wxGetenv("XDG_RUNTIME_DIR") ? wxString(wxGetenv("XDG_RUNTIME_DIR")) : wxGetHomeDir();
    if (!wxFileName::DirExists(folder))
        folder = wxGetHomeDir();

    auto* candidate = new wxSingleInstanceChecker;
    wxString lockName = wxString::Format(".%s-%s.lock", name, display);
    // A lock that cannot be made at all must not keep the program from starting.
    if (candidate->Create(lockName, folder) && candidate->IsAnotherRunning()) {
        delete candidate;
        return false;
    }
    checker = candidate;
    return true;
}
