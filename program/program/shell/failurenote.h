// Tells the user that a file could not be written. Never blocks: a running
// recording goes on while the note is up.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>

// Shows (or updates) a small always-on-top window titled "Tarnwick" that names
// the file and the system's reason, and prints the same line to stderr. The
// window stays until the user closes it; closing only hides it.
void ReportWriteFailure(const wxString& path, const wxString& reason);

// The note's window while it exists (shown or hidden), else null.
class wxTopLevelWindow;
wxTopLevelWindow* FailureNoteWindow();

// The same window and stderr line for any other news the user must have (a
// recording recovered, a recording ended by its limit): text as it is.
void ReportNote(const wxString& text);

// Waits, running the event loop, until the user has closed the note; returns
// at once when none shows. For the end of the program, which would take the
// note along unread.
void WaitForNoteClosed();

// For the commands that show no window: from now on failures go to stderr only.
void ReportFailuresOnStderrOnly();

// Where the note's client area goes (screen pixels), given its size in
// screen pixels: the program places it beside its control window. Until one
// is given the note is centred on the primary monitor's work area.
void PlaceNotesBy(std::function<wxPoint(const wxSize& size)> place);

// The text ReportWriteFailure shows, for tests.
wxString WriteFailureText(const wxString& path, const wxString& reason);
