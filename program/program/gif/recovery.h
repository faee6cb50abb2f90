// The next start after a recording was cut off (the process killed, the machine
// down): its unfinished file is completed into a GIF of the frames written
// whole, "<name> (recovered).gif" beside the file the user chose.
#pragma once

#include <wx/string.h>

// Completes every recording a dead start left, removes its temporary file and
// its note, and returns what to tell the user (empty when there was nothing).
wxString RecoverLeftRecordings();
