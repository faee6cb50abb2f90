// The text of a recording's note, the same on every system: a first line that
// names the format, then the temporary file's path and the target's, each as
// its length and its bytes (a file name may hold a newline). Used by the
// recording journal's backends only.
#pragma once

#include <string>

std::string RecordingNoteText(const std::string& temporary, const std::string& target);

// Reads a note's text; false for one cut off while it was written, or not
// ours. isAbsolute tells this system's absolute paths: nothing else is taken.
bool ReadRecordingNoteText(const std::string& text, bool (*isAbsolute)(const std::string& path),
                           std::string* temporary, std::string* target);
