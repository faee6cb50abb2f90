// The save dialog shared by the image and GIF modes.
#include "program/capture/filedialog.h"

#include "program/capture/state.h"
#include "platform/desktop.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/weakref.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

wxString AddFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex)
{
    // The system's separators: "/" here, "\\" and "/" on Windows.
    const size_t slash = path.find_last_of(wxFileName::GetPathSeparators());
    const wxString name = slash == wxString::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return path;
    // A leading dot starts a hidden file's name, not an extension.
    const size_t dot = name.find_last_of('.');
    if (dot != wxString::npos && dot > 0 && dot + 1 < name.length())
        return path;

    wxArrayString parts = wxStringTokenize(wildcard, "|", wxTOKEN_RET_EMPTY_ALL);
    const size_t patternAt = static_cast<size_t>(filterIndex) * 2 + 1;
    if (filterIndex < 0 || patternAt >= parts.size())
        return path;
    const wxString pattern = parts[patternAt].BeforeFirst(';').Strip(wxString::both);
    if (!pattern.StartsWith("*.") || pattern.length() < 3)
        return path;
    const wxString ext = pattern.substr(2);
    if (ext.find_first_of("*?") != wxString::npos)
        return path;

    if (dot != wxString::npos && dot > 0)  // "name." : the dot is already there
        return path + ext;
    return path + "." + ext;
}

int FilterIndexFor(const wxString& wildcard, int previous)
{
    // The toolkit's own reading of the list: "*.gif" alone is one filter too.
    wxArrayString descriptions, filters;
    const int count = wxParseCommonDialogsFilter(wildcard, descriptions, filters);
    return previous >= 0 && previous < count ? previous : 0;
}

bool RunSaveDialog(wxFileDialog& dialog, const wxString& wildcard, SaveChoice& choice)
{
    const int previous = dialog.GetFilterIndex();
    dialog.SetWildcard(wildcard);
    dialog.SetFilterIndex(FilterIndexFor(wildcard, previous));
    // Within the monitor it opens on: a default taller than a small screen
    // hides its buttons and the file-type choice.
    const wxWindow* parent = dialog.GetParent();
    const int scale = ScreenPixelsPerUnit();
    const wxRect opener = parent && parent->IsShown() ? parent->GetScreenRect() : wxRect();
    const ScreenArea primary = PrimaryMonitorArea();
    const wxPoint centre = opener.IsEmpty() ? wxPoint(primary.x + primary.width / 2, primary.y + primary.height / 2)
                                          : (opener.GetTopLeft() + opener.GetSize() / 2) * scale;
    FitWithinArea(dialog, WorkAreaAt(centre.x, centre.y));
    // The ring of the region stays below the dialog: lowered once it shows.
    wxWeakRef<wxTopLevelWindow> dialogRef(&dialog);
    if (g_borderFrame && g_borderFrame->IsShown())
        dialog.CallAfter([dialogRef] {
            if (dialogRef && g_borderFrame)
                LowerMarkBelow(*g_borderFrame, *dialogRef);
        });
    // A cancelled GTK dialog still reports a path: only the result tells them apart.
    if (dialog.ShowModal() != wxID_OK)
        return false;
    wxString path = dialog.GetPath();
    // wxGTK's GetPath asks the chooser widget, which knows nothing of a path set
    // while it was not shown (by a modal dialog hook); wx keeps the same choice
    // as directory and name.
    if (path.empty() && !dialog.GetFilename().empty())
        path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    if (path.empty())
        return false;
    choice.filterIndex = dialog.GetFilterIndex();
    choice.path = AddFilterExtension(path, wildcard, choice.filterIndex);
    return true;
}
