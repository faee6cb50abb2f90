// The save dialog shared by the image and GIF modes. GTK's dialog returns a
// name as typed, so the selected filter's extension is added here.
#pragma once

#include <wx/string.h>

class wxFileDialog;

// path with ".<ext>" appended when its file name has no extension, where ext
// comes from the first pattern ("*.ext") of the filter at filterIndex of a
// wildcard "description|pattern[;pattern]|description|pattern...". A file
// name ending in a dot gets just the extension. path is returned unchanged
// when it already has an extension, when it names no file (empty, or ends in
// a separator), or when the filter has no "*.ext" pattern (such as "*.*").
wxString AddFilterExtension(const wxString& path, const wxString& wildcard, int filterIndex);

// What a confirmed save dialog gave.
struct SaveChoice {
    wxString path;        // the chosen file, with the filter's extension when it had none
    int filterIndex = 0;  // the filter selected at confirmation
};

// Shows dialog modally with wildcard as its filter list. SetWildcard resets the
// selected filter, so the one chosen last time is selected again when it still
// exists. Returns false when the user cancels (or confirms no name); choice
// is then untouched.
bool RunSaveDialog(wxFileDialog& dialog, const wxString& wildcard, SaveChoice& choice);
