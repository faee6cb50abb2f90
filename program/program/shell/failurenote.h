// Tells the user that a file could not be written. Never blocks: a running
// recording goes on while the note is up.
#pragma once

#include <wx/string.h>

// Shows (or updates) a small always-on-top window titled "Tarnwick" that names
// the file and the system's reason, and prints the same line to stderr. The
// window stays until the user closes it; closing only hides it.
void ReportWriteFailure(const wxString& path, const wxString& reason);

// The note's window while it exists (shown or hidden), else null.
class wxTopLevelWindow;
wxTopLevelWindow* FailureNoteWindow();

// For the commands that show no window: from now on failures go to stderr only.
void ReportFailuresOnStderrOnly();

// The text ReportWriteFailure shows, for tests.
wxString WriteFailureText(const wxString& path, const wxString& reason);
