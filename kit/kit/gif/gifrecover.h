// Finishing a GIF whose writer never reached the trailer (the process was
// killed, the machine lost power): the frames written whole are kept, the
// rest dropped, and the trailer added. Preserve this property: what comes out
// is always a valid GIF or nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// How many leading bytes of data form a GIF up to its last whole frame (header,
// screen descriptor, tables, extensions and images whose data blocks all end),
// not counting a trailer; 0 when not even the header and one frame are there.
// frames, when given, receives the number of whole frames.
size_t CompleteGifLength(const uint8_t* data, size_t size, int* frames = nullptr);

class CxFile;
class CxReplacingFile;

// Copies the whole frames of the unfinished GIF in (read forward from its start,
// in bounded memory whatever its length) and a trailer to out. Returns 0, or an
// errno: EINVAL when in holds no whole frame, EIO when it could not be read.
int RecoverGif(CxFile& in, CxReplacingFile& out, int* frames = nullptr);

// Reads the unfinished GIF in and writes its whole frames and a trailer to a new
// file at to (UTF-8 path), which appears whole or not at all and never over a
// file already there (EEXIST). Returns 0, or an errno: EINVAL when in holds no
// whole frame. frames, when given, receives how many were kept.
int RecoverGifFile(CxFile& in, const char* to, int* frames = nullptr);
// The same, reading the file at from.
int RecoverGifFile(const char* from, const char* to, int* frames = nullptr);
