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

// The filter a dialog opens with when its filter list becomes wildcard:
// previous (the one chosen last time) where the new list has it, else the
// first. wxMSW's SetWildcard keeps an index the new list may not have (the
// dialog then reads past its filters); GTK's resets it to 0.
int FilterIndexFor(const wxString& wildcard, int previous);

// What a confirmed save dialog gave.
struct SaveChoice {
    wxString path;        // the chosen file, with the filter's extension when it had none
    int filterIndex = 0;  // the filter selected at confirmation
};

// Shows dialog modally with wildcard as its filter list, with the filter of
// FilterIndexFor selected. Returns false when the user cancels (or confirms no name); choice
// is then untouched.
bool RunSaveDialog(wxFileDialog& dialog, const wxString& wildcard, SaveChoice& choice);
