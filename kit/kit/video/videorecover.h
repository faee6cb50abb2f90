// Recovery of a WebM, MP4 or WebP recording cut off by a crash: what its file holds
// up to the cut is copied, frame for frame, into a new whole file.
#pragma once

// Reads the cut-off file at from (UTF-8) and writes the frames it holds whole
// into a new file at to (never over an existing one). frames (optional): how
// many. Returns 0, EINVAL when not one frame could be read, or an errno.
int RecoverVideoFile(const char* from, const char* to, int* frames);
