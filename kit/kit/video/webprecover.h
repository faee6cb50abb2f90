// Recovery of an animated WebP cut off while CxWebpEncoder wrote it: its header
// and the ANMF chunks written whole are kept, its RIFF size set. Preserve this
// property: what comes out is always a whole WebP file or nothing.
#pragma once

#include <cstdint>

class CxFile;

// Whether in starts as a WebP file does ("RIFF", a size, "WEBP").
bool LooksLikeWebp(CxFile& in);

// How many leading bytes of in form the header and whole ANMF chunks of an
// animation as CxWebpEncoder writes it; 0 when not one frame is whole (or the
// start is no such header). frames, when given, receives how many are whole.
uint64_t CompleteWebpLength(CxFile& in, int* frames = nullptr);

// Writes the whole frames of the cut-off WebP in into a new file at to (UTF-8),
// which appears whole or not at all and never over a file already there
// (EEXIST). Returns 0, or an errno: EINVAL when in holds no whole frame, EIO
// when it could not be read.
int RecoverWebpFile(CxFile& in, const char* to, int* frames = nullptr);
